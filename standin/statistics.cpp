// Stand-in entry points: result statistics.
//
// Unscripted answers come from a day of hourly results of the demonstration network: flows
// and velocities of the pipes, demands, heads and pressures of the nodes and the level of the
// tank follow one daily consumption pattern. Arrays are written only up to the capacity the
// caller passed; entries the engine cannot fill are left as they are.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <algorithm>
#include <array>
#include <string_view>

using standin::Call;
using standin::demo::trimmed;

namespace {

namespace demo = standin::demo;

// Consumption relative to the daily mean, hour 0 to hour 24.
constexpr float kPattern[demo::kSteps] = {0.6f, 0.5f, 0.45f, 0.45f, 0.5f, 0.7f, 1.0f, 1.3f, 1.4f,
                                          1.3f, 1.2f, 1.1f,  1.1f,  1.1f, 1.0f, 1.0f, 1.1f, 1.3f,
                                          1.5f, 1.4f, 1.2f,  1.0f,  0.8f, 0.7f, 0.6f};

// The value of `attr` of element `num` (1-based) of a type at hourly step `step`; false when
// the element or the attribute is unknown.
bool value(int typelt, int num, std::string_view attr, int step, float& out) {
    if (num < 1 || num > demo::count(typelt) || step < 0 || step >= demo::kSteps)
        return false;
    const float load = kPattern[step];
    if (typelt == pykel::kNodeType) {
        const demo::Node& n = demo::kNodes[num - 1];
        const float head = 50.0f - 2.0f * static_cast<float>(num) * load;
        if (attr == "D")
            out = n.demand * load;
        else if (attr == "HH")
            out = head;
        else if (attr == "P")
            out = head - n.z;
        else if (attr == "Z")
            out = n.z;
        else
            return false;
        return true;
    }
    if (typelt == pykel::kLinkType) {
        const demo::Link& l = demo::kLinks[num - 1];
        const float q = l.flow * load;
        if (attr == "Q") {
            out = q;
        } else if (attr == "V") {
            const float d = l.diameter / 1000.0f;
            out = (q / 1000.0f) / (0.785398163f * d * d);
        } else {
            return false;
        }
        return true;
    }
    if (typelt == pykel::kTankType && attr == "HH") {
        out = 45.0f + 2.0f * (1.0f - load);
        return true;
    }
    return false;
}

using Series = std::array<float, demo::kSteps>;

bool series(int typelt, int num, std::string_view attr, Series& out) {
    for (int s = 0; s < demo::kSteps; ++s)
        if (!value(typelt, num, attr, s, out[static_cast<std::size_t>(s)]))
            return false;
    return true;
}

// Linear interpolation between the sorted values; q is a fraction, clamped to [0, 1].
float quantile(Series v, float q) {
    std::sort(v.begin(), v.end());
    q = std::min(1.0f, std::max(0.0f, q));
    const float pos = q * static_cast<float>(v.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(pos);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    const float frac = pos - static_cast<float>(lo);
    return v[lo] + frac * (v[hi] - v[lo]);
}

// Hours during which the value compares with the threshold as `sop` says; -1 for an unknown
// operator.
float duration(const Series& v, std::string_view sop, float seuil) {
    float hours = 0.0f;
    for (float x : v) {
        bool hit;
        if (sop == "<")
            hit = x < seuil;
        else if (sop == "<=")
            hit = x <= seuil;
        else if (sop == ">")
            hit = x > seuil;
        else if (sop == ">=")
            hit = x >= seuil;
        else
            return -1.0f;
        hours += hit ? 1.0f : 0.0f;
    }
    return hours;
}

// The demonstration selections: every node, every pipe, the tank.
bool selection(std::string_view name, int& typelt) {
    if (name == "NODES")
        typelt = pykel::kNodeType;
    else if (name == "LINKS")
        typelt = pykel::kLinkType;
    else if (name == "TANKS")
        typelt = pykel::kTankType;
    else
        return false;
    return true;
}

long long positive(const int* n) {
    return n != nullptr && *n > 0 ? *n : 0;
}

// The elements a statistic covers: the numbers the caller listed, or every element of the type.
struct Elements {
    const int* nums; // null for every element
    long long count;
    int operator[](long long i) const { return nums ? nums[i] : static_cast<int>(i + 1); }
};

Elements all_of(int typelt) {
    return Elements{nullptr, demo::count(typelt)};
}

// Fills tabres (lres x nqtl, column-major) for the elements.
void fill_quantiles(int typelt, Elements nums, std::string_view attr, const float* qtl,
                    long long nqtl, long long lres, float* tabres) {
    Series v;
    for (long long i = 0; i < lres && i < nums.count; ++i) {
        if (!series(typelt, nums[i], attr, v))
            continue;
        for (long long j = 0; j < nqtl; ++j)
            tabres[i + j * lres] = quantile(v, qtl[j]);
    }
}

void fill_durations(int typelt, Elements nums, std::string_view attr, std::string_view sop,
                    float seuil, long long lres, float* tabres) {
    Series v;
    for (long long i = 0; i < lres && i < nums.count; ++i) {
        if (!series(typelt, nums[i], attr, v))
            continue;
        const float d = duration(v, sop, seuil);
        if (d >= 0.0f)
            tabres[i] = d;
    }
}

} // namespace

int cGetAll(int* typelt, char* attr, int* nbval, float* vect, int len_attr) {
    Call c(__func__);
    c.i32(typelt).str(attr, len_attr).i32(nbval).out(vect, positive(nbval), 'f').len(len_attr);
    if (c.scripted())
        return c.answer();
    const std::string_view a = trimmed(attr, len_attr);
    for (int n = 1; n <= demo::count(*typelt) && n <= *nbval; ++n) {
        float x;
        if (value(*typelt, n, a, demo::kSteps - 1, x))
            vect[n - 1] = x;
    }
    return 0;
}

int cGetAllMinMax(int* typelt, char* attr, int* nbval, float* tmin, float* vmin, float* tmax,
                  float* vmax, float* vmoy, int len_attr) {
    Call c(__func__);
    const long long n = positive(nbval);
    c.i32(typelt).str(attr, len_attr).i32(nbval);
    c.out(tmin, n, 'f').out(vmin, n, 'f').out(tmax, n, 'f').out(vmax, n, 'f').out(vmoy, n, 'f');
    c.len(len_attr);
    if (c.scripted())
        return c.answer();
    const std::string_view a = trimmed(attr, len_attr);
    Series v;
    for (int e = 1; e <= demo::count(*typelt) && e <= n; ++e) {
        if (!series(*typelt, e, a, v))
            continue;
        const auto lo = std::min_element(v.begin(), v.end());
        const auto hi = std::max_element(v.begin(), v.end());
        float sum = 0.0f;
        for (float x : v)
            sum += x;
        vmin[e - 1] = *lo;
        tmin[e - 1] = static_cast<float>(lo - v.begin()); // hours
        vmax[e - 1] = *hi;
        tmax[e - 1] = static_cast<float>(hi - v.begin());
        vmoy[e - 1] = sum / static_cast<float>(v.size());
    }
    return 0;
}

int cQuantiles(int* typres, char* sattr, int* nqtl, float* qtl, int* lres, int* bufres,
               float* tabres, int len_sattr) {
    Call c(__func__);
    const long long nq = positive(nqtl), nr = positive(lres);
    c.i32(typres).str(sattr, len_sattr).i32(nqtl).in_f32(qtl, nq).i32(lres).in_i32(bufres, nr);
    c.out(tabres, nq * nr, 'f').len(len_sattr);
    if (c.scripted())
        return c.answer();
    fill_quantiles(*typres, Elements{bufres, nr}, trimmed(sattr, len_sattr), qtl, nq, nr, tabres);
    return 0;
}

int cSQuantiles(char* sel, char* sattr, int* nqtl, float* qtl, int* lres, float* tabres,
                int len_sel, int len_sattr) {
    Call c(__func__);
    const long long nq = positive(nqtl), nr = positive(lres);
    c.str(sel, len_sel).str(sattr, len_sattr).i32(nqtl).in_f32(qtl, nq).i32(lres);
    c.out(tabres, nq * nr, 'f').len(len_sel).len(len_sattr);
    if (c.scripted())
        return c.answer();
    int typelt;
    if (selection(trimmed(sel, len_sel), typelt))
        fill_quantiles(typelt, all_of(typelt), trimmed(sattr, len_sattr), qtl, nq, nr, tabres);
    return 0;
}

int cDuree_Cumulee(int* typres, char* sattr, char* sop, float* seuil, int* lres, int* bufres,
                   float* tabres, int len_sattr, int len_sop) {
    Call c(__func__);
    const long long nr = positive(lres);
    c.i32(typres).str(sattr, len_sattr).str(sop, len_sop).f32(seuil).i32(lres);
    c.in_i32(bufres, nr).out(tabres, nr, 'f').len(len_sattr).len(len_sop);
    if (c.scripted())
        return c.answer();
    fill_durations(*typres, Elements{bufres, nr}, trimmed(sattr, len_sattr), trimmed(sop, len_sop),
                   *seuil, nr, tabres);
    return 0;
}

int cSDuree_Cumulee(char* sel, char* sattr, char* sop, float* seuil, int* lres, float* tabres,
                    int len_sel, int len_sattr, int len_sop) {
    Call c(__func__);
    const long long nr = positive(lres);
    c.str(sel, len_sel).str(sattr, len_sattr).str(sop, len_sop).f32(seuil).i32(lres);
    c.out(tabres, nr, 'f').len(len_sel).len(len_sattr).len(len_sop);
    if (c.scripted())
        return c.answer();
    int typelt;
    if (selection(trimmed(sel, len_sel), typelt))
        fill_durations(typelt, all_of(typelt), trimmed(sattr, len_sattr), trimmed(sop, len_sop),
                       *seuil, nr, tabres);
    return 0;
}
