// Stand-in entry points: model edits.
//
// The edits are recorded and acknowledged; the demonstration network itself does not change.
// Element and attribute indices are resolved by the element and opening entry points.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <cstdint>
#include <string_view>

using standin::Call;
using standin::demo::trimmed;

namespace {

namespace demo = standin::demo;

int shl_call(const char* entry, char* sid, char* shlid, int* shl, int len_sid, int len_shlid) {
    Call c(entry);
    c.str(sid, len_sid).str(shlid, len_shlid).i32(shl).len(len_sid).len(len_shlid);
    return c.ret_int(0);
}

// 0 when the index names an element of the type and the attribute index is valid, else 1.
int set_attr(const char* entry, int typelt, int* index, std::int16_t* attr, float* val) {
    Call c(entry);
    c.i32(index).i16(attr).f32(val);
    if (c.scripted())
        return c.answer();
    return *index >= 1 && *index <= demo::count(typelt) && *attr > 0 ? 0 : 1;
}

} // namespace

int cSetDensity(int* nbval, float* tval, float* dval) {
    Call c(__func__);
    const long long n = *nbval > 0 ? *nbval : 0;
    c.i32(nbval).in_f32(tval, n).in_f32(dval, n);
    if (c.scripted())
        return c.answer();
    return n > 0 ? 0 : 1; // an empty table is refused
}

int cSHLTableEntry(char* shlid, float* shl, char* comment, int* istat, int len_shlid,
                   int len_comment) {
    Call c(__func__);
    c.str(shlid, len_shlid).in_f32(shl, 2).str(comment, len_comment).i32(istat);
    c.len(len_shlid).len(len_comment);
    if (c.scripted())
        return c.answer();
    *istat = trimmed(shlid, len_shlid).empty() ? 1 : 0; // an entry needs an identifier
    return *istat;
}

int cAddSHL(char* sid, char* shlid, int* shl, int len_sid, int len_shlid) {
    return shl_call(__func__, sid, shlid, shl, len_sid, len_shlid);
}

int cModSHL(char* sid, char* shlid, int* shl, int len_sid, int len_shlid) {
    return shl_call(__func__, sid, shlid, shl, len_sid, len_shlid);
}

int cClearSHL(char* sid, char* shlid, int len_sid, int len_shlid) {
    Call c(__func__);
    c.str(sid, len_sid).str(shlid, len_shlid).len(len_sid).len(len_shlid);
    return c.ret_int(0);
}

int SetBranchAttr(int* index, std::int16_t* attr, float* val) {
    return set_attr(__func__, pykel::kLinkType, index, attr, val);
}

int SetNodeAttr(int* index, std::int16_t* attr, float* val) {
    return set_attr(__func__, pykel::kNodeType, index, attr, val);
}
