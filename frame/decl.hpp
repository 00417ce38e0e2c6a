// Routine declarations: the one place where a routine's Python signature is written.
//
// A declaration lists the routine's slots in the order in which its native routine (the
// adapter of an engine routine, the computation routine of a utility routine) takes them.
// Everything else is derived from that list: the Python argument names (required ones in
// slot order, then optional ones), the results (output slots in slot order), the
// documentation texts, the parse format, the conversion order and the messages. The
// native routine receives one address per slot, then, by value, the length of every string
// slot in slot order.
//
// This header includes no Python or numpy header, so that adapters compile on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace pykel {

enum class Kind : std::uint8_t {
    Int,     // input int: 32-bit signed integer
    Logical, // input int documented, converted by truth value to 0 or 1
    Real4,   // input float narrowed to an IEEE single
    Real8,   // input float kept as an IEEE double
    Str,     // input string, free width (width < 0) or fixed width
    Array,   // input rank-1 array of 'f', 'i' or 'd'
    OutInt,
    OutByte, // 1-byte signed integer, returned sign-extended
    OutReal4,
    OutReal8,
    OutStr,   // hidden output string of a fixed width
    OutArray, // hidden output array of rank 1 or 2
};

// The input kinds come first and the output kinds from OutInt on: is_output compares with
// OutInt. A kind added to the enum belongs on its side of OutInt, and in this list.
static_assert(Kind::Int < Kind::OutInt && Kind::Logical < Kind::OutInt &&
                  Kind::Real4 < Kind::OutInt && Kind::Real8 < Kind::OutInt &&
                  Kind::Str < Kind::OutInt && Kind::Array < Kind::OutInt,
              "every input kind comes before OutInt");
static_assert(Kind::OutByte >= Kind::OutInt && Kind::OutReal4 >= Kind::OutInt &&
                  Kind::OutReal8 >= Kind::OutInt && Kind::OutStr >= Kind::OutInt &&
                  Kind::OutArray >= Kind::OutInt,
              "every output kind comes from OutInt on");

constexpr bool is_output(Kind k) {
    return k >= Kind::OutInt;
}

constexpr int kMaxSlots = 14;
constexpr int kMaxArgs = 8; // Python arguments of one routine

struct Slot {
    const char* name = nullptr;
    Kind kind = Kind::Int;
    bool optional = false;
    int width = -1; // Str: -1 free width, else fixed; OutStr: the width
    char dtype = 0; // Array / OutArray element type: 'f', 'd' or 'i'
    int rank = 0;   // OutArray: 1 or 2
    const char* dim_name[2] = {nullptr, nullptr}; // OutArray: int slots sizing each dimension;
                                                  // Array: the int slot naming its bound
    int fixed_bound = -1;                         // Array: a bound fixed by a number (e.g. 2)
    const char* len_of = nullptr; // optional Int whose default is the length of this array
    bool size_check = false;      // the default-length count is checked against its array
    // Indices resolved by Decl from the names above.
    std::int8_t dim[2] = {-1, -1};
    std::int8_t len_slot = -1;
};

