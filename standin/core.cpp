#include "core.hpp"

#include "../frame/round_to_single.hpp"
#include "journal.hpp"
#include "script.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace standin {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

} // namespace

Call::Call(const char* entry) noexcept
    : entry_(entry), script_(), scripted_(scripts::take(entry, script_)),
      recording_(journal::recording()), lost_(false), applied_(false), nargs_(0),
      cost_(recording_ ? journal::record_cost() : 0) {}

Call::~Call() {
    // Writes scripted for an entry point that answers with its result alone are never made.
    if (scripted_ && !applied_)
        for (const Write& w : script_.writes)
            refuse(w);
    if (!recording_)
        return;
    if (lost_)
        journal::release(args_, nargs_);
    else
        journal::keep(entry_, args_, nargs_, cost_);
}

// Names an argument; while recording, keeps a copy of the `size` bytes at `p` unless the record
// would not fit the journal's budget.
void Call::add(char kind, const void* p, long long n, std::size_t size, char elem) noexcept {
    if (nargs_ == kMaxArgs) {
        lost_ = true;
        return;
    }
    Arg& a = args_[nargs_++];
    a = Arg{kind, elem, p, n, 0, nullptr};
    if (!recording_ || lost_ || p == nullptr || size == 0)
        return;
    if (!journal::fits(cost_ + size)) {
        lost_ = true;
        return;
    }
    a.kept = static_cast<unsigned char*>(std::malloc(size));
    if (a.kept == nullptr) {
        lost_ = true;
        return;
    }
    std::memcpy(a.kept, p, size);
    a.size = size;
    cost_ += size;
}

namespace {
std::size_t bytes_of(long long n, std::size_t elem) {
    return n > 0 ? static_cast<std::size_t>(n) * elem : 0;
}
} // namespace

Call& Call::i32(const int* p) noexcept {
    add('i', p, 1, sizeof *p);
    return *this;
}
Call& Call::i16(const std::int16_t* p) noexcept {
    add('h', p, 1, sizeof *p);
    return *this;
}
Call& Call::i8(const signed char* p) noexcept {
    add('b', p, 1, sizeof *p);
    return *this;
}
Call& Call::f32(const float* p) noexcept {
    add('f', p, 1, sizeof *p);
    return *this;
}
Call& Call::f64(const double* p) noexcept {
    add('d', p, 1, sizeof *p);
    return *this;
}
Call& Call::str(const char* p, int len) noexcept {
    add('s', p, len, bytes_of(len, 1));
    return *this;
}
Call& Call::len(int n) noexcept {
    add('n', nullptr, n, 0);
    return *this;
}
Call& Call::in_f32(const float* p, long long n) noexcept {
    add('F', p, n, bytes_of(n, sizeof *p));
    return *this;
}
Call& Call::in_i32(const int* p, long long n) noexcept {
    add('I', p, n, bytes_of(n, sizeof *p));
    return *this;
}
Call& Call::out(const void* p, long long n, char elem) noexcept {
    // In the sanitizer build, and while a test records, every byte of the capacity the caller
    // declared is read and written back unchanged, so that a buffer smaller than its declared
    // capacity is caught (by AddressSanitizer) although the answer may fill only part of it.
    // A user's script pays only for the answer written.
    if ((kAddressSanitizer || recording_) && p != nullptr && n > 0) {
        auto* b = static_cast<volatile unsigned char*>(const_cast<void*>(p));
        const std::size_t size = bytes_of(n, elem == 'd' ? 8u : 4u);
        for (std::size_t i = 0; i < size; ++i)
            b[i] = b[i];
    }
    add('o', p, n, 0, elem);
    return *this;
}

namespace {

template <typename T> void store(void* dst, const Write& w) {
    T v;
    if constexpr (std::is_same_v<T, float>)
        v = pykel::round_to_single(w.real);
    else if constexpr (std::is_floating_point_v<T>)
        v = w.real;
    else
        v = static_cast<T>(w.integer);
    std::memcpy(dst, &v, sizeof v);
}

// At most `capacity` values, never beyond the buffer the caller passed.
template <typename T, typename V>
void store_array(void* dst, long long capacity, const std::vector<V>& values) {
    for (std::size_t i = 0; i < values.size() && static_cast<long long>(i) < capacity; ++i) {
        T v;
        if constexpr (std::is_same_v<T, float>)
            v = pykel::round_to_single(values[i]);
        else
            v = static_cast<T>(values[i]);
        std::memcpy(static_cast<T*>(dst) + i, &v, sizeof v);
    }
}

// Whether a write of `type` goes into an argument of kind `a`: a scalar of its own type, a
// string buffer (clipped to its width), or an output array of its element type (clipped to
// its capacity). Input arrays are the caller's data and lengths are values: neither is
// written.
bool fits(char type, const Arg& a) {
    if (a.ptr == nullptr)
        return false;
    switch (type) {
    case 'i':
    case 'h':
    case 'b':
    case 'f':
    case 'd':
    case 's':
        return a.kind == type;
    case 'F':
        return a.kind == 'o' && a.elem == 'f';
    case 'I':
        return a.kind == 'o' && a.elem == 'i';
    case 'D':
        return a.kind == 'o' && a.elem == 'd';
    default:
        return false;
    }
}

} // namespace

