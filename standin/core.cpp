#include "core.hpp"

#include "../frame/single.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#define STANDIN_API extern "C" __attribute__((visibility("default")))

namespace standin {

struct Write {
    int index; // argument position, 0-based
    char type; // i h b f d s F I D
    std::string value;
};

struct Script {
    bool has_ret = false;
    char ret_type = 'i';
    long long ret_int = 0;
    double ret_real = 0.0;
    std::vector<Write> writes;
};

namespace {

struct Record {
    std::string entry;
    std::vector<Arg> args;
};

bool g_recording = true;
constexpr std::size_t kMaxRecords = 100000;
std::deque<Record> g_journal;
std::map<std::string, std::deque<Script>> g_scripts;
Script g_current; // the script being applied by the current call

std::string hex(const void* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out;
}

std::string unhex(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2)
        out += static_cast<char>(std::strtol(s.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return parts;
}

bool parse_script(const std::string& spec, Script& out) {
    if (spec.empty())
        return true;
    for (const std::string& item : split(spec, ';')) {
        std::size_t eq = item.find('=');
        std::size_t colon = item.find(':', eq);
        if (eq == std::string::npos || colon == std::string::npos || colon != eq + 2)
            return false;
        std::string key = item.substr(0, eq);
        char type = item[eq + 1];
        std::string value = item.substr(colon + 1);
        if (key == "ret") {
            out.has_ret = true;
            out.ret_type = type;
            if (type == 'f' || type == 'd')
                out.ret_real = std::strtod(value.c_str(), nullptr);
            else
                out.ret_int = std::strtoll(value.c_str(), nullptr, 0);
        } else {
            out.writes.push_back(Write{std::atoi(key.c_str()), type, value});
        }
    }
    return true;
}

template <typename T> void store(void* dst, const std::string& text) {
    T v;
    if constexpr (std::is_same_v<T, float>)
        v = pykel::round_to_single(std::strtod(text.c_str(), nullptr));
    else if constexpr (std::is_floating_point_v<T>)
        v = std::strtod(text.c_str(), nullptr);
    else
        v = static_cast<T>(std::strtoll(text.c_str(), nullptr, 0));
    std::memcpy(dst, &v, sizeof v);
}

template <typename T> void store_array(void* dst, long long capacity, const std::string& text) {
    long long i = 0;
    if (text.empty())
        return;
    for (const std::string& item : split(text, ',')) {
        if (i >= capacity)
            break; // never beyond the buffer the caller passed
        store<T>(static_cast<T*>(dst) + i, item);
        ++i;
    }
}

} // namespace

Call::Call(const char* entry) : entry_(entry), script_(nullptr) {
    auto it = g_scripts.find(entry);
    if (it != g_scripts.end() && !it->second.empty()) {
        g_current = it->second.front();
        it->second.pop_front();
        script_ = &g_current;
    }
}

Call::~Call() {
    if (!g_recording)
        return;
    if (g_journal.size() >= kMaxRecords)
        g_journal.pop_front();
    g_journal.push_back(Record{entry_, std::move(args_)});
}

namespace {
template <typename T> Arg scalar(char kind, const T* p) {
    return Arg{kind, p, 1, p ? std::string(reinterpret_cast<const char*>(p), sizeof(T)) : ""};
}
} // namespace

Call& Call::i32(const int* p) {
    if (g_recording)
        args_.push_back(scalar('i', p));
    else
        args_.push_back(Arg{'i', p, 1, {}});
    return *this;
}
Call& Call::i16(const std::int16_t* p) {
    args_.push_back(g_recording ? scalar('h', p) : Arg{'h', p, 1, {}});
    return *this;
}
Call& Call::i8(const signed char* p) {
    args_.push_back(g_recording ? scalar('b', p) : Arg{'b', p, 1, {}});
    return *this;
}
Call& Call::f32(const float* p) {
    args_.push_back(g_recording ? scalar('f', p) : Arg{'f', p, 1, {}});
    return *this;
}
Call& Call::f64(const double* p) {
    args_.push_back(g_recording ? scalar('d', p) : Arg{'d', p, 1, {}});
    return *this;
}
Call& Call::str(const char* p, int len) {
    std::string bytes;
    if (g_recording && p != nullptr && len > 0)
        bytes.assign(p, static_cast<std::size_t>(len));
    args_.push_back(Arg{'s', p, len, std::move(bytes)});
    return *this;
}
Call& Call::len(int n) {
    args_.push_back(Arg{'n', nullptr, n, {}});
    return *this;
}
namespace {
template <typename T> Arg input_array(char kind, const T* p, long long n) {
    std::string bytes;
    if (g_recording && p != nullptr && n > 0)
        bytes.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n) * sizeof(T));
    return Arg{kind, p, n, std::move(bytes)};
}
} // namespace
Call& Call::in_f32(const float* p, long long n) {
    args_.push_back(input_array('F', p, n));
    return *this;
}
Call& Call::in_i32(const int* p, long long n) {
    args_.push_back(input_array('I', p, n));
    return *this;
}
Call& Call::in_f64(const double* p, long long n) {
    args_.push_back(input_array('D', p, n));
    return *this;
}
Call& Call::out(const void* p, long long n, char elem) {
    // Every byte of the capacity the caller declared is read and written back unchanged, so a
    // buffer smaller than its declared capacity is caught (by AddressSanitizer in the
    // sanitizer build) although the answer itself may fill only part of it.
    if (p != nullptr && n > 0) {
        auto* b = static_cast<volatile unsigned char*>(const_cast<void*>(p));
        const std::size_t size = static_cast<std::size_t>(n) * (elem == 'd' ? 8u : 4u);
        for (std::size_t i = 0; i < size; ++i)
            b[i] = b[i];
    }
    args_.push_back(Arg{'o', p, n, std::string(1, elem)});
    return *this;
}
Call& Call::raw(const void* p) {
    args_.push_back(Arg{'p', p, 0, {}});
    return *this;
}

