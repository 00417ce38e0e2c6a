// Stand-in entry points: hydraulic simulation and time series.
//
// The demonstration network has a day of hourly results (0 h to 24 h): flows and demands
// follow a daily pattern around their level, heads and pressures drop a little at the peaks.
// Measurements exist every 2 hours; demand codes give their pattern in hundredths (percent);
// the pump PU1 runs from 6 h to 22 h.
#include "../engine/entry_points.hpp"
#include "caller.hpp"
#include "core.hpp"
#include "demo.hpp"
#include "network_values.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

using standin::Call;
using standin::demo::trimmed;
namespace demo = standin::demo;

namespace {

constexpr float kDay = 24.0f;
// The daily demand pattern, hour by hour from 0 h to 24 h.
constexpr float kPattern[demo::kSteps] = {
    0.55f, 0.50f, 0.45f, 0.45f, 0.50f, 0.65f, 0.95f, 1.35f, 1.50f, 1.40f, 1.25f, 1.15f, 1.20f,
    1.15f, 1.05f, 1.00f, 1.05f, 1.20f, 1.40f, 1.45f, 1.30f, 1.05f, 0.80f, 0.65f, 0.55f};
using demo::kHH;
using demo::kP;
using demo::kQ;
using demo::kV;

// A time within the day; one that is not a number counts as 0 h.
float in_day(float t) {
    return std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, kDay);
}

float pattern(float t) {
    const float u = in_day(t);
    const int h = std::min(static_cast<int>(u), demo::kSteps - 2);
    const float f = u - static_cast<float>(h);
    return kPattern[h] + f * (kPattern[h + 1] - kPattern[h]);
}

// The value of an attribute at time t: flows, velocities and demands follow the pattern,
// heads and pressures drop by 2 m for each unit of the pattern above 1.
float result_at(int typelt, int num, int a, float t) {
    const float level = standin::elements::value(typelt, num, a);
    if (a == kQ || a == kV)
        return level * pattern(t);
    if (a == kP || a == kHH)
        return level - 2.0f * (pattern(t) - 1.0f);
    return level;
}

// The number of points of a day sampled every `step` hours, both ends included.
int points(float step) {
    const float n = std::floor(kDay / step) + 1.0f;
    return n > 100000.0f ? 100000 : static_cast<int>(n);
}

// A result or measurement series of an element attribute, at the engine's own step or at
// the fixed interval when that is above 0. Returns the number of points written.
int element_series(int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
                   const float* interval, int len_sid, int len_sattr, float own_step,
                   bool measured) {
    const int num = demo::number(*typelt, sid, len_sid);
    const int a = demo::attr_of(demo::text(sattr, len_sattr));
    if (num == 0 || a == 0)
        return 0;
    const float step = *interval > 0.0f ? *interval : own_step;
    const int n = std::min(*nbval, points(step));
    for (int i = 0; i < n; ++i) {
        // the first point lies at 0 h, also for an infinite step
        const float t = i == 0 ? 0.0f : static_cast<float>(i) * step;
        const float deviation = measured ? (i % 2 == 0 ? 1.01f : 0.99f) : 1.0f;
        vec_tim[i] = t;
        vec_val[i] = result_at(*typelt, num, a, t) * deviation;
    }
    return n;
}

int series_entry(const char* entry, float own_step, bool measured, int* typelt, char* sid,
                 char* sattr, int* nbval, float* vec_tim, float* vec_val, float* interval,
                 int len_sid, int len_sattr) {
    Call c(entry);
    const int capacity = *nbval > 0 ? *nbval : 0;
    c.i32(typelt)
        .str(sid, len_sid)
        .str(sattr, len_sattr)
        .i32(nbval)
        .out(vec_tim, capacity, 'f')
        .out(vec_val, capacity, 'f')
        .f32(interval)
        .len(len_sid)
        .len(len_sattr);
    if (c.scripted())
        return c.answer();
    return element_series(typelt, sid, sattr, nbval, vec_tim, vec_val, interval, len_sid, len_sattr,
                          own_step, measured);
}

int measurement_count(const char* entry, int* typelt, char* sid, char* sattr, int len_sid,
                      int len_sattr) {
    Call c(entry);
    c.i32(typelt).str(sid, len_sid).str(sattr, len_sattr).len(len_sid).len(len_sattr);
    if (c.scripted())
        return c.answer();
    const int num = demo::number(*typelt, sid, len_sid);
    const int a = demo::attr_of(demo::text(sattr, len_sattr));
    return num == 0 || a == 0 ? 0 : points(2.0f);
}

// ---- demand codes and zones -------------------------------------------------------------------
// The pattern of a demand code in hundredths, or -1 for a code the network does not have.
float demand_at(std::string_view code, int hour) {
    if (code == "DOM")
        return 100.0f * kPattern[hour];
    if (code == "IND")
        return hour >= 6 && hour < 18 ? 150.0f : 20.0f;
    return -1.0f;
}