void Call::refuse(const Write& w) noexcept {
    char what[160];
    if (w.index >= nargs_) {
        std::snprintf(what, sizeof what, "%s: a scripted '%c' write into argument %d of %d", entry_,
                      w.type, w.index, nargs_);
    } else {
        const Arg& a = args_[w.index];
        const char elem[2] = {a.kind == 'o' ? a.elem : '\0', '\0'};
        std::snprintf(what, sizeof what,
                      "%s: a scripted '%c' write into argument %d, of kind '%c%s'%s", entry_,
                      w.type, w.index, a.kind, elem,
                      a.ptr == nullptr && a.kind != 'n' ? " at a null address" : "");
    }
    scripts::refuse(what);
}

void Call::apply() noexcept {
    applied_ = true;
    for (const Write& w : script_.writes) {
        if (w.index >= nargs_ || !fits(w.type, args_[w.index])) {
            refuse(w);
            continue;
        }
        const Arg& a = args_[w.index];
        void* dst = const_cast<void*>(a.ptr);
        switch (w.type) {
        case 'i':
            store<std::int32_t>(dst, w);
            break;
        case 'h':
            store<std::int16_t>(dst, w);
            break;
        case 'b':
            store<std::int8_t>(dst, w);
            break;
        case 'f':
            store<float>(dst, w);
            break;
        case 'd':
            store<double>(dst, w);
            break;
        case 's': // exactly the scripted bytes, never more than the buffer's width
            std::memcpy(dst, w.bytes.data(), std::min(w.bytes.size(), bytes_of(a.n, 1)));
            break;
        case 'F':
            store_array<float>(dst, a.n, w.reals);
            break;
        case 'I':
            store_array<std::int32_t>(dst, a.n, w.ints);
            break;
        case 'D':
            store_array<double>(dst, a.n, w.reals);
            break;
        default:
            break;
        }
    }
}

int Call::ret_int(int otherwise) noexcept {
    if (!scripted_ || script_.ret_type == 0)
        return otherwise;
    if (script_.ret_type == 'f' || script_.ret_type == 'd') {
        char what[160];
        std::snprintf(what, sizeof what, "%s: a scripted real result, for an integer one", entry_);
        scripts::refuse(what);
        return otherwise;
    }
    return static_cast<int>(
        static_cast<std::uint32_t>(static_cast<unsigned long long>(script_.ret_int)));
}

int Call::answer() noexcept {
    apply();
    return ret_int(0);
}

float Call::answer_f32() noexcept {
    apply();
    if (script_.ret_type == 0)
        return 0.0f;
    if (script_.ret_type != 'f' && script_.ret_type != 'd') {
        char what[160];
        std::snprintf(what, sizeof what, "%s: a scripted integer result, for a real one", entry_);
        scripts::refuse(what);
        return 0.0f;
    }
    return pykel::round_to_single(script_.ret_real);
}

void put(char* buf, int width, std::string_view text) noexcept {
    if (buf == nullptr || width <= 0)
        return;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t n = std::min(text.size(), w);
    std::memcpy(buf, text.data(), n);
    std::memset(buf + n, ' ', w - n);
}

namespace {
// Room for the groups' hooks, fixed: the library registers them as it loads.
constexpr int kMaxHooks = 32;
void (*g_hooks[kMaxHooks])() = {};
int g_nhooks = 0;
} // namespace

OnReset::OnReset(void (*hook)()) noexcept {
    if (g_nhooks < kMaxHooks)
        g_hooks[g_nhooks++] = hook;
}

namespace {
// A default mutex: its lock reports no error (it neither checks its owner nor is robust), so
// std::mutex::lock never throws, and pthread_mutex_lock waits on a futex without allocating.
std::mutex g_walks;
} // namespace

WalkLock::WalkLock() noexcept {
    g_walks.lock();
}

WalkLock::~WalkLock() {
    g_walks.unlock();
}

} // namespace standin

// ---- control API, used by the tests through ctypes --------------------------------------------

// Drops the journal and the queued answers, records from now on, and puts the demonstration
// network's walks back at their start.
STANDIN_EXPORT void standin_reset(void) {
    standin::journal::reset();
    standin::scripts::clear();
    const standin::WalkLock hold;
    for (int i = 0; i < standin::g_nhooks; ++i)
        standin::g_hooks[i]();
}
