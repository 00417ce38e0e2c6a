#include "script.hpp"

#include "core.hpp"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace standin {
namespace {

// Queued answers by entry point, under g_lock; looked up by the entry's name without making a
// string of it. g_queued counts them, so that a call finds none without taking the lock.
std::mutex g_lock;
std::map<std::string, std::deque<Script>, std::less<>> g_scripts;
std::atomic<long long> g_queued{0};

// The scripted values refused since the count was last read, and the first of them.
long long g_refused = 0;
std::mutex g_refusal_lock;
char g_first_refusal[256] = "";

// The parts of `s` between separators, one at a time.
template <typename F> void each_part(std::string_view s, char sep, F f) {
    while (true) {
        const std::size_t at = s.find(sep);
        f(s.substr(0, at));
        if (at == std::string_view::npos)
            return;
        s.remove_prefix(at + 1);
    }
}

// Each reader takes the whole text or refuses it: an empty text, trailing characters or a
// value out of the type's range is no value.
bool integer_of(std::string_view text, long long lo, long long hi, long long& out) {
    const std::string s(text);
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoll(s.c_str(), &end, 0);
    return errno == 0 && *end == '\0' && out >= lo && out <= hi;
}

bool real_of(std::string_view text, double& out) {
    const std::string s(text);
    if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])))
        return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return *end == '\0';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unhex(std::string_view s, std::string& out) {
    if (s.size() % 2 != 0)
        return false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// The range of an integer type: its signed values and its unsigned ones, which a test may
// give as a bit pattern.
bool integer_range(char type, long long& lo, long long& hi) {
    switch (type) {
    case 'i':
    case 'I':
        lo = INT32_MIN;
        hi = UINT32_MAX;
        return true;
    case 'h':
        lo = INT16_MIN;
        hi = UINT16_MAX;
        return true;
    case 'b':
        lo = INT8_MIN;
        hi = UINT8_MAX;
        return true;
    default:
        return false;
    }
}

// Reads the value of a write of `type`; false for an unknown type or an unreadable value.
bool parse_value(char type, std::string_view value, Write& w) {
    long long lo = 0, hi = 0;
    bool ok = true;
    switch (type) {
    case 'i':
    case 'h':
    case 'b':
        integer_range(type, lo, hi);
        return integer_of(value, lo, hi, w.integer);
    case 'f':
    case 'd':
        return real_of(value, w.real);
    case 's':
        return unhex(value, w.bytes);
    case 'I':
        integer_range(type, lo, hi);
        if (!value.empty())
            each_part(value, ',', [&](std::string_view v) {
                long long x = 0;
                ok = ok && integer_of(v, lo, hi, x);
                w.ints.push_back(x);
            });
        return ok;
    case 'F':
    case 'D':
        if (!value.empty())
            each_part(value, ',', [&](std::string_view v) {
                double x = 0.0;
                ok = ok && real_of(v, x);
                w.reals.push_back(x);
            });
        return ok;
    default:
        return false;
    }
}

// The argument position a key names: a decimal number below kMaxArgs.
bool index_of(std::string_view key, int& index) {
    if (key.empty() || key.size() > 2)
        return false;
    index = 0;
    for (char ch : key) {
        if (ch < '0' || ch > '9')
            return false;
        index = index * 10 + (ch - '0');
    }
    return index < kMaxArgs;
}

bool parse_ret(char type, std::string_view value, Script& out) {
    long long lo = 0, hi = 0;
    out.ret_type = type;
    if (type == 'f' || type == 'd')
        return real_of(value, out.ret_real);
    return integer_range(type, lo, hi) && type != 'I' && integer_of(value, lo, hi, out.ret_int);
}

// `spec`: items "ret=<type>:<value>" and "<arg>=<type>:<value>" separated by semicolons.
bool parse_script(std::string_view spec, Script& out) {
    if (spec.empty())
        return true;
    bool ok = true;
    each_part(spec, ';', [&](std::string_view item) {
        const std::size_t eq = item.find('=');
        if (!ok || eq == std::string_view::npos || eq + 2 >= item.size() || item[eq + 2] != ':') {
            ok = false;
            return;
        }
        const std::string_view key = item.substr(0, eq);
        const char type = item[eq + 1];
        const std::string_view value = item.substr(eq + 3);
        if (key == "ret") {
            ok = out.ret_type == 0 && parse_ret(type, value, out);
            return;
        }
        Write w;
        w.type = type;
        if (!index_of(key, w.index) || !parse_value(type, value, w)) {
            ok = false;
            return;
        }
        out.writes.push_back(std::move(w));
    });
    return ok;
}

} // namespace

bool scripts::take(const char* entry, Script& out) noexcept {
    if (g_queued.load(std::memory_order_acquire) == 0)
        return false;
    const std::lock_guard<std::mutex> hold(g_lock);
    auto it = g_scripts.find(std::string_view(entry));
    if (it == g_scripts.end() || it->second.empty())
        return false;
    out = std::move(it->second.front()); // moves: nothing is allocated
    it->second.pop_front();
    g_queued.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void scripts::clear() noexcept {
    const std::lock_guard<std::mutex> hold(g_lock);
    g_scripts.clear();
    g_queued.store(0, std::memory_order_relaxed);
}

void scripts::refuse(const char* what) noexcept {
    const std::lock_guard<std::mutex> hold(g_refusal_lock);
    if (g_refused++ == 0)
        std::snprintf(g_first_refusal, sizeof g_first_refusal, "%s", what);
}

} // namespace standin

// Queues a scripted answer for the next call of `entry` that has none queued yet.
// `spec` is a list of items "ret=<type>:<value>" and "<arg>=<type>:<value>" separated by
// semicolons; <arg> is the argument's position, from 0; types: i h b (integers, within the
// type's signed or unsigned range), f d (reals, decimal or C hexadecimal), s (hex bytes), F I D
// (comma-separated array values); a result takes one of i h b f d. Returns 0, or -1 and queues
// nothing for a spec it cannot read (a key that names no argument, an unknown type, a value
// that is not one of the type, a second result) or no memory to keep it. Whether each write
// fits the argument it names is checked at the call (standin_refused).
STANDIN_EXPORT int standin_script(const char* entry, const char* spec) {
    if (entry == nullptr)
        return -1;
    try {
        standin::Script s;
        if (!standin::parse_script(spec ? spec : "", s))
            return -1;
        const std::lock_guard<std::mutex> hold(standin::g_lock);
        standin::g_scripts[entry].push_back(std::move(s));
        standin::g_queued.fetch_add(1, std::memory_order_release);
        return 0;
    } catch (...) {
        return -1;
    }
}

// The number of scripted values refused at a call since the count was last cleared: a write
// into an argument of another kind (a scalar of another type, a string, an array of another
// element type or an input array, a length), at a position the call does not have, into a
// null address or into an entry point that writes nothing, and a result of the wrong kind.
// A refused value is not written. When `what` is given, the description of the first one is
// copied there (at most `size` bytes, terminated). Clears the count when `clear` is nonzero.
STANDIN_EXPORT long long standin_refused(char* what, int size, int clear) {
    const std::lock_guard<std::mutex> hold(standin::g_refusal_lock);
    const long long n = standin::g_refused;
    if (what != nullptr && size > 0)
        std::snprintf(what, static_cast<std::size_t>(size), "%s", standin::g_first_refusal);
    if (clear) {
        standin::g_refused = 0;
        standin::g_first_refusal[0] = '\0';
    }
    return n;
}
