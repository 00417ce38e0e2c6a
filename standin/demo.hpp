// The demonstration network the stand-in engine answers from when no test scripted a call:
// four nodes, three pipes in a row and a tank, with a day of hourly results.
#pragma once

#include "../engine/element_types.hpp"

#include <cstring>
#include <string>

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

inline int count(int typelt) {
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
inline std::string id(int typelt, int num) {
    if (typelt == pykel::kNodeType && num >= 1 && num <= 4)
        return kNodes[num - 1].id;
    if (typelt == pykel::kLinkType && num >= 1 && num <= 3)
        return kLinks[num - 1].id;
    if (typelt == pykel::kTankType && num == 1)
        return kTank;
    return "";
}

// The 1-based number of an identifier given as a buffer and its length, or 0.
inline int number(int typelt, const char* sid, int len) {
    std::string s(sid ? sid : "", sid && len > 0 ? static_cast<std::size_t>(len) : 0);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    for (int n = 1; n <= count(typelt); ++n)
        if (id(typelt, n) == s)
            return n;
    return 0;
}

inline std::string text(const char* p, int len) {
    return std::string(p ? p : "", p && len > 0 ? static_cast<std::size_t>(len) : 0);
}

} // namespace standin::demo

namespace standin::demo {

// The text of a character buffer without its trailing blanks.
inline std::string trimmed(const char* p, int len) {
    std::string s = text(p, len);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

inline int length_of(const char* t) {
    return static_cast<int>(std::string(t).size());
}

} // namespace standin::demo