void Call::apply() {
    if (script_ == nullptr)
        return;
    for (const Write& w : script_->writes) {
        if (w.index < 0 || static_cast<std::size_t>(w.index) >= args_.size())
            continue;
        const Arg& a = args_[static_cast<std::size_t>(w.index)];
        void* dst = const_cast<void*>(a.ptr);
        if (dst == nullptr)
            continue;
        switch (w.type) {
        case 'i':
            store<std::int32_t>(dst, w.value);
            break;
        case 'h':
            store<std::int16_t>(dst, w.value);
            break;
        case 'b':
            store<std::int8_t>(dst, w.value);
            break;
        case 'f':
            store<float>(dst, w.value);
            break;
        case 'd':
            store<double>(dst, w.value);
            break;
        case 's': {
            // exactly the scripted bytes, never more than the buffer's width
            std::string bytes = unhex(w.value);
            std::size_t n = bytes.size() < static_cast<std::size_t>(a.n > 0 ? a.n : 0)
                                ? bytes.size()
                                : static_cast<std::size_t>(a.n > 0 ? a.n : 0);
            std::memcpy(dst, bytes.data(), n);
            break;
        }
        case 'F':
            store_array<float>(dst, a.n, w.value);
            break;
        case 'I':
            store_array<std::int32_t>(dst, a.n, w.value);
            break;
        case 'D':
            store_array<double>(dst, a.n, w.value);
            break;
        default:
            break;
        }
    }
}

int Call::ret_int(int otherwise) const {
    if (script_ == nullptr || !script_->has_ret)
        return otherwise;
    return static_cast<int>(
        static_cast<std::uint32_t>(static_cast<unsigned long long>(script_->ret_int)));
}

float Call::ret_f32(float otherwise) const {
    if (script_ == nullptr || !script_->has_ret)
        return otherwise;
    return pykel::round_to_single(script_->ret_real);
}

void put(char* buf, int width, const std::string& text) {
    if (buf == nullptr || width <= 0)
        return;
    std::size_t w = static_cast<std::size_t>(width);
    std::size_t n = text.size() < w ? text.size() : w;
    std::memcpy(buf, text.data(), n);
    std::memset(buf + n, ' ', w - n);
}

} // namespace standin

namespace standin {
namespace {
std::vector<void (*)()>& reset_hooks() {
    static std::vector<void (*)()> hooks;
    return hooks;
}
} // namespace
OnReset::OnReset(void (*hook)()) {
    reset_hooks().push_back(hook);
}
} // namespace standin

// ---- control API, used by the tests through ctypes --------------------------------------------
namespace {
std::string g_journal_text;
} // namespace

STANDIN_API void standin_reset(void) {
    standin::g_journal.clear();
    standin::g_scripts.clear();
    standin::g_recording = true;
    for (void (*hook)() : standin::reset_hooks())
        hook();
}

STANDIN_API void standin_record(int on) {
    standin::g_recording = on != 0;
}

// Queues a scripted answer for the next call of `entry` that has none queued yet.
// `spec` is a list of items "ret=<type>:<value>" and "<arg>=<type>:<value>" separated by
// semicolons; types: i h b (integers), f d (reals, decimal or C hexadecimal), s (hex bytes),
// F I D (comma-separated array values).
STANDIN_API int standin_script(const char* entry, const char* spec) {
    standin::Script s;
    if (!standin::parse_script(spec ? spec : "", s))
        return -1;
    standin::g_scripts[entry].push_back(std::move(s));
    return 0;
}

// The journal as JSON: [{"fn": name, "args": [[kind, ...], ...]}, ...]. Scalars and strings
// carry the hex of their bytes as they arrived; lengths their value; input arrays their
// address and bytes; output arrays their address, capacity and element type.
STANDIN_API const char* standin_journal(int clear) {
    std::string& out = g_journal_text;
    out = "[";
    bool first = true;
    for (const standin::Record& r : standin::g_journal) {
        if (!first)
            out += ",";
        first = false;
        out += "{\"fn\":\"" + r.entry + "\",\"args\":[";
        for (std::size_t i = 0; i < r.args.size(); ++i) {
            const standin::Arg& a = r.args[i];
            if (i)
                out += ",";
            char addr[32];
            std::snprintf(addr, sizeof addr, "%llu",
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(a.ptr)));
            out += "[\"";
            out += a.kind;
            out += "\",";
            if (a.kind == 'n') {
                out += std::to_string(a.n);
            } else if (a.kind == 'o') {
                out += std::string(addr) + "," + std::to_string(a.n) + ",\"" + a.bytes + "\"";
            } else if (a.kind == 'p') {
                out += addr;
            } else {
                out += std::string(addr) + "," + std::to_string(a.n) + ",\"" +
                       standin::hex(a.bytes.data(), a.bytes.size()) + "\"";
            }
            out += "]";
        }
        out += "]}";
    }
    out += "]";
    if (clear)
        standin::g_journal.clear();
    return out.c_str();
}
