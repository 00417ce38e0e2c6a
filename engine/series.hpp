// Hydraulic simulation and time series.
#pragma once

#include "routine.hpp"

#include <cstdint>

namespace pykel::routines {

namespace series_detail {
// Rounds an engine time to hundredths: the exact hundredfold of the single-precision time,
// half a hundredth away from zero, truncated to a whole number of hundredths, times the
// single-precision constant 0.01.
//
// A whole number of hundredths must fit a 32-bit integer. A single-precision time beyond
// that range (magnitude above about 21474836) is a whole number already, so it is already on the
// hundredths grid and comes back unchanged, as do infinities; NaN stays NaN. No value out of
// the integer range ever reaches the float-to-int conversion.
inline float round_hundredths(float t) {
    const double h = static_cast<double>(t) * 100.0;
    const double sum = h >= 0.0 ? h + 0.5 : h - 0.5;
    // The truncation of `sum` fits a 32-bit integer exactly when -2^31 - 1 < sum < 2^31.
    if (!(sum > -2147483649.0 && sum < 2147483648.0))
        return t;
    const auto k = static_cast<std::int32_t>(sum);
    return static_cast<float>(static_cast<double>(k) * static_cast<double>(0.01f));
}

// The fixed interval the engine receives: the caller's value when it is above 0.0, else
// +0.0 (also for -0.0 and NaN).
inline float clamp_interval(float fixed_interval) {
    return fixed_interval > 0.0f ? fixed_interval : 0.0f;
}

// Demand values come from the engine in hundredths.
inline void scale_demand(float* vec_val, int n) {
    for (int i = 0; i < n; ++i)
        vec_val[i] = vec_val[i] * 0.01f;
}

// The device attribute as the engine reads it: exactly 4 characters, the first 4 of the
// attribute or the attribute followed by blanks. One buffer serves every call; it is
// rewritten in full before each, so nothing of an earlier call reaches the engine.
inline char device_attribute[4] = {};

inline char* fill_device_attribute(const char* sattr, int len_sattr) {
    for (int i = 0; i < 4; ++i)
        device_attribute[i] = i < len_sattr ? sattr[i] : ' ';
    return device_attribute;
}
} // namespace series_detail

struct solveh : Levels<Level::L2016, Level::L2016b> {
    static constexpr Decl decl{"solveh", {out_int("istat")}};
    static void adapter(int* istat) { *istat = cSolveH(); }
};

struct simulh : Levels<Level::L2017> {
    static constexpr Decl decl{"simulh", {out_int("istat")}};
    static void adapter(int* istat) { *istat = SolveH(); }
};

struct tslen : Levels<Level::L2016> {
    static constexpr Decl decl{"tslen", {out_int("nbval")}};
    static void adapter(int* nbval) { *nbval = GetNbValProfilResultat(); }
};

struct tsinterv : Levels<Level::L2016> {
    static constexpr Decl decl{"tsinterv",
                               {out_real4("tmin"), out_real4("tmax"), out_int("nbval")}};
    static void adapter(float* tmin, float* tmax, int* nbval) {
        *nbval = GetDateMinMax(tmin, tmax);
        *tmin = series_detail::round_hundredths(*tmin);
        *tmax = series_detail::round_hundredths(*tmax);
    }
};

struct wqtsinfo : Levels<Level::L2020> {
    static constexpr Decl decl{"wqtsinfo", {in_int("typelt"), out_int("nbval"), out_real4("tmax")}};
    static void adapter(int* typelt, int* nbval, float* tmax) {
        float end = 0.0f; // an engine that writes no end time gives 0.0
        *nbval = GetWQTSInfo(typelt, &end);
        *tmax = series_detail::round_hundredths(end);
    }
};

namespace series_detail {
// ts reads computed values, ms measured ones: the same slots and the same call.
constexpr Decl series_decl(const char* name) {
    return Decl{name,
                {in_int("typelt"), in_str("sid"), in_str("sattr"), in_int("nbval"),
                 optional(in_real4("fixed_interval")), out_array("vec_tim", 'f', "nbval"),
                 out_array("vec_val", 'f', "nbval"), out_int("vec_len")}};
}

template <bool Measured>
void series_by_id(int* typelt, char* sid, char* sattr, int* nbval, float* fixed_interval,
                  float* vec_tim, float* vec_val, int* vec_len, int len_sid, int len_sattr) {
    float interval = clamp_interval(*fixed_interval);
    if constexpr (kOlderInterface && Measured)
        *vec_len =
            cTSMesbyId(typelt, sid, sattr, nbval, vec_tim, vec_val, &interval, len_sid, len_sattr);
    else if constexpr (kOlderInterface)
        *vec_len =
            cTSValbyId(typelt, sid, sattr, nbval, vec_tim, vec_val, &interval, len_sid, len_sattr);
    else if constexpr (Measured)
        *vec_len =
            TSMesbyId(typelt, sid, sattr, nbval, vec_tim, vec_val, &interval, len_sid, len_sattr);
    else
        *vec_len =
            TSValbyId(typelt, sid, sattr, nbval, vec_tim, vec_val, &interval, len_sid, len_sattr);
}
} // namespace series_detail

struct ts : Levels<Level::L2016> {
    static constexpr Decl decl = series_detail::series_decl("ts");
    static constexpr auto adapter = &series_detail::series_by_id<false>;
};

struct mslen : Levels<Level::L2016> {
    static constexpr Decl decl{
        "mslen", {in_int("typelt"), in_str("sid"), in_str("sattr"), out_int("nbval")}};
    static void adapter(int* typelt, char* sid, char* sattr, int* nbval, int len_sid,
                        int len_sattr) {
        if constexpr (kOlderInterface)
            *nbval = cNbMesbyId(typelt, sid, sattr, len_sid, len_sattr);
        else
            *nbval = NbMesbyId(typelt, sid, sattr, len_sid, len_sattr);
    }
};

struct ms : Levels<Level::L2016> {
    static constexpr Decl decl = series_detail::series_decl("ms");
    static constexpr auto adapter = &series_detail::series_by_id<true>;
};

struct demand_tslen : Levels<Level::L2016> {
    static constexpr Decl decl{"demand_tslen", {in_str("scode"), out_int("nbval")}};
    // NBTSDemand's arguments differ between the engine generations and only this build's form
    // is declared: the other adapter would not compile.
#if PYKEL_ENGINE_GENERATION == 1
    // The older engine returns the count.
    static void adapter(char* scode, int* nbval, int len_scode) {
        *nbval = NBTSDemand(scode, len_scode);
    }
#else
    // The engine writes the count; its result says nothing more.
    static void adapter(char* scode, int* nbval, int len_scode) {
        NBTSDemand(scode, nbval, len_scode);
    }
#endif
};

struct demandcz_tslen : Levels<Level::L2021> {
    static constexpr Decl decl{"demandcz_tslen",
                               {in_str("scode"), in_str("szone"), out_int("nbval")}};
    static void adapter(char* scode, char* szone, int* nbval, int len_scode, int len_szone) {
        NBTSDemandCZ(scode, szone, nbval, len_scode, len_szone);
    }
};

struct demand_ts : Levels<Level::L2016> {
    static constexpr Decl decl{
        "demand_ts",
        {in_str("scode"), in_int("nbval"), out_array("vec_tim", 'f', "nbval"),
         out_array("vec_val", 'f', "nbval"), out_int("vec_len"), out_int("mode")}};
    static void adapter(char* scode, int* nbval, float* vec_tim, float* vec_val, int* vec_len,
                        int* mode, int len_scode) {
        // The arrays hold the caller's count, whatever the engine writes back into nbval.
        const int n = *nbval;
        *vec_len = TSDemand(scode, nbval, vec_tim, vec_val, mode, len_scode);
        series_detail::scale_demand(vec_val, n);
    }
};

struct demandcz_ts : Levels<Level::L2021> {
    static constexpr Decl decl{
        "demandcz_ts",
        {in_str("scode"), in_str("szone"), in_int("nbval"), out_array("vec_tim", 'f', "nbval"),
         out_array("vec_val", 'f', "nbval"), out_int("vec_len"), out_int("mode")}};
    static void adapter(char* scode, char* szone, int* nbval, float* vec_tim, float* vec_val,
                        int* vec_len, int* mode, int len_scode, int len_szone) {
        const int n = *nbval;
        *vec_len = TSDemandCZ(scode, szone, nbval, vec_tim, vec_val, mode, len_scode, len_szone);
        series_detail::scale_demand(vec_val, n);
    }
};

struct device_tslen : Levels<Level::L2016> {
    static constexpr Decl decl{"device_tslen",
                               {in_str("sid"), optional(in_str("sattr")), out_int("nbval")}};
    // NBTSDevice's arguments differ between the engine generations (see demand_tslen).
#if PYKEL_ENGINE_GENERATION == 1
    static void adapter(char* sid, char* sattr, int* nbval, int len_sid, int len_sattr) {
        *nbval = NBTSDevice(sid, sattr, len_sid, len_sattr);
    }
#else
    static void adapter(char* sid, char* sattr, int* nbval, int len_sid, int len_sattr) {
        NBTSDevice(sid, sattr, nbval, len_sid, len_sattr);
    }
#endif
};

// At the older levels there is no fixed interval, the values come as 32-bit integers and the
// attribute is converted before the count.
struct device_ts : Levels<Level::L2016> {
    static constexpr Decl decl =
        kOlderInterface
            ? Decl{"device_ts",
                   {in_str("sid"), in_int("nbval"), optional(in_str("sattr")),
                    out_array("vec_tim", 'f', "nbval"), out_array("vec_val", 'i', "nbval"),
                    out_int("vec_len"), out_int("mode")},
                   {"sid", "sattr", "nbval", "vec_tim", "vec_val"}}
            : Decl{"device_ts",
                   {in_str("sid"), in_int("nbval"), optional(in_real4("fixed_interval")),
                    optional(in_str("sattr")), out_array("vec_tim", 'f', "nbval"),
                    out_array("vec_val", 'f', "nbval"), out_int("vec_len"), out_int("mode")}};
    // TSDevice's arguments differ between the engine generations (see demand_tslen).
#if PYKEL_ENGINE_GENERATION == 1
    static void adapter(char* sid, int* nbval, char* sattr, float* vec_tim, int* vec_val,
                        int* vec_len, int* mode, int len_sid, int len_sattr) {
        char* attr4 = series_detail::fill_device_attribute(sattr, len_sattr);
        *vec_len = TSDevice(sid, attr4, nbval, vec_tim, vec_val, mode, len_sid, 4);
    }
#else
    static void adapter(char* sid, int* nbval, float* fixed_interval, char* sattr, float* vec_tim,
                        float* vec_val, int* vec_len, int* mode, int len_sid, int len_sattr) {
        float interval = series_detail::clamp_interval(*fixed_interval);
        char* attr4 = series_detail::fill_device_attribute(sattr, len_sattr);
        *vec_len = TSDevice(sid, attr4, nbval, &interval, vec_tim, vec_val, mode, len_sid, 4);
    }
#endif
};

using series_group =
    RoutineList<solveh, simulh, tslen, tsinterv, wqtsinfo, ts, mslen, ms, demand_tslen,
                demandcz_tslen, demand_ts, demandcz_ts, device_tslen, device_ts>;

} // namespace pykel::routines
