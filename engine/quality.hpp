// Water quality and element vectors.
//
// wqdatainit selects a node and wqdata fetches its water-quality data; linkattr_arrcount
// and tankattr_arrcount select an element's vector attribute and the _arr routines fetch
// it. The selection lives in the engine. Array capacities reach the engine by address; the
// engine writes at most that many values into each array of the call.
#pragma once

#include "routine.hpp"

namespace pykel::routines {

struct wqcompmaxcount : Levels<Level::L2018b> {
    static constexpr Decl decl{"wqcompmaxcount", {out_int("nval")}};
    static void adapter(int* nval) { *nval = GetNBMaxWQcomp(); }
};

struct wqdatainit : Levels<Level::L2020> {
    static constexpr Decl decl{"wqdatainit", {in_str("snode"), out_int("nvec")}};
    // A negative answer means no data: the count is 0 whatever the engine wrote into it.
    static void adapter(char* snode, int* nvec, int len_snode) {
        if (GetWQDataInit(snode, nvec, len_snode) < 0)
            *nvec = 0;
    }
};

struct wqdata : Levels<Level::L2020> {
    static constexpr Decl decl{"wqdata",
                               {in_int("nvecx"), out_int("iret"), out_int("nvec"),
                                out_array("tvec", 'f', "nvecx"), out_array("cvec", 'f', "nvecx"),
                                out_str("snode", 18), out_str("scode", 18), out_str("attr", 2),
                                out_int("lnod"), out_int("lcod")}};
    // The status is the entry point's result, not one of its arguments.
    static void adapter(int* nvecx, int* iret, int* nvec, float* tvec, float* cvec, char* snode,
                        char* scode, char* attr, int* lnod, int* lcod, int, int, int) {
        *iret = GetWQData(nvecx, nvec, tvec, cvec, snode, scode, attr, lnod, lcod, 18, 18, 2);
    }
};

struct linkattr_arrcount : Levels<Level::L2022> {
    static constexpr Decl decl{"linkattr_arrcount",
                               {in_str("sid"), in_str("sattr"), out_int("nbval")}};
    static void adapter(char* sid, char* sattr, int* nbval, int len_sid, int len_sattr) {
        LinkVectLenByID(sid, sattr, nbval, len_sid, len_sattr);
    }
};

// The engine takes the count ahead of the two arrays.
struct linkattr_arr : Levels<Level::L2022> {
    static constexpr Decl decl{"linkattr_arr",
                               {in_int("vec_size"), out_array("vx", 'f', "vec_size"),
                                out_array("vy", 'f', "vec_size"), out_int("nbval")}};
    static void adapter(int* vec_size, float* vx, float* vy, int* nbval) {
        LinkVectByID(vec_size, nbval, vx, vy);
    }
};

struct tankattr_arrcount : Levels<Level::L2022> {
    static constexpr Decl decl{"tankattr_arrcount",
                               {in_str("sid"), in_str("sattr"), out_int("nbval")}};
    static void adapter(char* sid, char* sattr, int* nbval, int len_sid, int len_sattr) {
        TankVectLenByID(sid, sattr, nbval, len_sid, len_sattr);
    }
};

struct tankattr_arr : Levels<Level::L2022> {
    static constexpr Decl decl{"tankattr_arr",
                               {in_int("vec_size"), out_array("vx", 'f', "vec_size"),
                                out_array("vy", 'f', "vec_size"), out_int("nbval")}};
    static void adapter(int* vec_size, float* vx, float* vy, int* nbval) {
        TankVectByID(vec_size, nbval, vx, vy);
    }
};

using quality_group = RoutineList<wqcompmaxcount, wqdatainit, wqdata, linkattr_arrcount,
                                  linkattr_arr, tankattr_arrcount, tankattr_arr>;

} // namespace pykel::routines