// ---- slot builders ---------------------------------------------------------------------------
constexpr Slot in_int(const char* n) {
    return Slot{n, Kind::Int};
}
constexpr Slot in_logical(const char* n) {
    return Slot{n, Kind::Logical};
}
constexpr Slot in_real4(const char* n) {
    return Slot{n, Kind::Real4};
}
constexpr Slot in_real8(const char* n) {
    return Slot{n, Kind::Real8};
}
constexpr Slot in_str(const char* n, int width = -1) {
    Slot s{n, Kind::Str};
    s.width = width;
    return s;
}
// Input array whose bound is the int slot `bound` (its value, or, when that slot's default
// is this array's length, whatever length the array has).
constexpr Slot in_array(const char* n, char dtype, const char* bound) {
    Slot s{n, Kind::Array};
    s.dtype = dtype;
    s.dim_name[0] = bound;
    return s;
}
// Input array whose bound is a fixed number.
constexpr Slot in_array(const char* n, char dtype, int fixed) {
    Slot s{n, Kind::Array};
    s.dtype = dtype;
    s.fixed_bound = fixed;
    return s;
}
constexpr Slot optional(Slot s) {
    s.optional = true;
    return s;
}
// Optional count defaulting to the length of array `of`; `checked` adds the dependent-size
// check len(of) >= count.
constexpr Slot opt_len(const char* n, const char* of, bool checked) {
    Slot s{n, Kind::Int, true};
    s.len_of = of;
    s.size_check = checked;
    return s;
}
constexpr Slot out_int(const char* n) {
    return Slot{n, Kind::OutInt};
}
constexpr Slot out_byte(const char* n) {
    return Slot{n, Kind::OutByte};
}
constexpr Slot out_real4(const char* n) {
    return Slot{n, Kind::OutReal4};
}
constexpr Slot out_real8(const char* n) {
    return Slot{n, Kind::OutReal8};
}
constexpr Slot out_str(const char* n, int width) {
    Slot s{n, Kind::OutStr};
    s.width = width;
    return s;
}
constexpr Slot out_array(const char* n, char dtype, const char* dim0, const char* dim1 = nullptr) {
    Slot s{n, Kind::OutArray};
    s.dtype = dtype;
    s.rank = dim1 ? 2 : 1;
    s.dim_name[0] = dim0;
    s.dim_name[1] = dim1;
    return s;
}

