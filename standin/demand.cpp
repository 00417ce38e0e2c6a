// Stand-in entry points: demand codes, reference date and saving.
//
// The demonstration network's demands come under three codes: DOM at N2, N3 and N4, IND at N2
// and N4, and LEAK, which no node uses. Two walks keep a cursor: the (code, demand) pairs of
// one node and the codes of the whole model; standin_reset() rewinds both.
#include "../engine/entry_points.hpp"
#include "caller.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <cstdint>
#include <string_view>

using standin::Call;
using standin::demo::trimmed;

namespace {

namespace demo = standin::demo;

struct Pair {
    int node; // 1-based
    const char* code;
    float csm;
};
constexpr Pair kPairs[] = {
    {2, "DOM", 1.0f}, {2, "IND", 0.5f}, {3, "DOM", 2.0f}, {4, "DOM", 0.5f}, {4, "IND", 0.25f},
};
constexpr const char* kCodes[] = {"DOM", "IND", "LEAK"};
constexpr int kNbCodes = 3;

// The walk of one node's pairs: the node and the next pair to consider. The walk of the
// model's codes: whether only used codes count, and the next code. Under the WalkLock.
int g_pair_node = 0;
int g_pair_next = 0;
bool g_used_only = false;
int g_code_next = 0;
standin::OnReset reset_walks([] {
    g_pair_node = 0;
    g_pair_next = 0;
    g_used_only = false;
    g_code_next = 0;
});

// Demand and number of nodes of a code.
void code_totals(std::string_view code, float& demand, int& nodes) {
    demand = 0.0f;
    nodes = 0;
    for (const Pair& p : kPairs) {
        if (code == p.code) {
            demand += p.csm;
            ++nodes;
        }
    }
}

// 0 found, 1 unknown node, 2 the node has no demand under the code.
int node_demand(std::string_view sid, std::string_view code, float* csm) {
    const int node = demo::number(pykel::kNodeType, sid);
    if (node == 0)
        return 1;
    for (const Pair& p : kPairs) {
        if (p.node == node && code == p.code) {
            *csm = p.csm;
            return 0;
        }
    }
    return 2;
}

int node_demand_call(const char* entry, char* sid, char* scode, float* csm, int len_sid,
                     int len_scode) {
    Call c(entry);
    c.str(sid, len_sid).str(scode, len_scode).f32(csm).len(len_sid).len(len_scode);
    if (c.scripted())
        return c.answer();
    return node_demand(trimmed(sid, len_sid), trimmed(scode, len_scode), csm);
}

// Starts the walk of a node's pairs; returns their number and the length of the longest code.
int start_pairs(const char* sid, int len_sid, int& longest) {
    const int node = demo::number(pykel::kNodeType, sid, len_sid);
    {
        const standin::WalkLock hold;
        g_pair_node = node;
        g_pair_next = 0;
    }
    int nb = 0;
    longest = 0;
    for (const Pair& p : kPairs) {
        if (p.node == node) {
            ++nb;
            const int n = static_cast<int>(std::string_view(p.code).size());
            longest = n > longest ? n : longest;
        }
    }
    return nb;
}

// Starts the walk of a node's pairs, scripted or not, and reports their number and, in the
// form `with_length`, the length of the longest code.
int pair_count(const char* entry, bool with_length, char* sid, int* nb, int* szcod, int len_sid) {
    Call c(entry);
    c.str(sid, len_sid).i32(nb);
    if (with_length)
        c.i32(szcod);
    c.len(len_sid);
    int longest;
    const int count = start_pairs(sid, len_sid, longest);
    if (c.scripted())
        return c.answer();
    *nb = count;
    if (with_length)
        *szcod = longest;
    return 0;
}

int next_pair_call(const char* entry, char* scode, float* csm, int* length, int len_scode) {
    Call c(entry);
    c.str(scode, len_scode).f32(csm).i32(length).len(len_scode);
    if (c.scripted())
        return c.answer();
    const int n = static_cast<int>(sizeof kPairs / sizeof kPairs[0]);
    const Pair* p = nullptr;
    {
        const standin::WalkLock hold;
        while (g_pair_next < n && kPairs[g_pair_next].node != g_pair_node)
            ++g_pair_next;
        if (g_pair_next < n)
            p = &kPairs[g_pair_next++];
    }
    if (p == nullptr) { // past the last pair
        standin::put(scode, len_scode, "");
        *csm = 0.0f;
        *length = 0;
        return 1;
    }
    standin::put(scode, len_scode, p->code);
    *csm = p->csm;
    *length = demo::fitting(p->code, len_scode);
    return 0;
}

int save_call(const char* entry, char* sfile, char* sversion, int len_sfile, int len_sversion) {
    Call c(entry);
    c.str(sfile, len_sfile).str(sversion, len_sversion).len(len_sfile).len(len_sversion);
    if (c.scripted())
        return c.answer();
    // Nothing is written to disk; a file name is all a save needs here.
    return trimmed(sfile, len_sfile).empty() ? 1 : 0;
}

int low32(std::uintptr_t v) {
    return static_cast<int>(static_cast<std::uint32_t>(v));
}

const char* const kDate = "2025-01-01 00:00:00";

} // namespace

