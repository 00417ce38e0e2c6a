// Stand-in entry points: selections, link geometry and link end nodes, and the distance
// from a point to a link, which answers from the same link geometry.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"
#include "network_values.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

using standin::Call;
namespace demo = standin::demo;

namespace {

// ---- selections -------------------------------------------------------------------------------
// The named selections of the demonstration network: every element of a type.
struct NamedSelection {
    const char* name;
    int typelt;
};
constexpr NamedSelection kSelections[] = {
    {"NODES", pykel::kNodeType},
    {"PIPES", pykel::kLinkType},
    {"TANKS", pykel::kTankType},
};

int g_selection = -1; // the selection last named, the engine's cursor; under the WalkLock
standin::OnReset reset_selection([] { g_selection = -1; });

void select(int selection) {
    const standin::WalkLock hold;
    g_selection = selection;
}

int select_length(const char* entry, char* sname, int* nbelt, int* typelt, int len_sname) {
    Call c(entry);
    c.str(sname, len_sname).i32(nbelt).i32(typelt).len(len_sname);
    if (c.scripted())
        return c.answer();
    const std::string_view name = demo::trimmed(sname, len_sname);
    for (int i = 0; i < 3; ++i) {
        if (name == kSelections[i].name) {
            select(i);
            *nbelt = demo::count(kSelections[i].typelt);
            *typelt = kSelections[i].typelt;
            return 0;
        }
    }
    select(-1);
    return 1; // unknown selection
}

int select_members(const char* entry, int* nbelt, int* selbuf) {
    Call c(entry);
    c.i32(nbelt).out(selbuf, *nbelt > 0 ? *nbelt : 0, 'i');
    if (c.scripted())
        return c.answer();
    int selection;
    {
        const standin::WalkLock hold;
        selection = g_selection;
    }
    if (selection < 0)
        return 1;
    const int n = std::min(*nbelt, demo::count(kSelections[selection].typelt));
    for (int i = 0; i < n; ++i)
        selbuf[i] = i + 1;
    return 0;
}

// ---- link geometry ----------------------------------------------------------------------------
struct Point {
    double x, y;
};
// The interior points of each link's polyline, as many as its bends.
constexpr demo::List<Point, 2> kBends[] = {
    {{60.0, -10.0}},
    {},
    {{160.0, 100.0}, {200.0, 100.0}},
};

// A link's polyline: its first end node, its bends, its last end node, with the distance
// along it from its first point to each point.
struct Polyline {
    Point pts[4];
    double s[4];
    int size;
};

Polyline polyline(int link) {
    const demo::Link& l = demo::kLinks[link - 1];
    const demo::Node& a = demo::kNodes[l.from - 1];
    const demo::Node& b = demo::kNodes[l.to - 1];
    Polyline p{};
    p.pts[p.size++] = {a.x, a.y};
    for (const Point& q : kBends[link - 1])
        p.pts[p.size++] = q;
    p.pts[p.size++] = {b.x, b.y};
    for (int i = 1; i < p.size; ++i)
        p.s[i] = p.s[i - 1] + std::hypot(p.pts[i].x - p.pts[i - 1].x, p.pts[i].y - p.pts[i - 1].y);
    return p;
}

// Writes at most `capacity` points of a link's polyline: x, y, the elevation interpolated
// between the end nodes (or, with `distance`, the distance from the first point) and the
// attribute's value interpolated between the end nodes' values (a link attribute is the
// same all along). Returns the number of points written.
int link_points(int link, std::string_view attr, int capacity, double* xb, double* yb, float* zb,
                float* vb, bool distance) {
    using standin::elements::value;
    const Polyline p = polyline(link);
    const double length = p.s[p.size - 1];
    const demo::Link& l = demo::kLinks[link - 1];
    const int a = demo::attr_of(attr);
    const float link_value = value(pykel::kLinkType, link, a);
    const double z0 = demo::kNodes[l.from - 1].z, z1 = demo::kNodes[l.to - 1].z;
    const double v0 = value(pykel::kNodeType, l.from, a), v1 = value(pykel::kNodeType, l.to, a);
    const int n = std::min(capacity, p.size);
    for (int i = 0; i < n; ++i) {
        const double f = p.s[i] / length;
        xb[i] = p.pts[i].x;
        yb[i] = p.pts[i].y;
        zb[i] = static_cast<float>(distance ? p.s[i] : z0 + f * (z1 - z0));
        vb[i] = link_value != 0.0f ? link_value : static_cast<float>(v0 + f * (v1 - v0));
    }
    return n;
}

int polyline_entry(const char* entry, bool distance, char* sid, char* attr, int* nbval, double* xb,
                   double* yb, float* zb, float* vb, int len_sid, int len_attr) {
    Call c(entry);
    const int capacity = *nbval > 0 ? *nbval : 0;
    c.str(sid, len_sid)
        .str(attr, len_attr)
        .i32(nbval)
        .out(xb, capacity, 'd')
        .out(yb, capacity, 'd')
        .out(zb, capacity, 'f')
        .out(vb, capacity, 'f')
        .len(len_sid)
        .len(len_attr);
    if (c.scripted())
        return c.answer();
    const int link = demo::number(pykel::kLinkType, sid, len_sid);
    if (link == 0)
        return 0;
    return link_points(link, demo::text(attr, len_attr), capacity, xb, yb, zb, vb, distance);
}

int link_nodes(const char* entry, int* iarc, int* ni, int* nf) {
    Call c(entry);
    c.i32(iarc).i32(ni).i32(nf);
    if (c.scripted())
        return c.answer();
    if (*iarc < 1 || *iarc > demo::count(pykel::kLinkType))
        return 1;
    *ni = demo::kLinks[*iarc - 1].from;
    *nf = demo::kLinks[*iarc - 1].to;
    return 0;
}

} // namespace

