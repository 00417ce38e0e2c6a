// Developer check of the utility module's computation routines: runs the reference cases of the
// polyline geometry and pipe wall shear stress routines, prints their results (doubles with 17
// significant digits, floats with 9) and fails on any mismatch. It also sweeps the valid input
// domain of the shear stress routines to show that the Colebrook-White iteration always converges
// far below its step limit, and that out-of-domain inputs return.
//
// The shear stress source is included directly so that the number of Newton steps of each call,
// which the public routines do not report, can be checked. Build (from the repository root):
//
//   g++ -std=c++17 -O2 -ffp-contract=off -Wall -Wextra -Wpedantic -Wconversion -Wshadow
//       utl/check/compute_check.cpp utl/geometry.cpp -o /tmp/compute_check
//   /tmp/compute_check
#include "../geometry.hpp"
#include "../shear.cpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

int g_failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        ++g_failures;
        std::printf("FAIL: %s\n", what);
    }
}

bool near(double got, double want, double rel) {
    return std::fabs(got - want) <= rel * std::fabs(want);
}

// True when got rounds to the decimal text want at want's last written digit.
bool matches_decimal(float got, const char* want) {
    const char* dot = std::strchr(want, '.');
    const int decimals = dot != nullptr ? static_cast<int>(std::strlen(dot + 1)) : 0;
    const double half_unit = 0.5 * std::pow(10.0, -decimals);
    return std::fabs(static_cast<double>(got) - std::atof(want)) <= half_unit;
}

// Distance in units in the last place between two finite floats of the same sign.
long ulps(float a, float b) {
    std::int32_t ia = 0;
    std::int32_t ib = 0;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    const long diff = static_cast<long>(ia) - static_cast<long>(ib);
    return diff < 0 ? -diff : diff;
}

// ---------------------------------------------------------------------------------------------
// Polyline geometry

void check_dist() {
    double x1 = 0.0, y1 = 0.0, x2 = 3.0, y2 = 4.0, d = 0.0;
    dist(&x1, &y1, &x2, &y2, &d);
    std::printf("dist (0,0)-(3,4): d=%.17g\n", d);
    check(d == 5.0, "dist (0,0)-(3,4) == 5");
}

struct SegCase {
    const char* name;
    double xp, yp, x1, y1, x2, y2;
    double d, s, l; // expected, compared exactly
};

void check_dist_p_seg() {
    const double perp_near_p1 = std::sqrt(5e-06 * 5e-06 + 1.0);
    const SegCase cases[] = {
        {"P on the perpendicular", 2, 1, 0, 0, 4, 0, 1.0, 2.0, 4.0},
        {"P1 = P2", 3, 4, 1, 1, 1, 1, std::sqrt(13.0), 0.0, 0.0},
        {"segment shorter than 1e-8", 3, 4, 0, 0, 5e-09, 0, 5.0, 0.0, 5e-09},
        {"P beyond P2 (t > 1)", 6, 1, 0, 0, 4, 0, std::sqrt(5.0), 4.0, 4.0},
        {"P before P1 (t < 0)", -2, 1, 0, 0, 4, 0, std::sqrt(5.0), 0.0, 4.0},
        {"t = 5e-6 settled by the end points", 5e-06, 1, 0, 0, 1, 0, perp_near_p1, 0.0, 1.0},
        {"t = 1 exactly uses the projection", 4, 3, 0, 0, 4, 0, 3.0, 4.0, 4.0},
    };
    for (const SegCase& c : cases) {
        double d = -1.0, s = -1.0, l = -1.0;
        dist_p_seg(&c.xp, &c.yp, &c.x1, &c.y1, &c.x2, &c.y2, &d, &s, &l);
        std::printf("dist_p_seg %s: d=%.17g s=%.17g l=%.17g\n", c.name, d, s, l);
        check(d == c.d && s == c.s && l == c.l, c.name);
    }
    // The t = 5e-6 case must not return the perpendicular distance 1.0.
    check(perp_near_p1 != 1.0, "t = 5e-6 case distinguishes end point and perpendicular");
}