int demand_count(std::string_view code, const std::string_view* zone) {
    if (zone != nullptr && *zone != "Z1")
        return 0;
    return demand_at(code, 0) < 0.0f ? 0 : demo::kSteps;
}

int demand_series(std::string_view code, const std::string_view* zone, int* nbval, float* vec_tim,
                  float* vec_val, int* mode) {
    if (demand_count(code, zone) == 0)
        return 0;
    const int n = std::min(*nbval, demo::kSteps);
    for (int i = 0; i < n; ++i) {
        vec_tim[i] = static_cast<float>(i);
        vec_val[i] = demand_at(code, i);
    }
    *mode = 1; // hourly values
    return n;
}

// The demand series of a code, in every zone or, `zoned`, in the zone `szone`.
int demand_series_call(const char* entry, bool zoned, char* scode, char* szone, int* nbval,
                       float* vec_tim, float* vec_val, int* mode, int len_scode, int len_szone) {
    Call c(entry);
    const int capacity = *nbval > 0 ? *nbval : 0;
    c.str(scode, len_scode);
    if (zoned)
        c.str(szone, len_szone);
    c.i32(nbval).out(vec_tim, capacity, 'f').out(vec_val, capacity, 'f').i32(mode).len(len_scode);
    if (zoned)
        c.len(len_szone);
    if (c.scripted())
        return c.answer();
    const std::string_view zone = trimmed(szone, len_szone);
    return demand_series(trimmed(scode, len_scode), zoned ? &zone : nullptr, nbval, vec_tim,
                         vec_val, mode);
}

// ---- devices ----------------------------------------------------------------------------------
bool pump_runs(int hour) {
    return hour >= 6 && hour < 22;
}

// The series a device has: 1 for the pump's status (attribute STAT or none), 2 for its flow
// (Q), 0 for none.
int device_series_kind(std::string_view id, std::string_view attr) {
    if (id != "PU1")
        return 0;
    if (attr.empty() || attr == "STAT")
        return 1;
    return attr == "Q" ? 2 : 0;
}

float device_value(int kind, float t) {
    const bool on = pump_runs(static_cast<int>(in_day(t)));
    if (!on)
        return 0.0f;
    return kind == 1 ? 1.0f : 4.25f;
}

} // namespace

int SolveH() {
    Call c(__func__);
    return c.ret_int(0);
}
int cSolveH() {
    Call c(__func__);
    return c.ret_int(0);
}

int GetNbValProfilResultat() {
    Call c(__func__);
    return c.ret_int(demo::kSteps);
}

int GetDateMinMax(float* tmin, float* tmax) {
    Call c(__func__);
    c.f32(tmin).f32(tmax);
    if (c.scripted())
        return c.answer();
    *tmin = 0.0f;
    *tmax = kDay;
    return demo::kSteps;
}

// The water-quality series span the same day as the hydraulic results.
int GetWQTSInfo(int* typelt, float* tmax) {
    Call c(__func__);
    c.i32(typelt).f32(tmax);
    if (c.scripted())
        return c.answer();
    if (demo::count(*typelt) == 0) {
        *tmax = 0.0f;
        return 0;
    }
    *tmax = kDay;
    return demo::kSteps;
}

int TSValbyId(int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
              float* interval, int ls, int la) {
    return series_entry(__func__, 1.0f, false, typelt, sid, sattr, nbval, vec_tim, vec_val,
                        interval, ls, la);
}
int cTSValbyId(int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
               float* interval, int ls, int la) {
    return series_entry(__func__, 1.0f, false, typelt, sid, sattr, nbval, vec_tim, vec_val,
                        interval, ls, la);
}
int TSMesbyId(int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
              float* interval, int ls, int la) {
    return series_entry(__func__, 2.0f, true, typelt, sid, sattr, nbval, vec_tim, vec_val, interval,
                        ls, la);
}
int cTSMesbyId(int* typelt, char* sid, char* sattr, int* nbval, float* vec_tim, float* vec_val,
               float* interval, int ls, int la) {
    return series_entry(__func__, 2.0f, true, typelt, sid, sattr, nbval, vec_tim, vec_val, interval,
                        ls, la);
}
int NbMesbyId(int* typelt, char* sid, char* sattr, int ls, int la) {
    return measurement_count(__func__, typelt, sid, sattr, ls, la);
}
int cNbMesbyId(int* typelt, char* sid, char* sattr, int ls, int la) {
    return measurement_count(__func__, typelt, sid, sattr, ls, la);
}

// One export serves both forms (caller.hpp): NBTSDemand(scode, len_scode) returning the count
// (older interface) and NBTSDemand(scode, &nbval, len_scode) writing it.
STANDIN_EXPORT int NBTSDemand(char* scode, std::uintptr_t a2, std::uintptr_t a3) {
    Call c(__func__);
    if (standin::caller::older_interface(__builtin_return_address(0))) {
        const int len = static_cast<int>(static_cast<std::uint32_t>(a2));
        c.str(scode, len).len(len);
        if (c.scripted())
            return c.answer();
        return demand_count(trimmed(scode, len), nullptr);
    }
    int* nbval = reinterpret_cast<int*>(a2);
    const int len = static_cast<int>(static_cast<std::uint32_t>(a3));
    c.str(scode, len).i32(nbval).len(len);
    if (c.scripted())
        return c.answer();
    *nbval = demand_count(trimmed(scode, len), nullptr);
    return 0;
}

