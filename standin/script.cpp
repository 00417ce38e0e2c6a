#include "script.hpp"

#include "core.hpp"

#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace standin {
namespace {

// Queued answers by entry point; looked up by the entry's name without making a string of it.
std::map<std::string, std::deque<Script>, std::less<>> g_scripts;
Script g_current; // the answer of the call in progress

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

long long integer_of(std::string_view text, int base = 0) {
    return std::strtoll(std::string(text).c_str(), nullptr, base);
}

double real_of(std::string_view text) {
    return std::strtod(std::string(text).c_str(), nullptr);
}

std::string unhex(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out += static_cast<char>(std::strtol(std::string(s.substr(i, 2)).c_str(), nullptr, 16));
    return out;
}

bool parse_value(char type, std::string_view value, Write& w) {
    switch (type) {
    case 'i':
    case 'h':
    case 'b':
        w.integer = integer_of(value);
        return true;
    case 'f':
    case 'd':
        w.real = real_of(value);
        return true;
    case 's':
        w.bytes = unhex(value);
        return true;
    case 'I':
        if (!value.empty())
            each_part(value, ',', [&](std::string_view v) { w.ints.push_back(integer_of(v)); });
        return true;
    case 'F':
    case 'D':
        if (!value.empty())
            each_part(value, ',', [&](std::string_view v) { w.reals.push_back(real_of(v)); });
        return true;
    default:
        return false;
    }
}

// `spec`: items "ret=<type>:<value>" and "<arg>=<type>:<value>" separated by semicolons.
bool parse_script(std::string_view spec, Script& out) {
    if (spec.empty())
        return true;
    bool ok = true;
    each_part(spec, ';', [&](std::string_view item) {
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq + 2 >= item.size() || item[eq + 2] != ':') {
            ok = false;
            return;
        }
        const std::string_view key = item.substr(0, eq);
        const char type = item[eq + 1];
        const std::string_view value = item.substr(eq + 3);
        if (key == "ret") {
            out.has_ret = true;
            if (type == 'f' || type == 'd')
                out.ret_real = real_of(value);
            else
                out.ret_int = integer_of(value);
            return;
        }
        Write w;
        w.index = static_cast<int>(integer_of(key, 10));
        w.type = type;
        if (!parse_value(type, value, w)) {
            ok = false;
            return;
        }
        out.writes.push_back(std::move(w));
    });
    return ok;
}

} // namespace

Script* scripts::take(const char* entry) noexcept {
    if (g_scripts.empty())
        return nullptr;
    auto it = g_scripts.find(std::string_view(entry));
    if (it == g_scripts.end() || it->second.empty())
        return nullptr;
    g_current = std::move(it->second.front()); // moves: nothing is allocated
    it->second.pop_front();
    return &g_current;
}

void scripts::clear() noexcept {
    g_scripts.clear();
}

} // namespace standin

// Queues a scripted answer for the next call of `entry` that has none queued yet.
// `spec` is a list of items "ret=<type>:<value>" and "<arg>=<type>:<value>" separated by
// semicolons; types: i h b (integers), f d (reals, decimal or C hexadecimal), s (hex bytes),
// F I D (comma-separated array values). Returns 0, or -1 for a spec it cannot read or no
// memory to keep it.
STANDIN_EXPORT int standin_script(const char* entry, const char* spec) {
    if (entry == nullptr)
        return -1;
    try {
        standin::Script s;
        if (!standin::parse_script(spec ? spec : "", s))
            return -1;
        standin::g_scripts[entry].push_back(std::move(s));
        return 0;
    } catch (...) {
        return -1;
    }
}
