// Element counts, identifiers, attributes and element queries.
#pragma once

#include "lookups.hpp"
#include "routine.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace pykel::routines {

namespace elements_detail {
// Reads an attribute of element `num` through the 16-bit attribute index that the engine
// gives for the keyword `sattr`; an index of 0 or less (the 16-bit value taken with its
// sign) leaves `val` at its start value and asks nothing more of the engine.
template <typename Read>
void by_number(int* num, char* sattr, float* val, int len_sattr, Read read) {
    // attribute_index gives the index already as std::int16_t, the type the engine's attribute
    // getters take by address, so the read below can point straight at this local.
    std::int16_t index = attribute_index(sattr, len_sattr);
    if (index <= 0)
        return;
    // The getter receives the address of this local copy of the index, so nothing it writes there
    // reaches the caller; each lambda passed in drops the getter's own result.
    read(num, &index, val);
}

// The length of `text` without its trailing blanks (only the blank counts, not NUL).
inline int significant_length(const char* text, int width) {
    // Scans back from the last of the `width` characters. For "N12" padded with fifteen blanks to
    // width 18 it returns 3, for 18 blanks it returns 0, and a width of 0 returns 0 without
    // reading `text`.
    int n = width;
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return n;
}
} // namespace elements_detail

// kOlderInterface is a compile-time constant of the build level, so each build of this adapter
// calls one entry point: the caller-cleans form up to 2016b, the callee-cleans form after.
struct nbobjects : Levels<Level::L2016> {
    static constexpr Decl decl{"nbobjects", {in_int("typelt"), out_int("nbelt")}};
    static void adapter(int* typelt, int* nbelt) {
        if constexpr (kOlderInterface)
            *nbelt = cGetNbObjects(typelt);
        else
            *nbelt = GetNbObjects(typelt);
    }
};

struct geteltindex : Levels<Level::L2016> {
    static constexpr Decl decl{"geteltindex", {in_int("typelt"), in_str("sid"), out_int("num")}};
    static void adapter(int* typelt, char* sid, int* num, int len_sid) {
        // The engine writes the index through num. The entry point's return value is not passed
        // on, so the caller sees only what the engine left in num.
        GetElementIndex(typelt, sid, num, len_sid);
    }
};

struct nodeattr : Levels<Level::L2016> {
    static constexpr Decl decl{"nodeattr", {in_str("sid"), in_str("sattr"), out_real4("val")}};
    // The value comes back as the float result of the by-identifier entry point; the two lengths
    // go last, in the order sid then sattr.
    static void adapter(char* sid, char* sattr, float* val, int len_sid, int len_sattr) {
        if constexpr (kOlderInterface)
            *val = cNodeValbyID(sid, sattr, len_sid, len_sattr);
        else
            *val = NodeValbyID(sid, sattr, len_sid, len_sattr);
    }
};

struct nnodeattr : Levels<Level::L2016> {
    // The older levels name the result val.
    static constexpr Decl decl{
        "nnodeattr", {in_int("num"), in_str("sattr"), out_real4(kOlderInterface ? "val" : "rval")}};
    // Only the declared output name depends on the level; the parameter stays rval. The value
    // reaches it through by_number, which skips the engine on a non-positive attribute index.
    static void adapter(int* num, char* sattr, float* rval, int len_sattr) {
        elements_detail::by_number(num, sattr, rval, len_sattr,
                                   [](int* n, std::int16_t* k, float* v) { GetNodeAttr(n, k, v); });
    }
};

struct nodexyz : Levels<Level::L2016> {
    static constexpr Decl decl{
        "nodexyz",
        {in_str("sid"), out_real8("x"), out_real8("y"), out_real4("z"), out_real4("dz")}};
    // x and y are double and z and dz float, matching the real8 and real4 outputs of the
    // declaration; the entry point's return value is ignored.
    static void adapter(char* sid, double* x, double* y, float* z, float* dz, int len_sid) {
        if constexpr (kOlderInterface)
            cNodePosbyID(sid, x, y, z, dz, len_sid);
        else
            NodePosbyID(sid, x, y, z, dz, len_sid);
    }
};

struct branchattr : Levels<Level::L2016> {
    static constexpr Decl decl{"branchattr", {in_str("sid"), in_str("sattr"), out_real4("val")}};
    static void adapter(char* sid, char* sattr, float* val, int len_sid, int len_sattr) {
        // Older levels read links through the branch-named entry point, which takes the same
        // arguments.
        if constexpr (kOlderInterface)
            *val = cBranchValbyID(sid, sattr, len_sid, len_sattr);
        else
            *val = LinkValbyID(sid, sattr, len_sid, len_sattr);
    }
};

struct nlinkattr : Levels<Level::L2016> {
    static constexpr Decl decl{"nlinkattr", {in_int("num"), in_str("sattr"), out_real4("val")}};
    static void adapter(int* num, char* sattr, float* val, int len_sattr) {
        // Same path as nnodeattr, through GetLinkAttr: on a non-positive attribute index val keeps
        // whatever the caller put in it.
        elements_detail::by_number(num, sattr, val, len_sattr,
                                   [](int* n, std::int16_t* k, float* v) { GetLinkAttr(n, k, v); });
    }
};

struct nodemeanattr : Levels<Level::L2016> {
    static constexpr Decl decl{"nodemeanattr", {in_str("sid"), in_str("sattr"), out_real4("val")}};
    static void adapter(char* sid, char* sattr, float* val, int len_sid, int len_sattr) {
        if constexpr (kOlderInterface)
            *val = cMeanValbyID(sid, sattr, len_sid, len_sattr);
        else
            *val = MeanValbyID(sid, sattr, len_sid, len_sattr);
    }
};

