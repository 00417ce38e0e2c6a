// The shear stress solver behind shearstress and shearstress_raw (shear.cpp), with the Newton
// step count of each evaluation, which the public routines do not report. The convergence
// sweep (utl/check/shear_convergence.cpp) counts the steps through it.
#ifndef PYKEL_UTL_SHEAR_SOLVER_HPP
#define PYKEL_UTL_SHEAR_SOLVER_HPP

namespace pykel::shear_solver {

// Newton steps allowed for the Colebrook-White iteration. Valid inputs (diamm > 0, finite v,
// 0 < crug <= 50, or a smooth pipe crug = 0 except in the turbulent range of shearstress, whose
// start value log10(0) is infinite) converge in a handful of steps, so the limit never changes
// their results. It stops iterations that can never meet the tolerance: an infinite or
// not-a-number start value or iterate, as with diamm = 0, crug = 0 in the turbulent range of
// shearstress or a negative crug. Such a call has no result and returns not-a-number. A negative
// diamm has no result either; it is refused before any computation, whatever the branch.
constexpr int kColebrookMaxSteps = 100;

// Result of one shear stress evaluation before it is rounded to 4 bytes. steps counts the Newton
// steps made: 0 when the Colebrook-White equation was not solved, -1 when there is no result.
struct Shear {
    double s;
    double ds;
    int steps;
};

// The evaluations of shearstress and shearstress_raw (shear.hpp describes the arguments).
Shear shear_standard(float diamm, float crug, float v);
Shear shear_raw(float diamm, float crug, float v);

} // namespace pykel::shear_solver

#endif // PYKEL_UTL_SHEAR_SOLVER_HPP
