// Sweep of the valid input domain of the shear stress routines, built and run by
// tests/test_utl.py: counts the Newton steps of every Colebrook-White iteration and prints, as one
// JSON object, how many calls were made, the largest step count of each routine, the inputs that
// did not converge and the step count of one input known to reach the step limit. The public
// routines do not report their step counts; the solver behind them does (shear_solver.hpp), and
// this program is linked with its source, utl/shear.cpp.
//
// Valid inputs: diamm > 0, finite v, 0 < crug <= 50, and a smooth pipe crug = 0 except in the
// turbulent range of shearstress (Hazen-Williams, above 50, makes no iteration).
#include "../shear_solver.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

using pykel::shear_solver::kColebrookMaxSteps;
using pykel::shear_solver::Shear;
using pykel::shear_solver::shear_raw;
using pykel::shear_solver::shear_standard;

struct Sweep {
    long calls = 0;
    int max_standard = 0;
    int max_raw = 0;
    std::string failures; // JSON list items, at most ten
    int failure_count = 0;

    void run(float diamm, float crug, float v) {
        const Shear a = shear_standard(diamm, crug, v);
        const Shear b = shear_raw(diamm, crug, v);
        ++calls;
        const double re =
            ((std::fabs(static_cast<double>(v)) * static_cast<double>(diamm)) * 0.001) / 1.1e-06;
        const bool standard_valid = crug > 0.0F || re < 2500.0;
        if ((standard_valid && a.steps < 0) || b.steps < 0) {
            if (++failure_count <= 10) {
                char item[160];
                std::snprintf(item, sizeof item, "%s[%.9g, %.9g, %.9g, %d, %d]",
                              failures.empty() ? "" : ", ", static_cast<double>(diamm),
                              static_cast<double>(crug), static_cast<double>(v), a.steps, b.steps);
                failures += item;
            }
        }
        if (standard_valid && a.steps > max_standard) {
            max_standard = a.steps;
        }
        if (b.steps > max_raw) {
            max_raw = b.steps;
        }
    }
};

float from_bits(std::uint32_t u) {
    float f = 0;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

} // namespace

int main() {
    Sweep sweep;
    std::mt19937 gen(12345);
    // Random bit patterns of positive finite floats: log-uniform over the whole range.
    std::uniform_int_distribution<std::uint32_t> positive(1U, 0x7f7fffffU);
    std::uniform_real_distribution<float> unit(0.0F, 1.0F);
    for (int i = 0; i < 1000000; ++i) {
        const float diamm = from_bits(positive(gen));
        const float v = from_bits(positive(gen));
        float crug = from_bits(positive(gen));
        while (crug > 50.0F) {
            crug = from_bits(positive(gen));
        }
        sweep.run(diamm, crug, v);
        sweep.run(diamm, 0.0F, v);
        sweep.run(diamm, crug, -v);
    }
    // Practical ranges, uniform: diameters up to 5 m, roughness up to 50 mm, velocities to 20 m/s.
    for (int i = 0; i < 1000000; ++i) {
        sweep.run(1.0F + 4999.0F * unit(gen), 50.0F * unit(gen), 20.0F * unit(gen));
    }
    // A grid through the extremes and the laminar/turbulent boundary.
    const float diams[] = {FLT_TRUE_MIN, FLT_MIN, 1e-3F, 1, 25, 100, 1000, 1e6F, FLT_MAX};
    const float rough[] = {0, FLT_TRUE_MIN, FLT_MIN, 1e-6F, 1e-3F, 0.1F, 1, 10, 49.9999962F, 50};
    for (const float dm : diams) {
        for (const float cr : rough) {
            for (int e = -45; e <= 38; ++e) {
                const float v = std::pow(10.0F, static_cast<float>(e));
                if (std::isfinite(v) && v > 0) {
                    sweep.run(dm, cr, v);
                    sweep.run(dm, cr, std::nextafter(v, 0.0F));
                }
            }
            sweep.run(dm, cr, FLT_MAX);
            sweep.run(dm, cr, FLT_TRUE_MIN);
            // Re = 2500 exactly and on either side, where the branches meet.
            const float v2500 =
                static_cast<float>(2500.0 * 1.1e-06 / (static_cast<double>(dm) * 0.001));
            if (std::isfinite(v2500) && v2500 > 0) {
                sweep.run(dm, cr, v2500);
                sweep.run(dm, cr, std::nextafter(v2500, 0.0F));
                sweep.run(dm, cr, std::nextafter(v2500, FLT_MAX));
            }
        }
    }
    // A smooth pipe in the turbulent range of shearstress: the start value is infinite, so the
    // step limit is reached. Shows that the counts above would report it.
    const int limit_case = shear_standard(100, 0, 1).steps;

    std::printf("{\"calls\": %ld, \"max_steps\": {\"shearstress\": %d, \"shearstress_raw\": %d}, "
                "\"step_limit\": %d, \"not_converged\": %d, \"first_not_converged\": [%s], "
                "\"limit_case_steps\": %d}\n",
                sweep.calls, sweep.max_standard, sweep.max_raw, kColebrookMaxSteps,
                sweep.failure_count, sweep.failures.c_str(), limit_case);
    return 0;
}
