// The journal's records are kept in a queue of blocks from malloc, oldest first; what a
// record costs is its block and the bytes its arguments kept.
#include "journal.hpp"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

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

// The journal's text is written twice under one hold of the lock: first into a Counter, for
// its length, then into a block of exactly that length.
struct Counter {
    std::size_t n = 0;
    void put(char) noexcept { ++n; }
    void put(const char*, std::size_t len) noexcept { n += len; }
};

struct Writer {
    char* at;
    void put(char c) noexcept { *at++ = c; }
    void put(const char* s, std::size_t len) noexcept {
        std::memcpy(at, s, len);
        at += len;
    }
};

template <typename Out> void put_text(Out& out, const char* s) noexcept {
    out.put(s, std::strlen(s));
}

template <typename Out, typename T> void put_number(Out& out, T v) noexcept {
    char digits[24]; // the longest 64-bit integer takes 20
    const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
    out.put(digits, static_cast<std::size_t>(r.ptr - digits));
}

template <typename Out> void put_hex(Out& out, const unsigned char* b, std::size_t n) noexcept {
    static const char digits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        out.put(digits[b[i] >> 4]);
        out.put(digits[b[i] & 15]);
    }
}

template <typename Out> void put_arg(Out& out, const Arg& a) noexcept {
    put_text(out, "[\"");
    out.put(a.kind);
    put_text(out, "\",");
    if (a.kind == 'n') {
        put_number(out, a.n);
    } else {
        put_number(out, reinterpret_cast<std::uintptr_t>(a.ptr));
        out.put(',');
        put_number(out, a.n);
        put_text(out, ",\"");
        if (a.kind == 'o')
            out.put(a.elem);
        else
            put_hex(out, a.kept, a.size);
        out.put('"');
    }
    out.put(']');
}

// The records, oldest first; under g_lock.
template <typename Out> void put_journal(Out& out) noexcept {
    out.put('[');
    for (const Record* r = g_oldest; r != nullptr; r = r->next) {
        if (r != g_oldest)
            out.put(',');
        put_text(out, "{\"fn\":\"");
        put_text(out, r->entry);
        put_text(out, "\",\"args\":[");
        for (int i = 0; i < r->nargs; ++i) {
            if (i)
                out.put(',');
            put_arg(out, r->args[i]);
        }
        put_text(out, "]}");
    }
    out.put(']');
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
// and element type. With `clear`, the records are dropped once written.
//
// The text is the caller's: it stays valid, whatever other threads do, until the caller gives
// it back to standin_journal_free, and nothing of it is held here once given back. Null when
// there is no memory to write it; the records are then kept.
STANDIN_EXPORT char* standin_journal(int clear) {
    const std::lock_guard<std::mutex> hold(journal::g_lock);
    journal::Counter length;
    journal::put_journal(length);
    char* text = static_cast<char*>(std::malloc(length.n + 1));
    if (text == nullptr)
        return nullptr;
    journal::Writer out{text};
    journal::put_journal(out);
    *out.at = '\0';
    if (clear)
        while (journal::g_oldest != nullptr)
            journal::drop_oldest();
    return text;
}

// Frees a text that standin_journal returned (null is ignored).
STANDIN_EXPORT void standin_journal_free(char* text) {
    std::free(text);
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