constexpr bool same_name(const char* a, const char* b) {
    if (a == nullptr || b == nullptr)
        return false;
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Whether the wrapper converts (input argument) or creates (hidden string or array) the slot
// before the call; a scalar output simply starts at zero.
constexpr bool has_step(Kind k) {
    return !is_output(k) || k == Kind::OutStr || k == Kind::OutArray;
}

// A routine's declaration. `conversion_order` lists slot names in conversion/creation order
// where that order is not the default one (required arguments, optional arguments, hidden
// strings, hidden arrays, each group in slot order); it must then name every slot that is
// converted or created, once. `order` holds the order in force, given or default.
//
// A mistake in a declaration does not stop the construction: the checks below find it, and
// make_routine turns each into a compile-time error of the routine it is instantiated for.
struct Decl {
    const char* name = nullptr;
    Slot slots[kMaxSlots] = {};
    std::int8_t nslots = 0;
    std::int8_t order[kMaxSlots] = {};
    std::int8_t norder = 0;
    bool overflow = false; // more slots, or more names in the order, than kMaxSlots

    constexpr Decl() = default;
    constexpr Decl(const char* routine, std::initializer_list<Slot> list,
                   std::initializer_list<const char*> conversion_order = {})
        : name(routine) {
        if (list.size() > kMaxSlots || conversion_order.size() > kMaxSlots) {
            overflow = true;
            return;
        }
        for (const Slot& s : list)
            slots[nslots++] = s;
        for (int i = 0; i < nslots; ++i) {
            Slot& s = slots[i];
            for (int d = 0; d < 2; ++d)
                s.dim[d] = static_cast<std::int8_t>(index_of(s.dim_name[d]));
            s.len_slot = static_cast<std::int8_t>(index_of(s.len_of));
        }
        if (conversion_order.size() != 0) {
            for (const char* n : conversion_order)
                order[norder++] = static_cast<std::int8_t>(index_of(n));
            return;
        }
        for (int group = 0; group < 4; ++group) {
            for (int k = 0; k < nslots; ++k) {
                const Slot& s = slots[k];
                const bool in = !is_output(s.kind);
                const bool take = group == 0   ? in && !s.optional
                                  : group == 1 ? in && s.optional
                                  : group == 2 ? s.kind == Kind::OutStr
                                               : s.kind == Kind::OutArray;
                if (take)
                    order[norder++] = static_cast<std::int8_t>(k);
            }
        }
    }
    constexpr int index_of(const char* n) const {
        for (int i = 0; i < nslots; ++i)
            if (same_name(slots[i].name, n))
                return i;
        return -1;
    }
    constexpr int count_strings() const {
        int n = 0;
        for (int i = 0; i < nslots; ++i)
            n += (slots[i].kind == Kind::Str || slots[i].kind == Kind::OutStr) ? 1 : 0;
        return n;
    }
    // The place of slot `k` in the order, or -1.
    constexpr int step_of(int k) const {
        for (int i = 0; i < norder; ++i)
            if (order[i] == k)
                return i;
        return -1;
    }

    // ---- structural soundness, checked at compile time for every declared routine ----
    // The slots fit the wrapper's per-call storage and its parser call.
    constexpr bool fits() const {
        int args = 0;
        for (int i = 0; i < nslots; ++i)
            args += is_output(slots[i].kind) ? 0 : 1;
        return !overflow && args <= kMaxArgs;
    }
    // Every name refers to a slot of the kind it needs: an array's bound or dimension to an
    // input int, a defaulted count to an input array, an order entry to some slot.
    constexpr bool names_resolve() const {
        for (int i = 0; i < nslots; ++i) {
            const Slot& s = slots[i];
            for (int d = 0; d < 2; ++d)
                if (s.dim_name[d] && (s.dim[d] < 0 || slots[s.dim[d]].kind != Kind::Int))
                    return false;
            if (s.len_of && (s.len_slot < 0 || slots[s.len_slot].kind != Kind::Array))
                return false;
        }
        for (int i = 0; i < norder; ++i)
            if (order[i] < 0)
                return false;
        return true;
    }
    // The order names every converted or created slot exactly once, and no other slot.
    constexpr bool order_complete() const {
        for (int k = 0; k < nslots; ++k) {
            int seen = 0;
            for (int i = 0; i < norder; ++i)
                seen += order[i] == k ? 1 : 0;
            if (seen != (has_step(slots[k].kind) ? 1 : 0))
                return false;
        }
        return true;
    }
    // A count defaulting to an array's length is settled after that array is converted.
    constexpr bool counts_follow_arrays() const {
        for (int k = 0; k < nslots; ++k)
            if (slots[k].len_slot >= 0 && step_of(slots[k].len_slot) > step_of(k))
                return false;
        return true;
    }
    // An array's dimensions are converted before the array: an input array's bound (unless
    // that bound is the count defaulting to this very array's length) and each dimension of
    // a hidden array.
    constexpr bool dimensions_precede_arrays() const {
        for (int k = 0; k < nslots; ++k) {
            const Slot& s = slots[k];
            for (int d = 0; d < 2; ++d) {
                if (s.dim[d] < 0 || (s.kind == Kind::Array && slots[s.dim[d]].len_slot == k))
                    continue;
                if (step_of(s.dim[d]) > step_of(k))
                    return false;
            }
        }
        return true;
    }
};

// ---- native routine signatures -----------------------------------------------------------------
// The storage type a slot hands to the native routine, by address.
template <typename T> constexpr bool slot_accepts(Kind k, char dtype) {
    using U = std::remove_cv_t<T>;
    switch (k) {
    case Kind::Int:
    case Kind::Logical:
    case Kind::OutInt:
        return std::is_same_v<U, int>;
    case Kind::OutByte:
        return std::is_same_v<U, signed char>;
    case Kind::Real4:
    case Kind::OutReal4:
        return std::is_same_v<U, float>;
    case Kind::Real8:
    case Kind::OutReal8:
        return std::is_same_v<U, double>;
    case Kind::Str:
    case Kind::OutStr:
        return std::is_same_v<U, char>;
    case Kind::Array:
    case Kind::OutArray:
        return (dtype == 'f' && std::is_same_v<U, float>) ||
               (dtype == 'd' && std::is_same_v<U, double>) ||
               (dtype == 'i' && std::is_same_v<U, int>);
    }
    return false;
}

namespace detail {
template <std::size_t I, typename... P> constexpr std::size_t rank_among(bool want_ptr) {
    constexpr bool is_ptr[] = {std::is_pointer_v<P>..., false};
    std::size_t r = 0;
    for (std::size_t j = 0; j < I; ++j)
        r += (is_ptr[j] == want_ptr) ? 1 : 0;
    return r;
}
template <typename T, std::size_t I, typename... P> constexpr bool param_matches(const Decl& d) {
    if constexpr (std::is_pointer_v<T>) {
        const Slot& s = d.slots[rank_among<I, P...>(true)];
        return slot_accepts<std::remove_pointer_t<T>>(s.kind, s.dtype);
    } else {
        return std::is_same_v<T, int>;
    }
}
template <typename... P, std::size_t... I>
constexpr bool params_match(const Decl& d, std::index_sequence<I...>) {
    return (param_matches<P, I, P...>(d) && ... && true);
}
} // namespace detail

// The native routine takes one address per slot, of the slot's storage type, then one int
// length per string slot.
template <typename... P> constexpr bool signature_matches(const Decl& d, void (*)(P...)) {
    constexpr bool is_ptr[] = {std::is_pointer_v<P>..., false};
    constexpr std::size_t n = sizeof...(P);
    std::size_t ptrs = 0, lens = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (is_ptr[i]) {
            if (lens != 0)
                return false; // lengths stand after every address
            ++ptrs;
        } else {
            ++lens;
        }
    }
    if (ptrs != static_cast<std::size_t>(d.nslots) ||
        lens != static_cast<std::size_t>(d.count_strings()))
        return false;
    return detail::params_match<P...>(d, std::index_sequence_for<P...>{});
}

