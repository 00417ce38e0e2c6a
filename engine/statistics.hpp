// Result statistics: attributes of all elements of a type, their extremes and mean, quantiles
// and cumulated durations over the result time series.
//
// Every adapter makes one engine call; its only work is the order of the arguments.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

struct getall : Levels<Level::L2016> {
    static constexpr Decl decl{
        "getall",
        {in_int("typelt"), in_str("attr"), in_int("nbval"), out_array("vect", 'f', "nbval")}};
    static void adapter(int* typelt, char* attr, int* nbval, float* vect, int len_attr) {
        cGetAll(typelt, attr, nbval, vect, len_attr);
    }
};

// The engine takes the five arrays as tmin, vmin, tmax, vmax, vmoy; they are created in that
// order too, while the adapter receives them, and the caller gets them, as vmin, vmax, vmoy,
// tmin, tmax.
struct getallminmax : Levels<Level::L2016> {
    static constexpr Decl decl{"getallminmax",
                               {in_int("typelt"), in_str("attr"), in_int("nbval"),
                                out_array("vmin", 'f', "nbval"), out_array("vmax", 'f', "nbval"),
                                out_array("vmoy", 'f', "nbval"), out_array("tmin", 'f', "nbval"),
                                out_array("tmax", 'f', "nbval")},
                               {"typelt", "attr", "nbval", "tmin", "vmin", "tmax", "vmax", "vmoy"}};
    static void adapter(int* typelt, char* attr, int* nbval, float* vmin, float* vmax, float* vmoy,
                        float* tmin, float* tmax, int len_attr) {
        cGetAllMinMax(typelt, attr, nbval, tmin, vmin, tmax, vmax, vmoy, len_attr);
    }
};

// nqtl is settled and checked against qtl before lres is settled and checked against bufres.
struct stat_quantiles : Levels<Level::L2016b> {
    static constexpr Decl decl{"stat_quantiles",
                               {in_int("typres"), in_str("sattr"), in_array("qtl", 'f', "nqtl"),
                                in_array("bufres", 'i', "lres"),
                                out_array("tabres", 'f', "lres", "nqtl"),
                                opt_len("lres", "bufres", true), opt_len("nqtl", "qtl", true)},
                               {"typres", "sattr", "qtl", "bufres", "nqtl", "lres", "tabres"}};
    static void adapter(int* typres, char* sattr, float* qtl, int* bufres, float* tabres, int* lres,
                        int* nqtl, int len_sattr) {
        cQuantiles(typres, sattr, nqtl, qtl, lres, bufres, tabres, len_sattr);
    }
};

struct stat_squantiles : Levels<Level::L2016b> {
    static constexpr Decl decl{
        "stat_squantiles",
        {in_str("sel"), in_str("sattr"), in_int("lres"), in_array("qtl", 'f', "nqtl"),
         out_array("tabres", 'f', "lres", "nqtl"), opt_len("nqtl", "qtl", true)}};
    static void adapter(char* sel, char* sattr, int* lres, float* qtl, float* tabres, int* nqtl,
                        int len_sel, int len_sattr) {
        cSQuantiles(sel, sattr, nqtl, qtl, lres, tabres, len_sel, len_sattr);
    }
};

struct stat_duration : Levels<Level::L2016b> {
    static constexpr Decl decl{"stat_duration",
                               {in_int("typres"), in_str("sattr"), in_str("sop"), in_real4("seuil"),
                                in_array("bufres", 'i', "lres"), out_array("tabres", 'f', "lres"),
                                opt_len("lres", "bufres", true)}};
    static void adapter(int* typres, char* sattr, char* sop, float* seuil, int* bufres,
                        float* tabres, int* lres, int len_sattr, int len_sop) {
        cDuree_Cumulee(typres, sattr, sop, seuil, lres, bufres, tabres, len_sattr, len_sop);
    }
};

struct stat_sduration : Levels<Level::L2016b> {
    static constexpr Decl decl{"stat_sduration",
                               {in_str("sel"), in_str("sattr"), in_str("sop"), in_real4("seuil"),
                                in_int("lres"), out_array("tabres", 'f', "lres")}};
    static void adapter(char* sel, char* sattr, char* sop, float* seuil, int* lres, float* tabres,
                        int len_sel, int len_sattr, int len_sop) {
        cSDuree_Cumulee(sel, sattr, sop, seuil, lres, tabres, len_sel, len_sattr, len_sop);
    }
};

using statistics_group = RoutineList<getall, getallminmax, stat_quantiles, stat_squantiles,
                                     stat_duration, stat_sduration>;

} // namespace pykel::routines
