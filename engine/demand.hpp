// Demand codes, reference date and saving.
//
// Most of these routines call the engine only when vers_keldll has reached the date from
// which the engine offers the call. Their presets are written first, so they are what the
// caller gets below the date and wherever the engine leaves an output untouched.
#pragma once

#include "routine.hpp"

#include <cstring>

namespace pykel::routines {

namespace demand_detail {
constexpr int kCodeGate = 20140617;
constexpr int kDateGate = 20140816;
constexpr int kSaveGate = 20141001;
} // namespace demand_detail

struct getdemandnodebycode : Levels<Level::L2016> {
    static constexpr Decl decl{
        "getdemandnodebycode",
        {in_str("sid"), in_str("scode"), out_real4("csm"), out_int("istat")}};
    static void adapter(char* sid, char* scode, float* csm, int* istat, int len_sid,
                        int len_scode) {
        *csm = 0.0f;
        *istat = 3;
        if (!gate_open(demand_detail::kCodeGate))
            return;
        if constexpr (kOlderInterface)
            *istat = cCSNodebyID(sid, scode, csm, len_sid, len_scode);
        else
            *istat = CSNodebyID(sid, scode, csm, len_sid, len_scode);
    }
};

// The older engine reports the pair count alone; from level 2017 a second integer comes with it.
struct getcodedemandinit : Levels<Level::L2016> {
    static constexpr Decl decl =
        kOlderInterface
            ? Decl{"getcodedemandinit", {in_str("sid"), out_int("nb")}}
            : Decl{"getcodedemandinit", {in_str("sid"), out_int("nb"), out_int("szcod")}};
    static void adapter_plain(char* sid, int* nb, int len_sid) {
        *nb = -1;
        if (gate_open(demand_detail::kCodeGate))
            cGetNbCsmPair(sid, nb, len_sid);
    }
    static void adapter_szcod(char* sid, int* nb, int* szcod, int len_sid) {
        *nb = -1;
        *szcod = 0;
        if (gate_open(demand_detail::kCodeGate))
            GetNbCsmPair(sid, nb, szcod, len_sid);
    }
    static constexpr auto adapter = [] {
        if constexpr (kOlderInterface)
            return &adapter_plain;
        else
            return &adapter_szcod;
    }();
};

struct nextcodedemand : Levels<Level::L2016> {
    static constexpr Decl decl{"nextcodedemand",
                               {out_str("scode", 18), out_real4("csm"), out_int("length")}};
    static void adapter(char* scode, float* csm, int* length, int) {
        *csm = 0.0f;
        *length = 0;
        if (!gate_open(demand_detail::kCodeGate))
            return;
        if constexpr (kOlderInterface)
            cGetNextCsmPair(scode, csm, length, 18);
        else
            GetNextCsmPair(scode, csm, length, 18);
    }
};

// The date comes back in 20 characters at the older levels, 26 from 2017. A length of 0 from
// the engine means there is no date: whatever it wrote is blanked.
struct refdate : Levels<Level::L2016> {
    static constexpr int width = kOlderInterface ? 20 : 26;
    static constexpr Decl decl{"refdate", {out_str("sdate", width), out_int("s_len")}};
    static void adapter(char* sdate, int* s_len, int) {
        std::memset(sdate, ' ', width);
        if (!gate_open(demand_detail::kDateGate))
            return;
        // cGetDateref's arguments differ between the engine generations and only this build's
        // form is declared: the other call would not compile.
#if PYKEL_ENGINE_GENERATION == 1
        *s_len = cGetDateref(sdate, width);
#else
        const int w = width; // the engine takes the width by address, ahead of the buffer
        *s_len = cGetDateref(&w, sdate);
#endif
        if (*s_len == 0)
            std::memset(sdate, ' ', width);
    }
};

struct savefile : Levels<Level::L2016> {
    static constexpr Decl decl{"savefile", {in_str("sfile"), in_str("sversion"), out_int("istat")}};
    static void adapter(char* sfile, char* sversion, int* istat, int len_sfile, int len_sversion) {
        *istat = 1;
        if (!gate_open(demand_detail::kSaveGate))
            return;
        if constexpr (kOlderInterface)
            *istat = cSaveFile(sfile, sversion, len_sfile, len_sversion);
        else
            *istat = fSaveFile(sfile, sversion, len_sfile, len_sversion);
    }
};

struct getcodescount : Levels<Level::L2016> {
    static constexpr Decl decl{"getcodescount", {in_logical("used_only"), out_int("nbc")}};
    static void adapter(int* used_only, int* nbc) { GetUsedCodes(used_only, nbc); }
};

struct nextcodecsmnodecount : Levels<Level::L2016> {
    static constexpr Decl decl{
        "nextcodecsmnodecount",
        {out_str("code", 18), out_real4("demand"), out_int("nodecount"), out_int("lncode")}};
    static void adapter(char* code, float* demand, int* nodecount, int* lncode, int) {
        GetNextCodeCSMNodeCount(code, demand, nodecount, lncode, 18);
    }
};

using demand_group = RoutineList<getdemandnodebycode, getcodedemandinit, nextcodedemand, refdate,
                                 savefile, getcodescount, nextcodecsmnodecount>;

} // namespace pykel::routines