// Calls a native routine with one address per slot and the string lengths.
using Invoker = void (*)(void* fn, void* const* addr, const int* lens);

namespace detail {
template <typename T, std::size_t I, typename... P> T pick(void* const* addr, const int* lens) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(addr[rank_among<I, P...>(true)]);
    else
        return lens[rank_among<I, P...>(false)];
}
template <typename... P, std::size_t... I>
void call(void (*f)(P...), void* const* addr, const int* lens, std::index_sequence<I...>) {
    (void)addr; // a routine without slots uses neither
    (void)lens;
    f(pick<P, I, P...>(addr, lens)...);
}
} // namespace detail

template <typename... P> void invoke(void* fn, void* const* addr, const int* lens) {
    detail::call(reinterpret_cast<void (*)(P...)>(fn), addr, lens, std::index_sequence_for<P...>{});
}
template <typename... P> constexpr Invoker invoker_for(void (*)(P...)) {
    return &invoke<P...>;
}

// A check of the converted arguments that the declaration alone cannot express. It sees
// the slot addresses and, for array slots, the converted lengths; it returns nullptr when
// the call may go on, else the message of the module's error to raise.
using Guard = const char* (*)(void* const* addr, const std::ptrdiff_t* lengths, char* buf,
                              std::size_t bufsize);

// One entry of a module's routine table.
struct Routine {
    const Decl* decl;
    void* native;   // the adapter or computation routine (exposed as _cpointer)
    Invoker invoke; // calls `native` with the slots
    Guard guard = nullptr;
};

// A routine table entry. A declaration that fails a check stops the build; the compiler
// names the routine (the template arguments D and Fn) beside the failing check.
template <const Decl& D, auto Fn> constexpr Routine make_routine(Guard guard = nullptr) {
    static_assert(D.fits(), "declaration: more slots, order names or arguments than a routine "
                            "may have");
    static_assert(D.names_resolve(), "declaration: a bound, dimension, defaulted count or order "
                                     "entry names no slot of the kind it needs");
    static_assert(D.order_complete(), "declaration: the conversion order must name every input "
                                      "argument, hidden string and hidden array exactly once");
    static_assert(D.counts_follow_arrays(), "declaration: a count defaulting to an array's length "
                                            "must come after that array in the conversion order");
    static_assert(D.dimensions_precede_arrays(), "declaration: an array's dimensions must come "
                                                 "before the array in the conversion order");
    static_assert(signature_matches(D, Fn), "native routine does not match its declaration");
    return Routine{&D, reinterpret_cast<void*>(Fn), invoker_for(Fn), guard};
}

} // namespace pykel
