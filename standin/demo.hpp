// The demonstration network the stand-in engine answers from when no test scripted a call:
// four nodes, three pipes in a row and a tank, with a day of hourly results. All of it is
// constant data: answering from it allocates nothing.
#pragma once

#include "../engine/element_types.hpp"

#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace standin::demo {

constexpr int kVersion = 20250101;

struct Node {
    const char* id;
    double x, y;
    float z;      // elevation
    float demand; // base demand
};
inline constexpr Node kNodes[] = {
    {"N1", 0.0, 0.0, 12.5f, 0.0f},
    {"N2", 120.0, 0.0, 10.0f, 1.5f},
    {"N3", 120.0, 90.0, 8.25f, 2.0f},
    {"N4", 240.0, 90.0, 7.0f, 0.75f},
};

struct Link {
    const char* id;
    int from, to;   // 1-based node numbers
    float diameter; // mm
    float flow;     // l/s
    int bends;      // interior polyline points
};
inline constexpr Link kLinks[] = {
    {"P1", 1, 2, 200.0f, 4.25f, 1},
    {"P2", 2, 3, 150.0f, 2.75f, 0},
    {"P3", 3, 4, 100.0f, 0.75f, 2},
};

inline constexpr const char* kTank = "T1";
inline constexpr int kSteps = 25; // hourly, 0 h to 24 h

// The attribute keywords, by index (GetAttr; GetIndexAttr gives the index plus 1), and their
// long names.
inline constexpr std::string_view kAttrs[] = {"Q", "V", "P", "HH", "Z"};
inline constexpr std::string_view kAttrNames[] = {"FLOW", "VELOCITY", "PRESSURE", "HEAD",
                                                  "ELEVATION"};
inline constexpr int kNbAttrs = 5;
// Attribute indices, as GetIndexAttr gives them.
enum Attr : int { kNone = 0, kQ = 1, kV = 2, kP = 3, kHH = 4, kZ = 5 };

// The characters of a buffer of `len` characters; none for a null buffer or a length below 1.
constexpr std::string_view text(const char* p, int len) {
    return p != nullptr && len > 0 ? std::string_view(p, static_cast<std::size_t>(len))
                                   : std::string_view();
}

// Without its trailing blanks, as the engine reads a name.
constexpr std::string_view trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}
constexpr std::string_view trimmed(const char* p, int len) {
    return trimmed(text(p, len));
}

// The index of an attribute keyword (trailing blanks aside), or kNone.
constexpr int attr_of(std::string_view keyword) {
    keyword = trimmed(keyword);
    for (int i = 0; i < kNbAttrs; ++i)
        if (keyword == kAttrs[i])
            return i + 1;
    return kNone;
}

constexpr int count(int typelt) {
    switch (typelt) {
    case pykel::kNodeType:
        return 4;
    case pykel::kLinkType:
        return 3;
    case pykel::kTankType:
        return 1;
    default:
        return 0;
    }
}

// The identifier of element `num` (1-based) of a type, or "" when there is none.
constexpr std::string_view id(int typelt, int num) {
    if (num < 1 || num > count(typelt))
        return "";
    if (typelt == pykel::kNodeType)
        return kNodes[num - 1].id;
    if (typelt == pykel::kLinkType)
        return kLinks[num - 1].id;
    return kTank;
}

// The 1-based number of an identifier (trailing blanks aside), or 0.
constexpr int number(int typelt, std::string_view sid) {
    sid = trimmed(sid);
    for (int n = 1; n <= count(typelt); ++n)
        if (id(typelt, n) == sid)
            return n;
    return 0;
}
constexpr int number(int typelt, const char* sid, int len) {
    return number(typelt, text(sid, len));
}

constexpr int length_of(std::string_view t) {
    return static_cast<int>(t.size());
}

// A short list of constant values, written as a braced list of at most N of them.
template <typename T, std::size_t N> struct List {
    T items[N]{};
    std::size_t size = 0;

    constexpr List() = default;
    constexpr List(std::initializer_list<T> values) {
        for (const T& v : values)
            items[size++] = v; // more than N: no constant, the build fails
    }
    constexpr const T* begin() const { return items; }
    constexpr const T* end() const { return items + size; }
    constexpr const T& operator[](std::size_t i) const { return items[i]; }
    // Item `idx` counted from 1, or null.
    constexpr const T* at(int idx) const {
        return idx >= 1 && static_cast<std::size_t>(idx) <= size
                   ? &items[static_cast<std::size_t>(idx - 1)]
                   : nullptr;
    }
};

// The number of characters of `text` that fit in a buffer of `width`.
constexpr int fitting(std::string_view text, int width) {
    return width <= 0 ? 0
                      : static_cast<int>(text.size() < static_cast<std::size_t>(width)
                                             ? text.size()
                                             : static_cast<std::size_t>(width));
}

} // namespace standin::demo
