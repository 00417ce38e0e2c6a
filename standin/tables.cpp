// Stand-in entry points: tables and unstable elements.
//
// The demonstration engine holds two tables (PATTERNS and CURVES), each entry with a count
// and a few values, and three elements it reports as unstable. A count call sets the cursor
// of its walk; each next call writes the entry under the cursor and advances it. Past the end,
// or with no table chosen, a next call writes nothing.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <cstddef>
#include <string_view>

using standin::Call;
using standin::demo::length_of;
using standin::demo::List;
using standin::demo::trimmed;

namespace {

struct Entry {
    const char* item;
    int ncount;
    List<float, 4> values;
};
struct Table {
    const char* name;
    int nbval; // the number of values the engine reports for the table
    List<Entry, 3> entries;
};

constexpr Table kTables[] = {
    {"PATTERNS",
     4,
     {{"DOMESTIC", 24, {0.6f, 0.8f, 1.4f, 1.1f}}, {"INDUSTRY", 24, {1.0f, 1.0f, 1.2f}}}},
    {"CURVES",
     3,
     {{"PUMP1", 3, {30.0f, 27.5f, 21.0f}},
      {"VALVE_LOSS", 2, {0.0f, 4.5f}},
      {"T1_VOLUME", 3, {0.0f, 150.0f, 300.0f}}}},
};

struct Unstable {
    const char* id;
    int typelt;
};
constexpr Unstable kUnstable[] = {
    {"P2", pykel::kLinkType},
    {"N3", pykel::kNodeType},
    {"T1", pykel::kTankType},
};
constexpr std::size_t kNbUnstable = sizeof kUnstable / sizeof kUnstable[0];

// A walk over the entries of one table. The cursors are under the WalkLock.
struct Cursor {
    const Table* table = nullptr;
    std::size_t next = 0;
};
Cursor g_entries; // tablecount / nexttableentry
Cursor g_values;  // tablevalcount / nexttablevalentry
// unstablecount / nextunstableentry: nothing to walk before a count call
std::size_t g_unstable = kNbUnstable;

standin::OnReset reset([] {
    g_entries = Cursor{};
    g_values = Cursor{};
    g_unstable = kNbUnstable;
});

const Table* find_table(const char* name, int len) {
    const std::string_view n = trimmed(name, len);
    for (const Table& t : kTables)
        if (n == t.name)
            return &t;
    return nullptr;
}

// Starts a walk over the entries of `table` (null for none).
void start(Cursor& c, const Table* table) {
    const standin::WalkLock hold;
    c = Cursor{table, 0};
}

// The entry under a cursor, advancing it; null past the end.
const Entry* advance(Cursor& c) {
    const standin::WalkLock hold;
    if (c.table == nullptr || c.next >= c.table->entries.size)
        return nullptr;
    return &c.table->entries[c.next++];
}

} // namespace

int GetNbTimeSteps() {
    Call c(__func__);
    return c.ret_int(standin::demo::kSteps);
}

int GetNbTableEntry(char* table, int* ityp, int* nbc, int len_table) {
    Call c(__func__);
    c.str(table, len_table).i32(ityp).i32(nbc).len(len_table);
    if (c.scripted())
        return c.answer();
    const Table* t = find_table(table, len_table);
    start(g_entries, t);
    *nbc = t ? static_cast<int>(t->entries.size) : 0;
    return t ? 0 : -1;
}

int GetNextTableEntry(char* item, int* ncount, int* lnitem, int len_item) {
    Call c(__func__);
    c.str(item, len_item).i32(ncount).i32(lnitem).len(len_item);
    if (c.scripted())
        return c.answer();
    const Entry* e = advance(g_entries);
    if (e == nullptr)
        return -1;
    standin::put(item, len_item, e->item);
    *ncount = e->ncount;
    *lnitem = length_of(e->item);
    return 0;
}

int GetNbTableValues(char* table, int* nbc, int* nbval, int len_table) {
    Call c(__func__);
    c.str(table, len_table).i32(nbc).i32(nbval).len(len_table);
    if (c.scripted())
        return c.answer();
    const Table* t = find_table(table, len_table);
    start(g_values, t);
    *nbc = t ? static_cast<int>(t->entries.size) : 0;
    *nbval = t ? t->nbval : 0;
    return t ? 0 : -1;
}

int GetNextTableValues(int* len_values, char* item, int* ncount, int* lnitem, float* values,
                       int len_item) {
    Call c(__func__);
    const int capacity = *len_values > 0 ? *len_values : 0;
    c.i32(len_values).str(item, len_item).i32(ncount).i32(lnitem).out(values, capacity, 'f');
    c.len(len_item);
    if (c.scripted())
        return c.answer();
    const Entry* e = advance(g_values);
    if (e == nullptr)
        return -1;
    standin::put(item, len_item, e->item);
    *ncount = e->ncount;
    *lnitem = length_of(e->item);
    for (std::size_t i = 0; i < e->values.size && i < static_cast<std::size_t>(capacity); ++i)
        values[i] = e->values[i];
    return 0;
}

int GetNbSimErrDevice(int* nbelt) {
    Call c(__func__);
    c.i32(nbelt);
    if (c.scripted())
        return c.answer();
    {
        const standin::WalkLock hold;
        g_unstable = 0;
    }
    *nbelt = static_cast<int>(kNbUnstable);
    return 0;
}

int GetNextSimErrDevice(char* item, int* typelt, int* lnitem, int len_item) {
    Call c(__func__);
    c.str(item, len_item).i32(typelt).i32(lnitem).len(len_item);
    if (c.scripted())
        return c.answer();
    const Unstable* u = nullptr;
    {
        const standin::WalkLock hold;
        if (g_unstable < kNbUnstable)
            u = &kUnstable[g_unstable++];
    }
    if (u == nullptr)
        return -1;
    standin::put(item, len_item, u->id);
    *typelt = u->typelt;
    *lnitem = length_of(u->id);
    return 0;
}