void check_dist_to_poly() {
    {
        const double xp[] = {0, 3, 3};
        const double yp[] = {0, 4, 10};
        const double xn = 3, yn = 0;
        double ds = 0, s1 = 0, s2 = 0;
        const int nb = 3;
        dist_to_poly(&xn, &yn, xp, yp, &ds, &s1, &s2, &nb);
        std::printf("dist_to_poly (3,0) to (0,0),(3,4),(3,10): ds=%.17g s1=%.17g s2=%.17g\n", ds,
                    s1, s2);
        check(near(ds, 2.4, 1e-15) && near(s1, 1.8, 1e-15) && near(s2, 9.2, 1e-15),
              "dist_to_poly first segment nearest");
        check(s1 + s2 == 11.0, "dist_to_poly s1 + s2 == total length");

        const int one = 1;
        dist_to_poly(&xn, &yn, xp, yp, &ds, &s1, &s2, &one);
        std::printf("dist_to_poly nb=1: ds=%.17g s1=%.17g s2=%.17g\n", ds, s1, s2);
        check(ds == 3.0 && s1 == 0.0 && s2 == 0.0, "dist_to_poly nb = 1");
    }
    {
        // Three sides of a square around N, all at distance 1: the earliest segment wins.
        const double xp[] = {-1, 1, 1, -1};
        const double yp[] = {1, 1, -1, -1};
        const double xn = 0, yn = 0;
        double ds = 0, s1 = 0, s2 = 0;
        const int nb = 4;
        dist_to_poly(&xn, &yn, xp, yp, &ds, &s1, &s2, &nb);
        std::printf("dist_to_poly equal segments: ds=%.17g s1=%.17g s2=%.17g\n", ds, s1, s2);
        check(ds == 1.0 && s1 == 1.0 && s2 == 5.0, "dist_to_poly ties keep the earliest");
    }
}

struct SplitCase {
    double split;
    int k;
    double x, y;
};

void run_split(const char* name, const double* xp, const double* yp, int nb, double split, int k,
               double x, double y, double tot) {
    int ks = -99;
    double xs = -99, ys = -99, tl = -99;
    split_poly_at(xp, yp, &split, &ks, &xs, &ys, &tl, &nb);
    std::printf("split_poly_at %s nb=%d split=%.17g: ksplit=%d xsplit=%.17g ysplit=%.17g "
                "totlen=%.17g\n",
                name, nb, split, ks, xs, ys, tl);
    check(ks == k && xs == x && ys == y && tl == tot, name);
}

