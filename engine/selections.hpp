// Selections, link geometry and link end nodes.
#pragma once

#include "lookups.hpp"
#include "routine.hpp"

namespace pykel::routines {

struct getselectlen : Levels<Level::L2016> {
    // Gives the member count and element type of a named selection; the count is the capacity to
    // pass to getselect.
    static constexpr Decl decl{"getselectlen",
                               {in_str("sname"), out_int("nbelt"), out_int("typelt")}};
    static void adapter(char* sname, int* nbelt, int* typelt, int len_sname) {
        int status = 0;
        if constexpr (kOlderInterface)
            status = cSelectLen(sname, nbelt, typelt, len_sname);
        else
            status = SelectLen(sname, nbelt, typelt, len_sname);
        // A rejected selection has no members, whatever the engine wrote.
        if (status != 0)
            *nbelt = 0;
    }
};

// The engine fills selbuf with nbelt entries, the size of the array the wrapper builds from nbelt.
struct getselect : Levels<Level::L2016> {
    static constexpr Decl decl{"getselect", {in_int("nbelt"), out_array("selbuf", 'i', "nbelt")}};
    static void adapter(int* nbelt, int* selbuf) {
        if constexpr (kOlderInterface)
            cSelection(nbelt, selbuf);
        else
            Selection(nbelt, selbuf);
    }
};

struct branchxylen : Levels<Level::L2016> {
    static constexpr Decl decl{"branchxylen", {in_str("sid"), out_int("nbval")}};
    // A link with 3 bends gives nbval 5: the 3 bend points plus its two end nodes.
    static void adapter(char* sid, int* nbval, int len_sid) {
        // An unknown link leaves nbval unwritten; the count is never fetched for an index of 0 or
        // less.
        int index = element_index(kLinkType, sid, len_sid); // 0 or less: no such link
        if (index <= 0)
            return;
        // The bends between the two end nodes, a 16-bit count; the polyline adds both ends.
        *nbval = low16(GetNbCoudes(&index)) + 2;
    }
};

namespace selections_detail {
// The slots of branchxyzv and branchxyzdv.
constexpr Decl polyline_decl(const char* name) {
    // Coordinates x and y come as doubles, z and the attribute values as floats; nbval sizes all
    // four arrays.
    return Decl{name,
                {in_str("sid"), in_str("attr"), in_int("nbval"), out_array("xb", 'd', "nbval"),
                 out_array("yb", 'd', "nbval"), out_array("zb", 'f', "nbval"),
                 out_array("vb", 'f', "nbval"), out_int("nbpts")}};
}
} // namespace selections_detail

struct branchxyzv : Levels<Level::L2016> {
    static constexpr Decl decl = selections_detail::polyline_decl("branchxyzv");
    static void adapter(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb,
                        float* vb, int* nbpts, int len_sid, int len_attr) {
        // nbpts is the entry point's result, the count of points it reports, not an argument it
        // writes.
        if constexpr (kOlderInterface)
            *nbpts = cBranchXYZV(sid, attr, nbval, xb, yb, zb, vb, len_sid, len_attr);
        else
            *nbpts = LinkXYZV(sid, attr, nbval, xb, yb, zb, vb, len_sid, len_attr);
    }
};

// Offered from L2018; iret is the entry point's result.
struct bbox : Levels<Level::L2018> {
    static constexpr Decl decl{"bbox",
                               {in_str("sid"), out_real8("xmin"), out_real8("xmax"),
                                out_real8("ymin"), out_real8("ymax"), out_int("iret")}};
    static void adapter(char* sid, double* xmin, double* xmax, double* ymin, double* ymax,
                        int* iret, int len_sid) {
        *iret = LinkBBox(sid, xmin, xmax, ymin, ymax, len_sid);
    }
};

// Offered from L2016a, one level later than branchxyzv, with the same slots.
struct branchxyzdv : Levels<Level::L2016a> {
    static constexpr Decl decl = selections_detail::polyline_decl("branchxyzdv");
    static void adapter(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb,
                        float* vb, int* nbpts, int len_sid, int len_attr) {
        if constexpr (kOlderInterface)
            *nbpts = cBranchXYZDV(sid, attr, nbval, xb, yb, zb, vb, len_sid, len_attr);
        else
            *nbpts = LinkXYZDV(sid, attr, nbval, xb, yb, zb, vb, len_sid, len_attr);
    }
};

struct extrnodes : Levels<Level::L2016> {
    // The link is given by its index iarc, not its identifier; ni and nf receive the link's two
    // end nodes.
    static constexpr Decl decl{"extrnodes", {in_int("iarc"), out_int("ni"), out_int("nf")}};
    static void adapter(int* iarc, int* ni, int* nf) {
        if constexpr (kOlderInterface)
            cGetBranchNodes(iarc, ni, nf);
        else
            cGetLinkNodes(iarc, ni, nf);
    }
};

using selections_group =
    RoutineList<getselectlen, getselect, branchxylen, branchxyzv, bbox, branchxyzdv, extrnodes>;

} // namespace pykel::routines
