// Controls.
//
// Two enumerations whose cursor lives in the engine: control_init chooses a category,
// control_idx reads one of its controls and control_data the further data of that control;
// control_entity_init counts the control entities, control_entity_idx reads one of them, and
// control_entity_desc and control_entity_data read the description of one combination and
// the data of that entity. Indices pass unchanged. String widths are literals of the
// adapters: 48 for a control's two names, 18 for tranche and an entity's name, 80 for a
// combination's description.
#pragma once

#include "routine.hpp"

#if defined(_M_IX86) && !defined(__i386__) && defined(_MSC_VER)
#include <malloc.h>
#endif

namespace pykel::routines {

namespace controls_detail {
// The size of GetControl's arguments on 32-bit x86: ten addresses and two lengths.
constexpr unsigned kGetControlArgBytes = 12 * 4;
} // namespace controls_detail

// The adapter takes the count first and the category after it; the engine the other way
// round.
struct control_init : Levels<Level::L2022> {
    static constexpr Decl decl{"control_init", {out_int("nb_ctrl"), in_str("categorie")}};
    static void adapter(int* nb_ctrl, char* categorie, int len_categorie) {
        GetControl_Init(categorie, nb_ctrl, len_categorie);
    }
};

struct control_idx : Levels<Level::L2022> {
    static constexpr Decl decl{"control_idx",
                               {in_int("idx"), out_str("smaster", 48), out_int("mastype"),
                                out_str("sslave", 48), out_int("lnm"), out_int("lns"),
                                out_int("inistat"), out_real4("delai"), out_int("prio"),
                                out_int("nbstat")}};
    // Which side removes GetControl's arguments is not known: it is called as cdecl, and an
    // engine that removes them itself leaves the stack pointer 48 bytes above where the
    // compiler expects it. On 32-bit x86 this adapter therefore restores its own stack: a
    // function that calls alloca keeps a frame pointer and resets the stack pointer from it
    // on return, whatever the call did to it; nor is its call turned into a jump, which would
    // let the engine return straight to this adapter's caller with the stack pointer moved.
    // The block allocated (kept by the volatile) is as large as the arguments, so that even
    // when both sides remove them the stack pointer stays within this frame and nothing live
    // lies below it. On x86-64 the caller alone manages the stack and nothing is needed.
    static void adapter(int* idx, char* smaster, int* mastype, char* sslave, int* lnm, int* lns,
                        int* inistat, float* delai, int* prio, int* nbstat, int, int) {
#if defined(__i386__)
        void* volatile slack = __builtin_alloca(controls_detail::kGetControlArgBytes);
        (void)slack;
#elif defined(_M_IX86) && defined(_MSC_VER)
        void* volatile slack = _alloca(controls_detail::kGetControlArgBytes);
        (void)slack;
#endif
        GetControl(idx, smaster, mastype, sslave, lnm, lns, inistat, delai, prio, nbstat, 48, 48);
    }
};

struct control_data : Levels<Level::L2022> {
    static constexpr Decl decl{"control_data",
                               {in_int("len_stat"), out_str("tranche", 18), out_int("lnt"),
                                out_int("bactive"), out_int("nbstat"),
                                out_array("vstart", 'f', "len_stat"),
                                out_array("vstop", 'f', "len_stat")}};
    static void adapter(int* len_stat, char* tranche, int* lnt, int* bactive, int* nbstat,
                        float* vstart, float* vstop, int) {
        GetControl_Data(len_stat, tranche, lnt, bactive, nbstat, vstart, vstop, 18);
    }
};

struct control_entity_init : Levels<Level::L2022> {
    static constexpr Decl decl{"control_entity_init", {out_int("nb")}};
    static void adapter(int* nb) { GetControlEntity_Init(nb); }
};

struct control_entity_idx : Levels<Level::L2022> {
    static constexpr Decl decl{"control_entity_idx",
                               {in_int("idx"), out_str("ename", 18), out_int("lnm"),
                                out_int("nbapps"), out_int("nbpoms"), out_int("nbcomb")}};
    static void adapter(int* idx, char* ename, int* lnm, int* nbapps, int* nbpoms, int* nbcomb,
                        int) {
        GetControlEntity(idx, ename, lnm, nbapps, nbpoms, nbcomb, 18);
    }
};

struct control_entity_desc : Levels<Level::L2022> {
    static constexpr Decl decl{"control_entity_desc",
                               {in_int("numcomb"), out_str("dname", 80), out_int("lnd")}};
    static void adapter(int* numcomb, char* dname, int* lnd, int) {
        GetControlEntity_Desc(numcomb, dname, lnd, 80);
    }
};

// combis is column-major: element (i, j) lies at i + j * len_combs of the engine's buffer.
struct control_entity_data : Levels<Level::L2022> {
    static constexpr Decl decl{"control_entity_data",
                               {in_int("len_apps"), in_int("len_combs"), in_int("len_vals"),
                                out_array("kid_apps", 'i', "len_apps"),
                                out_array("combis", 'f', "len_combs", "len_vals")}};
    static void adapter(int* len_apps, int* len_combs, int* len_vals, int* kid_apps,
                        float* combis) {
        GetControlEntity_Data(len_apps, len_combs, len_vals, kid_apps, combis);
    }
};

using controls_group = RoutineList<control_init, control_idx, control_data, control_entity_init,
                                   control_entity_idx, control_entity_desc, control_entity_data>;

} // namespace pykel::routines