struct rsvattr : Levels<Level::L2016> {
    static constexpr Decl decl{"rsvattr", {in_str("sid"), in_str("sattr"), out_real4("val")}};
    static void adapter(char* sid, char* sattr, float* val, int len_sid, int len_sattr) {
        if constexpr (kOlderInterface)
            *val = cRsvValbyID(sid, sattr, len_sid, len_sattr);
        else
            *val = TankValbyID(sid, sattr, len_sid, len_sattr);
    }
};

struct ntankattr : Levels<Level::L2016> {
    static constexpr Decl decl{"ntankattr", {in_int("num"), in_str("sattr"), out_real4("val")}};
    static void adapter(int* num, char* sattr, float* val, int len_sattr) {
        // GetTankAttr also returns the value as its result; the written one counts.
        elements_detail::by_number(num, sattr, val, len_sattr,
                                   [](int* n, std::int16_t* k, float* v) { GetTankAttr(n, k, v); });
    }
};

struct getid : Levels<Level::L2016> {
    static constexpr Decl decl{
        "getid", {in_int("typelt"), in_int("num"), out_str("sid", 48), out_int("id_len")}};
    // The trailing unnamed parameter is the caller's length of sid. It is ignored and the declared
    // width 48 is passed instead, so the engine may write up to 48 characters.
    static void adapter(int* typelt, int* num, char* sid, int* id_len, int) {
        if constexpr (kOlderInterface)
            *id_len = cGetIdElem(typelt, num, sid, 48);
        else
            *id_len = GetIdElem(typelt, num, sid, 48);
        // No such element: whatever the engine left in the buffer is not an identifier.
        if (*id_len == 0)
            std::memset(sid, ' ', 48);
    }
};

struct strattr : Levels<Level::L2016> {
    static constexpr Decl decl{
        "strattr",
        {in_int("typelt"), in_str("sid"), in_str("sattr"), out_str("str", 48), out_int("length")}};
    // As in getid, the trailing length of str is ignored and the declared width 48 is passed;
    // length is whatever the engine returns.
    static void adapter(int* typelt, char* sid, char* sattr, char* str, int* length, int len_sid,
                        int len_sattr, int) {
        if constexpr (kOlderInterface)
            *length = cStrAttrbyID(typelt, sid, sattr, str, len_sid, len_sattr, 48);
        else
            *length = StrAttrbyID(typelt, sid, sattr, str, len_sid, len_sattr, 48);
    }
};

struct nstrattr : Levels<Level::L2016> {
    static constexpr Decl decl{
        "nstrattr",
        {in_int("typelt"), in_int("num"), in_str("sattr"), out_str("str", 48), out_int("length")}};
    // There is no older variant here: each build calls StrAttrbyNum.
    static void adapter(int* typelt, int* num, char* sattr, char* str, int* length, int len_sattr,
                        int) {
        *length = StrAttrbyNum(typelt, num, sattr, str, len_sattr, 48);
    }
};

struct symmetric_node : Levels<Level::L2016a> {
    static constexpr Decl decl{"symmetric_node",
                               {in_str("sid"), out_str("sids", 18), out_int("lnid")}};
    static void adapter(char* sid, char* sids, int* lnid, int len_sid, int) {
        // The entry point's return value is dropped. lnid is computed from the 18-character buffer
        // by trimming trailing blanks: "N7" followed by 16 blanks gives 2, and an all-blank buffer
        // gives 0.
        GetSymmetricNodeID(sid, sids, len_sid, 18);
        *lnid = elements_detail::significant_length(sids, 18);
    }
};

struct distlink : Levels<Level::L2016a> {
    static constexpr Decl decl{"distlink",
                               {in_str("sid"), in_real8("xp"), in_real8("yp"), out_real8("d"),
                                out_real8("s1"), out_real8("s2")}};
    static void adapter(char* sid, double* xp, double* yp, double* d, double* s1, double* s2,
                        int len_sid) {
        int flag = 0; // an engine that leaves the flag unset reports no failure
        GetDistLink(sid, xp, yp, d, s1, s2, &flag, len_sid);
        // A nonzero flag sets all three outputs to -1.0, so a caller can test d < 0 instead of
        // reading a status. With flag 0 the engine's values pass through unchanged.
        if (flag != 0) {
            *d = -1.0;
            *s1 = -1.0;
            *s2 = -1.0;
        }
    }
};

struct shearstr : Levels<Level::L2017> {
    static constexpr Decl decl{"shearstr",
                               {in_str("sid"), in_real4("v"), out_real4("s"), out_real4("ds")}};
    // The entry point takes no length: the identifier ends at the NUL behind the buffer's
    // characters.
    static void adapter(char* sid, float* v, float* s, float* ds, int) {
        // A negative v is passed as its magnitude, so -0.8 becomes 0.8. Working on a copy leaves
        // the caller's v unchanged.
        float speed = std::fabs(*v);
        cShearStr(sid, &speed, s, ds);
    }
};

using elements_group = RoutineList<nbobjects, geteltindex, nodeattr, nnodeattr, nodexyz, branchattr,
                                   nlinkattr, nodemeanattr, rsvattr, ntankattr, getid, strattr,
                                   nstrattr, symmetric_node, distlink, shearstr>;

} // namespace pykel::routines