int SelectLen(char* sname, int* nbelt, int* typelt, int len_sname) {
    return select_length(__func__, sname, nbelt, typelt, len_sname);
}
int cSelectLen(char* sname, int* nbelt, int* typelt, int len_sname) {
    return select_length(__func__, sname, nbelt, typelt, len_sname);
}
int Selection(int* nbelt, int* selbuf) {
    return select_members(__func__, nbelt, selbuf);
}
int cSelection(int* nbelt, int* selbuf) {
    return select_members(__func__, nbelt, selbuf);
}

int cGetIndexElemByID(int* typelt, char* sid, int len_sid) {
    Call c(__func__);
    c.i32(typelt).str(sid, len_sid).len(len_sid);
    if (c.scripted())
        return c.answer();
    return demo::number(*typelt, sid, len_sid);
}

// The number of bends of a link: a 16-bit count.
int GetNbCoudes(int* index) {
    Call c(__func__);
    c.i32(index);
    if (c.scripted())
        return c.answer();
    if (*index < 1 || *index > demo::count(pykel::kLinkType))
        return 0;
    return demo::kLinks[*index - 1].bends;
}

int LinkXYZV(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
             int ls, int la) {
    return polyline_entry(__func__, false, sid, attr, nbval, xb, yb, zb, vb, ls, la);
}
int cBranchXYZV(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
                int ls, int la) {
    return polyline_entry(__func__, false, sid, attr, nbval, xb, yb, zb, vb, ls, la);
}
// As LinkXYZV, with the distance along the link in place of the elevation.
int LinkXYZDV(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
              int ls, int la) {
    return polyline_entry(__func__, true, sid, attr, nbval, xb, yb, zb, vb, ls, la);
}
int cBranchXYZDV(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
                 int ls, int la) {
    return polyline_entry(__func__, true, sid, attr, nbval, xb, yb, zb, vb, ls, la);
}

int LinkBBox(char* sid, double* xmin, double* xmax, double* ymin, double* ymax, int len_sid) {
    Call c(__func__);
    c.str(sid, len_sid).f64(xmin).f64(xmax).f64(ymin).f64(ymax).len(len_sid);
    if (c.scripted())
        return c.answer();
    const int link = demo::number(pykel::kLinkType, sid, len_sid);
    if (link == 0)
        return 1;
    const Polyline line = polyline(link);
    *xmin = *xmax = line.pts[0].x;
    *ymin = *ymax = line.pts[0].y;
    for (int i = 0; i < line.size; ++i) {
        const Point& p = line.pts[i];
        *xmin = std::min(*xmin, p.x);
        *xmax = std::max(*xmax, p.x);
        *ymin = std::min(*ymin, p.y);
        *ymax = std::max(*ymax, p.y);
    }
    return 0;
}

int cGetLinkNodes(int* iarc, int* ni, int* nf) {
    return link_nodes(__func__, iarc, ni, nf);
}
int cGetBranchNodes(int* iarc, int* ni, int* nf) {
    return link_nodes(__func__, iarc, ni, nf);
}

// The distance from a point to a link's polyline, and the distances along the link from its
// first point to the nearest point (s1) and from there to its last point (s2). The flag is
// raised for a link the network does not have.
int GetDistLink(char* sid, double* xp, double* yp, double* d, double* s1, double* s2, int* flag,
                int len_sid) {
    Call c(__func__);
    c.str(sid, len_sid).f64(xp).f64(yp).f64(d).f64(s1).f64(s2).i32(flag).len(len_sid);
    if (c.scripted())
        return c.answer();
    const int link = demo::number(pykel::kLinkType, sid, len_sid);
    if (link == 0) {
        *flag = 1;
        return 1;
    }
    const Polyline line = polyline(link);
    const Point* pts = line.pts;
    const double* s = line.s;
    double best = INFINITY, along = 0.0;
    for (int i = 1; i < line.size; ++i) {
        const double ax = pts[i - 1].x, ay = pts[i - 1].y;
        const double dx = pts[i].x - ax, dy = pts[i].y - ay;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0.0 ? ((*xp - ax) * dx + (*yp - ay) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        const double dist = std::hypot(*xp - (ax + t * dx), *yp - (ay + t * dy));
        if (dist < best) {
            best = dist;
            along = s[i - 1] + t * (s[i] - s[i - 1]);
        }
    }
    *d = best;
    *s1 = along;
    *s2 = s[line.size - 1] - along;
    *flag = 0;
    return 0;
}
