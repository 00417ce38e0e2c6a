// Wall shear stress of water flowing in a full circular pipe, for the utility module.
//
// Inputs: diamm, the inside diameter in millimetres; crug, a Hazen-Williams coefficient when above
// 50, otherwise the absolute wall roughness in millimetres; v, the mean velocity in m/s (only its
// magnitude is used). Outputs: s, the wall shear stress in Pa, and ds, its derivative with respect
// to the velocity. The 4-byte inputs are widened, every intermediate value is an 8-byte real and
// each output is rounded once to 4 bytes when stored. Build with -ffp-contract=off.
//
// A call with v = 0 gives s = ds = 0 whatever the other inputs. Otherwise, when an input is not a
// number, when diamm is negative, or when the Colebrook-White iteration finds no root within its
// step limit (inputs outside the valid domain, such as diamm = 0 or a negative roughness), both
// outputs are not-a-number: a negative diameter has no result in any branch (Hazen-Williams,
// laminar or turbulent), and neither has a zero one (0 or -0.0).
//
// shearstress_raw computes the same quantities with 4-byte constants widened to 8 bytes and with
// Barr's explicit approximation as start value of the Colebrook-White iteration; the two agree to
// the last unit or two of their 4-byte results.
#ifndef PYKEL_UTL_SHEAR_HPP
#define PYKEL_UTL_SHEAR_HPP

extern "C" {

void shearstress(const float* diamm, const float* crug, const float* v, float* s, float* ds);

void shearstress_raw(const float* diamm, const float* crug, const float* v, float* s, float* ds);

} // extern "C"

#endif // PYKEL_UTL_SHEAR_HPP
