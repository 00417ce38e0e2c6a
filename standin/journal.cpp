// The journal's records are kept in a queue of blocks from malloc, oldest first; what a
// record costs is its block and the bytes its arguments kept.
#include "journal.hpp"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>

namespace standin::journal {
namespace {

struct Record {
    Record* next;
    const char* entry; // the entry point's name, in the library's own storage
    int nargs;
    std::size_t cost;
    Arg args[kMaxArgs];
};

constexpr std::size_t kDefaultBudget = std::size_t{64} << 20; // bytes

std::atomic<bool> g_recording{false};
std::atomic<std::size_t> g_budget{kDefaultBudget};
// The records and what they cost, under g_lock.
std::mutex g_lock;
std::size_t g_held = 0;
Record* g_oldest = nullptr;
Record* g_newest = nullptr;

void drop_oldest() noexcept {
    Record* r = g_oldest;
    g_oldest = r->next;
    if (g_oldest == nullptr)
        g_newest = nullptr;
    g_held -= r->cost;
    release(r->args, r->nargs);
    r->~Record();
    std::free(r);
}

// Drops the oldest records until `room` more bytes fit in the budget.
void make_room(std::size_t room) noexcept {
    const std::size_t budget = g_budget.load();
    while (g_oldest != nullptr && g_held + room > budget)
        drop_oldest();
}

} // namespace

bool recording() noexcept {
    return g_recording.load(std::memory_order_relaxed);
}

void set_recording(bool on) noexcept {
    g_recording.store(on, std::memory_order_relaxed);
}

std::size_t record_cost() noexcept {
    return sizeof(Record);
}

bool fits(std::size_t cost) noexcept {
    return cost <= g_budget.load(std::memory_order_relaxed);
}

void release(const Arg* args, int nargs) noexcept {
    for (int i = 0; i < nargs; ++i)
        std::free(args[i].kept);
}

void keep(const char* entry, const Arg* args, int nargs, std::size_t cost) noexcept {
    void* block = fits(cost) ? std::malloc(sizeof(Record)) : nullptr;
    if (block == nullptr) {
        release(args, nargs);
        return;
    }
    auto* r = new (block) Record{nullptr, entry, nargs, cost, {}};
    for (int i = 0; i < nargs; ++i)
        r->args[i] = args[i];
    const std::lock_guard<std::mutex> hold(g_lock);
    if (!fits(cost)) { // the budget shrank meanwhile
        release(r->args, r->nargs);
        r->~Record();
        std::free(r);
        return;
    }
    make_room(cost);
    if (g_newest != nullptr)
        g_newest->next = r;
    else
        g_oldest = r;
    g_newest = r;
    g_held += cost;
}

void clear() noexcept {
    const std::lock_guard<std::mutex> hold(g_lock);
    while (g_oldest != nullptr)
        drop_oldest();
}

void reset() noexcept {
    clear();
    g_budget.store(kDefaultBudget);
    set_recording(true);
}

namespace {

void append_hex(std::string& out, const unsigned char* b, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
}

void append_arg(std::string& out, const Arg& a) {
    out += "[\"";
    out += a.kind;
    out += "\",";
    if (a.kind == 'n') {
        out += std::to_string(a.n);
    } else {
        out += std::to_string(reinterpret_cast<std::uintptr_t>(a.ptr));
        out += ",";
        out += std::to_string(a.n);
        out += ",\"";
        if (a.kind == 'o')
            out += a.elem;
        else
            append_hex(out, a.kept, a.size);
        out += "\"";
    }
    out += "]";
}

} // namespace

} // namespace standin::journal

namespace journal = standin::journal;

STANDIN_EXPORT void standin_record(int on) {
    journal::set_recording(on != 0);
}

// The journal as JSON: [{"fn": name, "args": [[kind, ...], ...]}, ...]. Scalars and strings
// carry their address, their count and the hex of their bytes as they arrived; lengths their
// value; input arrays their address, count and bytes; output arrays their address, capacity
// and element type. Null when there is no memory to write it.
STANDIN_EXPORT const char* standin_journal(int clear) {
    try {
        // Each thread reads its own text: it stays valid until that thread reads again.
        thread_local std::string out;
        out = "[";
        const std::lock_guard<std::mutex> hold(journal::g_lock);
        for (const journal::Record* r = journal::g_oldest; r != nullptr; r = r->next) {
            if (r != journal::g_oldest)
                out += ",";
            out += "{\"fn\":\"";
            out += r->entry;
            out += "\",\"args\":[";
            for (int i = 0; i < r->nargs; ++i) {
                if (i)
                    out += ",";
                journal::append_arg(out, r->args[i]);
            }
            out += "]}";
        }
        out += "]";
        if (clear)
            while (journal::g_oldest != nullptr)
                journal::drop_oldest();
        return out.c_str();
    } catch (...) {
        return nullptr;
    }
}

// The bytes the journal's records hold now.
STANDIN_EXPORT long long standin_journal_size(void) {
    const std::lock_guard<std::mutex> hold(journal::g_lock);
    return static_cast<long long>(journal::g_held);
}

// Sets the journal's budget in bytes (from 1 on; the default is 64 MiB), dropping the oldest
// records that no longer fit; returns the budget it replaces.
STANDIN_EXPORT long long standin_journal_budget(long long bytes) {
    const std::lock_guard<std::mutex> hold(journal::g_lock);
    const long long before = static_cast<long long>(journal::g_budget.load());
    if (bytes > 0) {
        journal::g_budget.store(static_cast<std::size_t>(bytes));
        journal::make_room(0);
    }
    return before;
}