int CSNodebyID(char* sid, char* scode, float* csm, int len_sid, int len_scode) {
    return node_demand_call(__func__, sid, scode, csm, len_sid, len_scode);
}

int cCSNodebyID(char* sid, char* scode, float* csm, int len_sid, int len_scode) {
    return node_demand_call(__func__, sid, scode, csm, len_sid, len_scode);
}

int GetNbCsmPair(char* sid, int* nb, int* szcod, int len_sid) {
    return pair_count(__func__, true, sid, nb, szcod, len_sid);
}

// The older form reports no code length.
int cGetNbCsmPair(char* sid, int* nb, int len_sid) {
    return pair_count(__func__, false, sid, nb, nullptr, len_sid);
}

int GetNextCsmPair(char* scode, float* csm, int* length, int len_scode) {
    return next_pair_call(__func__, scode, csm, length, len_scode);
}

int cGetNextCsmPair(char* scode, float* csm, int* length, int len_scode) {
    return next_pair_call(__func__, scode, csm, length, len_scode);
}

// One export serves both forms of cGetDateref (caller.hpp): (sdate, width 20 by value) at the
// older levels and (address of the width 26, sdate) from level 2017. Both return the length
// written.
STANDIN_EXPORT int cGetDateref(std::uintptr_t a1, std::uintptr_t a2) {
    Call c(__func__);
    char* sdate;
    int width;
    if (standin::caller::older_interface(__builtin_return_address(0))) {
        sdate = reinterpret_cast<char*>(a1);
        width = low32(a2);
        c.str(sdate, width).len(width);
    } else {
        const int* w = reinterpret_cast<const int*>(a1);
        sdate = reinterpret_cast<char*>(a2);
        width = w != nullptr ? *w : 0;
        c.i32(w).str(sdate, width);
    }
    if (c.scripted())
        return c.answer();
    standin::put(sdate, width, kDate);
    return demo::fitting(kDate, width);
}

int fSaveFile(char* sfile, char* sversion, int len_sfile, int len_sversion) {
    return save_call(__func__, sfile, sversion, len_sfile, len_sversion);
}

int cSaveFile(char* sfile, char* sversion, int len_sfile, int len_sversion) {
    return save_call(__func__, sfile, sversion, len_sfile, len_sversion);
}

int GetUsedCodes(int* used_only, int* nbc) {
    Call c(__func__);
    c.i32(used_only).i32(nbc);
    const bool only = *used_only != 0;
    {
        const standin::WalkLock hold;
        g_used_only = only;
        g_code_next = 0;
    }
    if (c.scripted())
        return c.answer();
    int n = 0;
    for (const char* code : kCodes) {
        float demand;
        int nodes;
        code_totals(code, demand, nodes);
        n += (!only || nodes > 0) ? 1 : 0;
    }
    *nbc = n;
    return 0;
}

int GetNextCodeCSMNodeCount(char* code, float* demand, int* nodecount, int* lncode, int len_code) {
    Call c(__func__);
    c.str(code, len_code).f32(demand).i32(nodecount).i32(lncode).len(len_code);
    if (c.scripted())
        return c.answer();
    const char* name = nullptr;
    float total = 0.0f;
    int nodes = 0;
    {
        const standin::WalkLock hold;
        while (name == nullptr && g_code_next < kNbCodes) {
            name = kCodes[g_code_next++];
            code_totals(name, total, nodes);
            if (g_used_only && nodes == 0)
                name = nullptr;
        }
    }
    if (name != nullptr) {
        standin::put(code, len_code, name);
        *demand = total;
        *nodecount = nodes;
        *lncode = demo::fitting(name, len_code);
        return 0;
    }
    standin::put(code, len_code, ""); // past the last code
    *demand = 0.0f;
    *nodecount = 0;
    *lncode = 0;
    return 1;
}
