// Result blocks and pressure-dependent demand.
#pragma once

#include "routine.hpp"
#include "wrapping.hpp"

namespace pykel::routines {

// A script counts blocks from 0, the engine from 1.
struct hresults_block : Levels<Level::L2025> {
    // Offered only from L2025, like every routine in this group.
    static constexpr Decl decl{"hresults_block",
                               {in_int("kbin"), in_logical("bincidents"), out_int("ierr")}};
    static void adapter(int* kbin, int* bincidents, int* ierr) {
        // A script's kbin of 0 reaches the engine as 1; the local copy leaves the caller's 0-based
        // value unchanged.
        int k = plus_one_wrapping(*kbin);
        Get_HResults_AtPos(&k, bincidents, ierr);
    }
};

struct hresults_block_xtra : Levels<Level::L2025> {
    static constexpr Decl decl{"hresults_block_xtra",
                               {out_int("user_time_step"), out_real4("time_stamp")}};
    static void adapter(int* user_time_step, float* time_stamp) {
        Get_HResults_AtPos_Extra(user_time_step, time_stamp);
    }
};

// The engine takes the law's name third, after the state and law codes.
struct demand_pressure : Levels<Level::L2025> {
    static constexpr Decl decl{"demand_pressure",
                               {out_int("etat"), out_int("law"), out_real4("exponent"),
                                out_real4("p0"), out_real4("p1"), out_int("fabove"),
                                out_int("fdepth"), out_str("slaw", 16)}};
    static void adapter(int* etat, int* law, float* exponent, float* p0, float* p1, int* fabove,
                        int* fdepth, char* slaw, int) {
        // The engine is always told 16 as the name's length, matching the slot, whatever length
        // comes with slaw.
        Get_CSM_Pres(etat, law, slaw, exponent, p0, p1, fabove, fdepth, 16);
    }
};

struct code_pressure : Levels<Level::L2025> {
    static constexpr Decl decl{"code_pressure", {in_str("code", 18), out_int("status")}};
    // The code is read with the fixed length 18 of its slot; the length handed in is ignored.
    static void adapter(char* code, int* status, int) { Get_Code_CSMP_Status(code, status, 18); }
};

using results_group =
    RoutineList<hresults_block, hresults_block_xtra, demand_pressure, code_pressure>;

} // namespace pykel::routines
