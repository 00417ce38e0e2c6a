// Model edits: the density table, SHL entries and assignments, and one attribute of a link or
// a node given by identifier and attribute keyword.
#pragma once

#include "lookups.hpp"
#include "routine.hpp"

#include <cstdint>

namespace pykel::routines {

namespace edits_detail {
constexpr int kDensityGate = 20150527; // also the date of the SHL assignments
constexpr int kShlEntryGate = 20150610;
} // namespace edits_detail

// nbval is settled and checked against tval before dval, whose length is fixed to nbval, is
// converted. The status is 1 until an engine recent enough answers.
struct setdensity : Levels<Level::L2016> {
    static constexpr Decl decl{"setdensity",
                               {opt_len("nbval", "tval", true), in_array("tval", 'f', "nbval"),
                                in_array("dval", 'f', "nbval"), out_int("istat")},
                               {"tval", "nbval", "dval"}};
    static void adapter(int* nbval, float* tval, float* dval, int* istat) {
        *istat = 1;
        if (gate_open(edits_detail::kDensityGate))
            *istat = cSetDensity(nbval, tval, dval);
    }
};

// The two values are converted after the comment. Below the gate the status stays 0.
struct addshlentry : Levels<Level::L2016> {
    static constexpr Decl decl{
        "addshlentry",
        {in_str("shlid"), in_array("shl", 'f', 2), in_str("comment"), out_int("istat")},
        {"shlid", "comment", "shl"}};
    static void adapter(char* shlid, float* shl, char* comment, int* istat, int len_shlid,
                        int len_comment) {
        if (gate_open(edits_detail::kShlEntryGate))
            cSHLTableEntry(shlid, shl, comment, istat, len_shlid, len_comment);
    }
};

struct addsingleshl : Levels<Level::L2016> {
    static constexpr Decl decl{"addsingleshl", {in_str("sid"), in_str("shlid"), in_int("shl")}};
    static void adapter(char* sid, char* shlid, int* shl, int len_sid, int len_shlid) {
        if (gate_open(edits_detail::kDensityGate))
            cAddSHL(sid, shlid, shl, len_sid, len_shlid);
    }
};

struct updatesingleshl : Levels<Level::L2016> {
    static constexpr Decl decl{"updatesingleshl", {in_str("sid"), in_str("shlid"), in_int("shl")}};
    static void adapter(char* sid, char* shlid, int* shl, int len_sid, int len_shlid) {
        if (gate_open(edits_detail::kDensityGate))
            cModSHL(sid, shlid, shl, len_sid, len_shlid);
    }
};

struct removeshl : Levels<Level::L2016> {
    static constexpr Decl decl{"removeshl", {in_str("sid"), in_str("shlid")}};
    static void adapter(char* sid, char* shlid, int len_sid, int len_shlid) {
        if (gate_open(edits_detail::kDensityGate))
            cClearSHL(sid, shlid, len_sid, len_shlid);
    }
};

// Neither index is tested: an identifier or keyword the engine does not know reaches the
// setter with the index the engine produced, and the setter's status is returned.
struct setbranchattrbyid : Levels<Level::L2016> {
    static constexpr Decl decl{"setbranchattrbyid",
                               {in_str("sid"), in_str("sattr"), in_real4("val"), out_int("istat")}};
    static void adapter(char* sid, char* sattr, float* val, int* istat, int len_sid,
                        int len_sattr) {
        int num = element_index(kLinkType, sid, len_sid);
        std::int16_t attr = attribute_index(sattr, len_sattr);
        *istat = SetBranchAttr(&num, &attr, val);
    }
};

// The identifier is resolved among the nodes, since the setter takes a node index.
struct setnodeattrbyid : Levels<Level::L2020> {
    static constexpr Decl decl{"setnodeattrbyid",
                               {in_str("sid"), in_str("sattr"), in_real4("val"), out_int("istat")}};
    static void adapter(char* sid, char* sattr, float* val, int* istat, int len_sid,
                        int len_sattr) {
        int num = element_index(kNodeType, sid, len_sid);
        std::int16_t attr = attribute_index(sattr, len_sattr);
        *istat = SetNodeAttr(&num, &attr, val);
    }
};

using edits_group = RoutineList<setdensity, addshlentry, addsingleshl, updatesingleshl, removeshl,
                                setbranchattrbyid, setnodeattrbyid>;

} // namespace pykel::routines