int NBTSDemandCZ(char* scode, char* szone, int* nbval, int len_scode, int len_szone) {
    Call c(__func__);
    c.str(scode, len_scode).str(szone, len_szone).i32(nbval).len(len_scode).len(len_szone);
    if (c.scripted())
        return c.answer();
    const std::string_view zone = trimmed(szone, len_szone);
    *nbval = demand_count(trimmed(scode, len_scode), &zone);
    return 0;
}

int TSDemand(char* scode, int* nbval, float* vec_tim, float* vec_val, int* mode, int len_scode) {
    return demand_series_call(__func__, false, scode, nullptr, nbval, vec_tim, vec_val, mode,
                              len_scode, 0);
}

int TSDemandCZ(char* scode, char* szone, int* nbval, float* vec_tim, float* vec_val, int* mode,
               int len_scode, int len_szone) {
    return demand_series_call(__func__, true, scode, szone, nbval, vec_tim, vec_val, mode,
                              len_scode, len_szone);
}

// One export serves both forms (caller.hpp): NBTSDevice(sid, sattr, len_sid, len_sattr)
// returning the count (older interface) and NBTSDevice(sid, sattr, &nbval, len_sid, len_sattr)
// writing it.
STANDIN_EXPORT int NBTSDevice(char* sid, char* sattr, std::uintptr_t a3, std::uintptr_t a4,
                              std::uintptr_t a5) {
    Call c(__func__);
    if (standin::caller::older_interface(__builtin_return_address(0))) {
        const int ls = static_cast<int>(static_cast<std::uint32_t>(a3));
        const int la = static_cast<int>(static_cast<std::uint32_t>(a4));
        c.str(sid, ls).str(sattr, la).len(ls).len(la);
        if (c.scripted())
            return c.answer();
        return device_series_kind(trimmed(sid, ls), trimmed(sattr, la)) ? demo::kSteps : 0;
    }
    int* nbval = reinterpret_cast<int*>(a3);
    const int ls = static_cast<int>(static_cast<std::uint32_t>(a4));
    const int la = static_cast<int>(static_cast<std::uint32_t>(a5));
    c.str(sid, ls).str(sattr, la).i32(nbval).len(ls).len(la);
    if (c.scripted())
        return c.answer();
    *nbval = device_series_kind(trimmed(sid, ls), trimmed(sattr, la)) ? demo::kSteps : 0;
    return 0;
}

// One export serves both forms (caller.hpp):
//   TSDevice(sid, sattr4, &nbval, vec_tim, int vec_val[], &mode, len_sid, 4) (older
//   interface: no fixed interval, integer values), and
//   TSDevice(sid, sattr4, &nbval, &interval, vec_tim, float vec_val[], &mode, len_sid, 4).
STANDIN_EXPORT int TSDevice(char* sid, char* sattr4, int* nbval, std::uintptr_t a4,
                            std::uintptr_t a5, std::uintptr_t a6, std::uintptr_t a7,
                            std::uintptr_t a8, std::uintptr_t a9) {
    Call c(__func__);
    const int capacity = *nbval > 0 ? *nbval : 0;
    const bool older = standin::caller::older_interface(__builtin_return_address(0));
    float* interval = older ? nullptr : reinterpret_cast<float*>(a4);
    float* vec_tim = reinterpret_cast<float*>(older ? a4 : a5);
    void* vec_val = reinterpret_cast<void*>(older ? a5 : a6);
    int* mode = reinterpret_cast<int*>(older ? a6 : a7);
    const int ls = static_cast<int>(static_cast<std::uint32_t>(older ? a7 : a8));
    const int l4 = static_cast<int>(static_cast<std::uint32_t>(older ? a8 : a9));
    c.str(sid, ls).str(sattr4, l4).i32(nbval);
    if (!older)
        c.f32(interval);
    c.out(vec_tim, capacity, 'f')
        .out(vec_val, capacity, older ? 'i' : 'f')
        .i32(mode)
        .len(ls)
        .len(l4);
    if (c.scripted())
        return c.answer();
    const int kind = device_series_kind(trimmed(sid, ls), trimmed(sattr4, l4));
    if (kind == 0)
        return 0;
    const float step = interval != nullptr && *interval > 0.0f ? *interval : 1.0f;
    const int n = std::min(capacity, points(step));
    for (int i = 0; i < n; ++i) {
        const float t = i == 0 ? 0.0f : static_cast<float>(i) * step;
        const float v = device_value(kind, t);
        vec_tim[i] = t;
        if (older)
            static_cast<int*>(vec_val)[i] = static_cast<int>(v);
        else
            static_cast<float*>(vec_val)[i] = v;
    }
    *mode = 2; // on/off device
    return n;
}
