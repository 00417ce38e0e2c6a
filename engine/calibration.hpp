// Calibration indicator, system variables, units and the results of the calibration module.
#pragma once

#include "routine.hpp"
#include "wrapping.hpp"

namespace pykel::routines {

struct defcalind : Levels<Level::L2016> {
    static constexpr Decl decl{"defcalind",
                               {in_real4("seuilb"), in_real4("seuiln"), in_real4("seuilr")}};
    static void adapter(float* seuilb, float* seuiln, float* seuilr) {
        cSetIndCal(seuilb, seuiln, seuilr);
    }
};

// From level 2022 the engine takes the rank of the indicator; an omitted rank passes 0.
struct getcalind : Levels<Level::L2016> {
    // The declaration is picked at compile time from kLevel, and the adapter below must take its
    // arguments in the same order. At level 2022 or later the optional rank sits between sid and
    // the two outputs, and sid's length comes last.
    static constexpr Decl decl =
        kLevel >= Level::L2022
            ? Decl{"getcalind",
                   {in_int("typelt"), in_str("sid"), optional(in_int("rank_bn")), out_real4("val"),
                    out_int("ival")}}
            : Decl{"getcalind",
                   {in_int("typelt"), in_str("sid"), out_real4("val"), out_int("ival")}};
    // GetIndCal's arguments change at level 2022 and only this build's form is declared: the
    // other adapter would not compile.
#if PYKEL_GETINDCAL_WITH_RANK
    static void adapter(int* typelt, char* sid, int* rank_bn, float* val, int* ival, int len_sid) {
        // The rank's address goes to the engine as received, next to the indicator type and the
        // identifier.
        GetIndCal(typelt, sid, rank_bn, val, ival, len_sid);
    }
#else
    static void adapter(int* typelt, char* sid, float* val, int* ival, int len_sid) {
        // Levels up to 2016b reach cGetIndCal, and later levels before 2022 reach the rankless
        // GetIndCal. Both take the same five arguments.
        if constexpr (kOlderInterface)
            cGetIndCal(typelt, sid, val, ival, len_sid);
        else
            GetIndCal(typelt, sid, val, ival, len_sid);
    }
#endif
};

// The value comes back in 256 characters from level 2021, 48 before.
struct getvar : Levels<Level::L2016> {
    // One constant sizes both the declared output buffer and the length handed to the engine, so
    // the two cannot disagree. For example, level 2021 gives 256 for both.
    static constexpr int width = kLevel >= Level::L2021 ? 256 : 48;
    static constexpr Decl decl{"getvar",
                               {in_str("varname"), out_str("sval", width), out_int("len_val")}};
    // The trailing unnamed int is sval's length. It is ignored, and width is passed instead.
    static void adapter(char* varname, char* sval, int* len_val, int len_varname, int) {
        if constexpr (kOlderInterface)
            cGetSysVar(varname, sval, len_val, len_varname, width);
        else
            sGetSysVar(varname, sval, len_val, len_varname, width);
    }
};

struct getunit : Levels<Level::L2016> {
    static constexpr Decl decl{"getunit",
                               {in_str("attr"), out_str("att_name", 48), out_int("len_name")}};
    // The literal 48 appears both in the declaration and in this call, so change both together.
    static void adapter(char* attr, char* att_name, int* len_name, int len_attr, int) {
        if constexpr (kOlderInterface)
            cGetUnitName(attr, att_name, len_name, len_attr, 48);
        else
            GetUnitName(attr, att_name, len_name, len_attr, 48);
    }
};

struct getunitval : Levels<Level::L2017b> {
    static constexpr Decl decl{"getunitval", {in_str("attr"), out_real4("coef")}};
    // GetUnitCoef returns the coefficient rather than writing through a pointer, so the adapter
    // stores the result in coef itself.
    static void adapter(char* attr, float* coef, int len_attr) {
        *coef = GetUnitCoef(attr, len_attr);
    }
};

struct rdl_summary : Levels<Level::L2016> {
    static constexpr Decl decl{"rdl_summary",
                               {out_int("iter"), out_int("iter100"), out_real4("fobjmin"),
                                out_real4("fobj100"), out_real4("fobj0"), out_real4("flambda")}};
    static void adapter(int* iter, int* iter100, float* fobjmin, float* fobj100, float* fobj0,
                        float* flambda) {
        Rendalo_Summary(iter, iter100, fobjmin, fobj100, fobj0, flambda);
    }
};

struct rdl_var_type_count : Levels<Level::L2022> {
    static constexpr Decl decl{"rdl_var_type_count", {in_str("stype", 2), out_int("vcount")}};
    // The declaration fixes stype at two characters, so the engine receives the literal 2 and the
    // passed length is unused.
    static void adapter(char* stype, int* vcount, int) {
        *vcount = Rendalo_Var_Type_Count(stype, 2);
    }
};

// Python counts positions from 0, the engine from 1.
struct rdl_variable : Levels<Level::L2022> {
    static constexpr Decl decl{"rdl_variable",
                               {in_str("vtype", 2), in_int("vpos"), out_int("num"),
                                out_real4("vval"), out_real4("delta")}};
    static void adapter(char* vtype, int* vpos, int* num, float* vval, float* delta, int) {
        // The result goes into a local copy so the caller's vpos is never written. For example,
        // vpos 0 reaches the engine as 1.
        int k = plus_one_wrapping(*vpos);
        Rendalo_Variable(vtype, &k, num, vval, delta, 2);
    }
};

using calibration_group = RoutineList<defcalind, getcalind, getvar, getunit, getunitval,
                                      rdl_summary, rdl_var_type_count, rdl_variable>;

} // namespace pykel::routines