void check_split_poly_at() {
    const double xp[] = {0, 3, 3};
    const double yp[] = {0, 4, 10};
    const SplitCase cases[] = {
        {0.0, 0, 0.0, 0.0}, {-1.0, 0, 0.0, 0.0},  {2.5, 1, 1.5, 2.0},   {5.0, 1, 3.0, 4.0},
        {8.0, 2, 3.0, 7.0}, {11.0, 2, 3.0, 10.0}, {12.0, 3, 3.0, 10.0},
    };
    for (const SplitCase& c : cases) {
        run_split("(0,0),(3,4),(3,10)", xp, yp, 3, c.split, c.k, c.x, c.y, 11.0);
    }
    run_split("not-a-number split", xp, yp, 3, std::nan(""), 3, 3.0, 10.0, 11.0);

    const double xz[] = {0, 3, 3};
    const double yz[] = {0, 4, 4};
    run_split("(0,0),(3,4),(3,4) zero-length end", xz, yz, 3, 5.0, 1, 3.0, 4.0, 5.0);

    const double x1[] = {2};
    const double y1[] = {7};
    run_split("single vertex", x1, y1, 1, 3.0, 1, 2.0, 7.0, 0.0);
    run_split("single vertex, split 0", x1, y1, 1, 0.0, 0, 2.0, 7.0, 0.0);
    run_split("nb = 0 reads vertex 1 only", x1, y1, 0, 3.0, 0, 2.0, 7.0, 0.0);
    run_split("nb = -4 reads vertex 1 only", x1, y1, -4, 3.0, -4, 2.0, 7.0, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Pipe wall shear stress

struct ShearOut {
    float s;
    float ds;
    int steps;
};

ShearOut call_standard(float diamm, float crug, float v) {
    float s = -1.0F, ds = -1.0F;
    shearstress(&diamm, &crug, &v, &s, &ds);
    return {s, ds, shear_standard(diamm, crug, v).steps};
}

ShearOut call_raw(float diamm, float crug, float v) {
    float s = -1.0F, ds = -1.0F;
    shearstress_raw(&diamm, &crug, &v, &s, &ds);
    return {s, ds, shear_raw(diamm, crug, v).steps};
}

void print_shear(const char* routine, float diamm, float crug, float v, const ShearOut& r) {
    std::printf("%s(%.9g, %.9g, %.9g): s=%.9g ds=%.9g steps=%d\n", routine,
                static_cast<double>(diamm), static_cast<double>(crug), static_cast<double>(v),
                static_cast<double>(r.s), static_cast<double>(r.ds), r.steps);
}

// Reference results as decimal texts, rounded at their last digit; an empty ds text is not
// checked, and raw texts that are null mean the same as the standard ones.
struct ShearCase {
    float diamm, crug, v;
    const char* s;
    const char* ds;
    const char* s_raw;
    const char* ds_raw;
};

void check_shear_cases() {
    const float above50 = std::nextafter(50.0F, 100.0F);
    const ShearCase cases[] = {
        {100, 120, 1, "3.46283", "6.41316", nullptr, nullptr},
        {100, 0.1F, 1, "2.797670", "5.595340", "2.797670", "5.595339"},
        {100, 0.1F, -1, "2.797670", "5.595340", "2.797670", "5.595339"},
        {100, 0.1F, 0.01F, "0.00088", "0.088", nullptr, nullptr},
        {100, 0.1F, 0.022F, "0.0028365", "0.257863", nullptr, nullptr},
        {100, 50, 1, "41.3745", "", nullptr, nullptr},
        {100, above50, 1, "17.5219", "", nullptr, nullptr},
    };
    for (const ShearCase& c : cases) {
        const ShearOut a = call_standard(c.diamm, c.crug, c.v);
        const ShearOut b = call_raw(c.diamm, c.crug, c.v);
        print_shear("shearstress", c.diamm, c.crug, c.v, a);
        print_shear("shearstress_raw", c.diamm, c.crug, c.v, b);
        const char* s_raw = c.s_raw != nullptr ? c.s_raw : c.s;
        const char* ds_raw = c.ds_raw != nullptr ? c.ds_raw : c.ds;
        check(matches_decimal(a.s, c.s), "shearstress s");
        check(matches_decimal(b.s, s_raw), "shearstress_raw s");
        if (*c.ds != '\0') {
            check(matches_decimal(a.ds, c.ds), "shearstress ds");
            check(matches_decimal(b.ds, ds_raw), "shearstress_raw ds");
        }
        // The two routines agree to the last unit or two for ordinary inputs.
        check(ulps(a.s, b.s) <= 2 && ulps(a.ds, b.ds) <= 2, "standard and raw agree");
        check(a.steps >= 0 && a.steps <= 10 && b.steps >= 0 && b.steps <= 10,
              "documented cases converge in a handful of steps");
    }

    // The sign of v is ignored: results are bit-identical.
    {
        const ShearOut p = call_standard(100, 0.1F, 1), m = call_standard(100, 0.1F, -1);
        const ShearOut pr = call_raw(100, 0.1F, 1), mr = call_raw(100, 0.1F, -1);
        check(p.s == m.s && p.ds == m.ds && pr.s == mr.s && pr.ds == mr.ds, "v = -1 as v = 1");
    }
    // Laminar branch uses 125 f V for ds (the f_lam case) and 250 f V for the Colebrook floor.
    {
        const ShearOut lam = call_standard(100, 0.1F, 0.01F);
        check(near(static_cast<double>(lam.ds) / static_cast<double>(lam.s), 1.0 / 0.01F, 1e-6),
              "laminar ds = s / V");
        const ShearOut flo = call_standard(100, 0.1F, 0.022F);
        check(near(static_cast<double>(flo.ds) / static_cast<double>(flo.s), 2.0 / 0.022F, 1e-6),
              "Colebrook floor ds = 2 s / V");
    }
    // Hazen-Williams: ds = 1.852 s / V.
    {
        const ShearOut hw = call_standard(100, 120, 2);
        check(near(static_cast<double>(hw.ds), 1.852 * static_cast<double>(hw.s) / 2.0, 1e-6),
              "Hazen-Williams ds = 1.852 s / V");
    }

    // v = 0 (and -0) returns zeros whatever the other inputs, even out-of-domain ones.
    const float zero_inputs[][2] = {{100, 0.1F}, {100, 120}, {0, 0}, {-5, -1}, {NAN, NAN}};
    for (const auto& in : zero_inputs) {
        for (const float v : {0.0F, -0.0F}) {
            const ShearOut a = call_standard(in[0], in[1], v);
            const ShearOut b = call_raw(in[0], in[1], v);
            print_shear("shearstress", in[0], in[1], v, a);
            check(a.s == 0 && a.ds == 0 && b.s == 0 && b.ds == 0 && a.steps == 0 && b.steps == 0,
                  "v = 0 gives (0, 0)");
        }
    }

    // A smooth pipe (crug = 0): turbulent in the raw routine, laminar in both.
    {
        const ShearOut r = call_raw(100, 0, 1);
        print_shear("shearstress_raw", 100, 0, 1, r);
        check(matches_decimal(r.s, "2.294101") && r.steps > 0 && r.steps <= 10,
              "shearstress_raw smooth pipe turbulent");
        const ShearOut la = call_standard(100, 0, 0.01F);
        const ShearOut lb = call_raw(100, 0, 0.01F);
        print_shear("shearstress", 100, 0, 0.01F, la);
        print_shear("shearstress_raw", 100, 0, 0.01F, lb);
        check(std::isfinite(la.s) && la.s > 0 && la.steps > 0 && ulps(la.s, lb.s) <= 2,
              "smooth pipe laminar");
    }
}

// Out-of-domain inputs: every call returns, deterministically.
void check_out_of_domain() {
    struct In {
        const char* what;
        float diamm, crug, v;
    };
    const In ins[] = {
        {"smooth pipe, turbulent", 100, 0, 1},
        {"diamm = 0", 0, 0.1F, 1},
        {"diamm = 0, smooth pipe", 0, 0, 1},
        {"negative crug, turbulent", 100, -0.1F, 1},
        {"negative crug, laminar", 100, -0.1F, 0.01F},
        {"negative diamm", -100, 0.1F, 1},
        {"crug NaN", 100, NAN, 1},
        {"v NaN", 100, 0.1F, NAN},
        {"diamm NaN", NAN, 0.1F, 1},
        {"v infinite", 100, 0.1F, INFINITY},
        {"Hazen-Williams, diamm = 0", 0, 120, 1},
    };
    for (const In& in : ins) {
        const ShearOut a = call_standard(in.diamm, in.crug, in.v);
        const ShearOut b = call_raw(in.diamm, in.crug, in.v);
        std::printf("out of domain: %s\n  ", in.what);
        print_shear("shearstress", in.diamm, in.crug, in.v, a);
        std::printf("  ");
        print_shear("shearstress_raw", in.diamm, in.crug, in.v, b);
        // Repeated calls give the same bits.
        const ShearOut a2 = call_standard(in.diamm, in.crug, in.v);
        check(std::memcmp(&a.s, &a2.s, sizeof a.s) == 0, "out-of-domain result is deterministic");
    }
    // The documented non-terminating case reports not-a-number once the step limit is reached.
    const ShearOut smooth = call_standard(100, 0, 1);
    check(smooth.steps == -1 && std::isnan(smooth.s) && std::isnan(smooth.ds),
          "shearstress smooth pipe turbulent gives NaN");
}

// Sweeps the valid domain and reports the largest number of Newton steps. Every valid call must
// converge well below the step limit, so the limit never changes a valid result.
void sweep_valid_domain() {
    std::mt19937 gen(12345);
    std::uniform_int_distribution<std::uint32_t> bits(1U, 0x7f7fffffU); // positive finite floats
    auto random_positive = [&]() {
        const std::uint32_t u = bits(gen);
        float f = 0;
        std::memcpy(&f, &u, sizeof f);
        return f;
    };
    std::uniform_real_distribution<float> unit(0.0F, 1.0F);

    int max_std = 0, max_raw = 0;
    long calls = 0, failures = 0;
    auto run = [&](float diamm, float crug, float v) {
        const Shear a = shear_standard(diamm, crug, v);
        const Shear b = shear_raw(diamm, crug, v);
        ++calls;
        const double re =
            ((std::fabs(static_cast<double>(v)) * static_cast<double>(diamm)) * 0.001) / 1.1e-06;
        // A smooth pipe is valid for shearstress in the laminar range only.
        const bool std_valid = crug > 0.0F || re < 2500.0;
        if ((std_valid && a.steps < 0) || b.steps < 0) {
            ++failures;
            if (failures <= 10) {
                std::printf("no convergence: diamm=%.9g crug=%.9g v=%.9g steps %d %d\n",
                            static_cast<double>(diamm), static_cast<double>(crug),
                            static_cast<double>(v), a.steps, b.steps);
            }
        }
        if (std_valid && a.steps > max_std) {
            max_std = a.steps;
        }
        if (b.steps > max_raw) {
            max_raw = b.steps;
        }
    };

    // Random bit patterns: log-uniform over the whole positive float range.
    for (int i = 0; i < 1000000; ++i) {
        const float diamm = random_positive();
        const float v = random_positive();
        float crug = random_positive();
        while (crug > 50.0F) {
            crug = random_positive();
        }
        run(diamm, crug, v);
        run(diamm, 0.0F, v);
        run(diamm, crug, -v);
    }
    // Practical ranges, uniform: diameters up to 5 m, roughness up to 50 mm, velocities to 20 m/s.
    for (int i = 0; i < 1000000; ++i) {
        const float diamm = 1.0F + 4999.0F * unit(gen);
        const float crug = 50.0F * unit(gen);
        const float v = 20.0F * unit(gen);
        run(diamm, crug, v);
    }
    // Grid through the laminar/turbulent boundary and the extremes.
    const float diams[] = {FLT_TRUE_MIN, FLT_MIN, 1e-3F, 1, 25, 100, 1000, 1e6F, FLT_MAX};
    const float rough[] = {0, FLT_TRUE_MIN, FLT_MIN, 1e-6F, 1e-3F, 0.1F, 1, 10, 49.9999962F, 50};
    for (const float dm : diams) {
        for (const float cr : rough) {
            for (int e = -45; e <= 38; ++e) {
                const float v = std::pow(10.0F, static_cast<float>(e));
                if (std::isfinite(v) && v > 0) {
                    run(dm, cr, v);
                    run(dm, cr, std::nextafter(v, 0.0F));
                }
            }
            run(dm, cr, FLT_MAX);
            run(dm, cr, FLT_TRUE_MIN);
            // Re = 2500 exactly and just below, where the branches meet.
            const float v2500 =
                static_cast<float>(2500.0 * 1.1e-06 / (static_cast<double>(dm) * 0.001));
            if (std::isfinite(v2500) && v2500 > 0) {
                run(dm, cr, v2500);
                run(dm, cr, std::nextafter(v2500, 0.0F));
                run(dm, cr, std::nextafter(v2500, FLT_MAX));
            }
        }
    }
    std::printf("valid-domain sweep: %ld calls per routine, max Newton steps shearstress=%d "
                "shearstress_raw=%d (limit %d), non-converged=%ld\n",
                calls, max_std, max_raw, kColebrookMaxSteps, failures);
    check(failures == 0, "every valid input converges");
    check(max_std <= 10 && max_raw <= 10, "valid inputs converge far below the step limit");
}

} // namespace

int main() {
    check_dist();
    check_dist_p_seg();
    check_dist_to_poly();
    check_split_poly_at();
    check_shear_cases();
    check_out_of_domain();
    sweep_valid_domain();
    if (g_failures != 0) {
        std::printf("%d check(s) FAILED\n", g_failures);
        return 1;
    }
    std::printf("all checks passed\n");
    return 0;
}
