// Tables and unstable elements.
//
// Count-then-next walks: a count routine sets the engine's cursor, each next routine
// returns the entry under it and advances it. The cursor lives in the engine; the module
// keeps no state. The item buffers are 18 characters wide, passed as a literal.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

struct hstepcount : Levels<Level::L2016> {
    static constexpr Decl decl{"hstepcount", {out_int("nbhs")}};
    static void adapter(int* nbhs) { *nbhs = GetNbTimeSteps(); }
};

struct tablecount : Levels<Level::L2016> {
    static constexpr Decl decl{"tablecount", {in_str("table"), in_int("ityp"), out_int("nbc")}};
    static void adapter(char* table, int* ityp, int* nbc, int len_table) {
        GetNbTableEntry(table, ityp, nbc, len_table);
    }
};

struct nexttableentry : Levels<Level::L2016> {
    static constexpr Decl decl{"nexttableentry",
                               {out_str("item", 18), out_int("ncount"), out_int("lnitem")}};
    static void adapter(char* item, int* ncount, int* lnitem, int) {
        GetNextTableEntry(item, ncount, lnitem, 18);
    }
};

struct tablevalcount : Levels<Level::L2022> {
    static constexpr Decl decl{"tablevalcount",
                               {in_str("table"), out_int("nbc"), out_int("nbval")}};
    static void adapter(char* table, int* nbc, int* nbval, int len_table) {
        GetNbTableValues(table, nbc, nbval, len_table);
    }
};

struct nexttablevalentry : Levels<Level::L2022> {
    static constexpr Decl decl{"nexttablevalentry",
                               {in_int("len_values"), out_str("item", 18), out_int("ncount"),
                                out_int("lnitem"), out_array("values", 'f', "len_values")}};
    // len_values is the capacity of values; the engine writes at most that many.
    static void adapter(int* len_values, char* item, int* ncount, int* lnitem, float* values, int) {
        GetNextTableValues(len_values, item, ncount, lnitem, values, 18);
    }
};

struct unstablecount : Levels<Level::L2016> {
    static constexpr Decl decl{"unstablecount", {out_int("nbelt")}};
    static void adapter(int* nbelt) { GetNbSimErrDevice(nbelt); }
};

struct nextunstableentry : Levels<Level::L2016> {
    static constexpr Decl decl{"nextunstableentry",
                               {out_str("item", 18), out_int("typelt"), out_int("lnitem")}};
    static void adapter(char* item, int* typelt, int* lnitem, int) {
        GetNextSimErrDevice(item, typelt, lnitem, 18);
    }
};

using tables_group = RoutineList<hstepcount, tablecount, nexttableentry, tablevalcount,
                                 nexttablevalentry, unstablecount, nextunstableentry>;

} // namespace pykel::routines
