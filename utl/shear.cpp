// Wall shear stress of water flowing in a full circular pipe, for the utility module.
//
// s = rho * g * (D / 4) * J, with rho * g / 4 = 2452.5 and J the head-loss gradient. Above a
// roughness value of 50, crug is a Hazen-Williams coefficient; at 50 and below it is an absolute
// roughness in millimetres and the Darcy-Weisbach friction factor comes from the laminar law or
// from the Colebrook-White equation, solved by Newton's method.
//
// The operation order of every expression is deliberate: the 4-byte results are expected to be
// reproducible to the last bit. No product may be fused with a following addition: build with
// -ffp-contract=off.
#include "shear.hpp"
#include "shear_solver.hpp"

#include "../frame/round_to_single.hpp"

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
#error "8-byte arithmetic must be evaluated in 8 bytes (on 32-bit x86 use SSE2 floating point)"
#endif

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "IEEE 754 floating point is required");

namespace pykel::shear_solver {
namespace {

// Rho * g / 4 for water, in N/m^3.
constexpr double kRhoGOver4 = 2452.5;
// Kinematic viscosity of water, in m^2/s.
constexpr double kViscosity = 1.1e-06;
// Reynolds number where the turbulent range starts.
constexpr double kReTurbulent = 2500.0;
// 2.51 / 2500: the Colebrook-White coefficient b at the start of the turbulent range.
constexpr double kB2500 = 0.001004;
// 5.1286 / 2500^0.89: the Reynolds term of Barr's approximation at the same point.
constexpr double kBarr2500 = 0.004851010563117361;
// Derivative factor of 2 * log10; the stored value, not the exact 2 / ln(10).
constexpr double kTwoOverLn10 = 0.868588951744621;

// Constants of the raw variant: the 4-byte values 0.001, 2 * 9.81 and 1e-5, widened.
constexpr double kMmToMRaw = 0.0010000000474974513;
constexpr double kTwoGRaw = 19.6200008392334;
constexpr double kTolRaw = 9.999999747378752e-06;
constexpr double kTol = 1e-05;

// The result when there is none to give: an argument that is not a number, a negative diameter,
// or a Colebrook-White iteration that reached its step limit. Returned as such from every branch,
// so that no later comparison or branch can exchange it for a number.
constexpr Shear kNoResult{std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::quiet_NaN(), -1};

// The result of a call that needs no computation, if it is one: no shear without flow, whatever
// the other arguments, and else no result when an argument is not a number or the diameter is
// negative. A negative diameter is refused here because the arithmetic would not refuse it: the
// Reynolds number comes out negative, in the laminar range whatever the velocity, where the
// Colebrook-White floor (positive) exceeds the negative laminar factor 64 / Re and gives a
// plausible stress. -0.0 is not below zero and stays a zero diameter, which has no result by the
// arithmetic itself.
std::optional<Shear> settled(float diamm, float crug, float v) {
    if (v == 0.0F) {
        return Shear{0.0, 0.0, 0};
    }
    if (std::isnan(diamm) || std::isnan(crug) || std::isnan(v) || diamm < 0.0F) {
        return kNoResult;
    }
    return std::nullopt;
}

// Solves x + 2 * log10(a + b * x) = 0 for x = 1 / sqrt(f) by Newton's method, x holding the start
// value on entry. The iteration stops after the first step whose correction is below tol in
// magnitude and returns the number of steps made. A step whose correction is not a number does
// not stop it. When kColebrookMaxSteps steps do not reach the tolerance there is no root to
// report: x is set to not-a-number and -1 is returned, and the caller returns kNoResult.
int solve_colebrook(double b, double a, double& x, double tol) {
    const double c = kTwoOverLn10 * b;
    double xi = x;
    for (int step = 1; step <= kColebrookMaxSteps; ++step) {
        const double bx = b * xi;
        const double u = bx + a;
        const double lg = std::log10(u);
        const double h = ((lg + lg) + xi) / (c / u + 1.0);
        xi = xi - h;
        if (std::fabs(h) < tol) {
            x = xi;
            return step;
        }
    }
    x = std::numeric_limits<double>::quiet_NaN();
    return -1;
}

// Colebrook-White x at Re = 2500, the floor of the friction factor in the laminar range.
int colebrook_at_2500(double a, double tol, double& x) {
    const double lg = std::log10(a + kBarr2500);
    x = -(lg + lg);
    return solve_colebrook(kB2500, a, x, tol);
}

// Hazen-Williams head-loss gradient for the velocity vel, coefficient chw and diameter d in m.
double hazen_williams_gradient(double vel, double chw, double d) {
    return (6.815 * std::pow(vel / chw, 1.852)) / std::pow(d, 1.167);
}

} // namespace

Shear shear_standard(float diamm, float crug, float v) {
    if (const std::optional<Shear> r = settled(diamm, crug, v)) {
        return *r;
    }
    const double vel = std::fabs(static_cast<double>(v));
    const double dmm = static_cast<double>(diamm);
    const double rough = static_cast<double>(crug);

    if (crug > 50.0F) {
        const double d = dmm * 0.001;
        const double j = hazen_williams_gradient(vel, rough, d);
        const double s = (kRhoGOver4 * d) * j;
        const double ds = ((j * 1.852) / vel) * (kRhoGOver4 * d);
        return {s, ds, 0};
    }

    const double re = ((vel * dmm) * 0.001) / kViscosity;
    const double a = rough / (3.7 * dmm);

    if (re < kReTurbulent) {
        const double f_lam = 64.0 / re;
        double x = 0.0;
        const int steps = colebrook_at_2500(a, kTol, x);
        if (steps < 0) {
            return kNoResult;
        }
        const double f_cb = 1.0 / (x * x);
        if (f_cb > f_lam) {
            const double fv = f_cb * vel;
            return {(vel * fv) * 125.0, (fv + fv) * 125.0, steps};
        }
        // With f_lam proportional to 1 / V, d(125 * f_lam * V^2)/dV = 125 * f_lam * V.
        const double vf = vel * f_lam;
        return {(vel * vf) * 125.0, vf * 125.0, steps};
    }

    const double b = 2.51 / re;
    const double lg = std::log10(a);
    double x = -(lg + lg);
    const int steps = solve_colebrook(b, a, x, kTol);
    if (steps < 0) {
        return kNoResult;
    }
    const double t = (125.0 * vel) / (x * x);
    return {vel * t, t + t, steps};
}

Shear shear_raw(float diamm, float crug, float v) {
    if (const std::optional<Shear> r = settled(diamm, crug, v)) {
        return *r;
    }
    const double dmm = static_cast<double>(diamm);
    const double d = kMmToMRaw * dmm;
    const double vel = std::fabs(static_cast<double>(v));
    const double rough = static_cast<double>(crug);
    const double rg = kRhoGOver4 * d;

    if (crug > 50.0F) {
        const double j = hazen_williams_gradient(vel, rough, d);
        const double s = j * rg;
        const double ds = rg * ((1.852 * j) / vel);
        return {s, ds, 0};
    }

    const double re = (vel * d) / kViscosity;
    const double a = rough / (3.7 * dmm);

    if (re < kReTurbulent) {
        double x = 0.0;
        const int steps = colebrook_at_2500(a, kTolRaw, x);
        if (steps < 0) {
            return kNoResult;
        }
        const double f_cb = 1.0 / (x * x);
        const double f_lam = 64.0 / re;
        if (f_cb > f_lam) {
            const double jv = (f_cb * vel) / (kTwoGRaw * d);
            return {(vel * jv) * rg, rg * (jv + jv), steps};
        }
        const double jv = (f_lam * vel) / (kTwoGRaw * d);
        return {(vel * jv) * rg, rg * jv, steps};
    }

    // Barr's explicit approximation as start value; it stays finite for a smooth pipe (a = 0).
    const double lg = std::log10(a + 5.1286 / std::pow(re, 0.89));
    double x = -(lg + lg);
    const double b = 2.51 / re;
    const int steps = solve_colebrook(b, a, x, kTolRaw);
    if (steps < 0) {
        return kNoResult;
    }
    const double jv = vel / (((kTwoGRaw * d) * x) * x);
    return {(vel * jv) * rg, rg * (jv + jv), steps};
}

} // namespace pykel::shear_solver

using pykel::round_to_single;
using pykel::shear_solver::Shear;
using pykel::shear_solver::shear_raw;
using pykel::shear_solver::shear_standard;

extern "C" {

void shearstress(const float* diamm, const float* crug, const float* v, float* s, float* ds) {
    const Shear r = shear_standard(*diamm, *crug, *v);
    *s = round_to_single(r.s);
    *ds = round_to_single(r.ds);
}

void shearstress_raw(const float* diamm, const float* crug, const float* v, float* s, float* ds) {
    const Shear r = shear_raw(*diamm, *crug, *v);
    *s = round_to_single(r.s);
    *ds = round_to_single(r.ds);
}

} // extern "C"
