// Stand-in entry points: selections, link geometry and link end nodes, and the distance
// from a point to a link, which answers from the same link geometry.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"
#include "network_values.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

int g_selection = -1; // the selection last named, the engine's cursor
standin::OnReset reset_selection([] { g_selection = -1; });

int select_length(const char* entry, char* sname, int* nbelt, int* typelt, int len_sname) {
    Call c(entry);
    c.str(sname, len_sname).i32(nbelt).i32(typelt).len(len_sname);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    std::string name = demo::text(sname, len_sname);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    for (int i = 0; i < 3; ++i) {
        if (name == kSelections[i].name) {
            g_selection = i;
            *nbelt = demo::count(kSelections[i].typelt);
            *typelt = kSelections[i].typelt;
            return 0;
        }
    }
    g_selection = -1;
    return 1; // unknown selection
}

int select_members(const char* entry, int* nbelt, int* selbuf) {
    Call c(entry);
    c.i32(nbelt).out(selbuf, *nbelt > 0 ? *nbelt : 0, 'i');
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    if (g_selection < 0)
        return 1;
    const int n = std::min(*nbelt, demo::count(kSelections[g_selection].typelt));
    for (int i = 0; i < n; ++i)
        selbuf[i] = i + 1;
    return 0;
}

// ---- link geometry ----------------------------------------------------------------------------
struct Point {
    double x, y;
};
// The interior points of each link's polyline, as many as its bends.
const std::vector<Point>& bends(int link) {
    static const std::vector<Point> table[] = {
        {{60.0, -10.0}},
        {},
        {{160.0, 100.0}, {200.0, 100.0}},
    };
    return table[link - 1];
}

// The polyline of link `link` (1-based): its first end node, its bends, its last end node.
std::vector<Point> polyline(int link) {
    const demo::Link& l = demo::kLinks[link - 1];
    const demo::Node& a = demo::kNodes[l.from - 1];
    const demo::Node& b = demo::kNodes[l.to - 1];
    std::vector<Point> pts{{a.x, a.y}};
    for (const Point& p : bends(link))
        pts.push_back(p);
    pts.push_back({b.x, b.y});
    return pts;
}

// Distances along a polyline from its first point.
std::vector<double> abscissae(const std::vector<Point>& pts) {
    std::vector<double> s{0.0};
    for (std::size_t i = 1; i < pts.size(); ++i)
        s.push_back(s.back() + std::hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y));
    return s;
}

// Writes at most `capacity` points of a link's polyline: x, y, the elevation interpolated
// between the end nodes (or, with `distance`, the distance from the first point) and the
// attribute's value interpolated between the end nodes' values (a link attribute is the
// same all along). Returns the number of points written.
int link_points(int link, const std::string& attr, int capacity, double* xb, double* yb, float* zb,
                float* vb, bool distance) {
    using standin::elements::attr_of;
    using standin::elements::value;
    const std::vector<Point> pts = polyline(link);
    const std::vector<double> s = abscissae(pts);
    const demo::Link& l = demo::kLinks[link - 1];
    const auto a = attr_of(attr);
    const float link_value = value(pykel::kLinkType, link, a);
    const double z0 = demo::kNodes[l.from - 1].z, z1 = demo::kNodes[l.to - 1].z;
    const double v0 = value(pykel::kNodeType, l.from, a), v1 = value(pykel::kNodeType, l.to, a);
    const int n = std::min(capacity, static_cast<int>(pts.size()));
    for (int i = 0; i < n; ++i) {
        const double f = s[static_cast<std::size_t>(i)] / s.back();
        xb[i] = pts[static_cast<std::size_t>(i)].x;
        yb[i] = pts[static_cast<std::size_t>(i)].y;
        zb[i] = static_cast<float>(distance ? s[static_cast<std::size_t>(i)] : z0 + f * (z1 - z0));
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
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    const int link = demo::number(pykel::kLinkType, sid, len_sid);
    if (link == 0)
        return 0;
    return link_points(link, demo::text(attr, len_attr), capacity, xb, yb, zb, vb, distance);
}

int link_nodes(const char* entry, int* iarc, int* ni, int* nf) {
    Call c(entry);
    c.i32(iarc).i32(ni).i32(nf);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    if (*iarc < 1 || *iarc > demo::count(pykel::kLinkType))
        return 1;
    *ni = demo::kLinks[*iarc - 1].from;
    *nf = demo::kLinks[*iarc - 1].to;
    return 0;
}

} // namespace

int SelectLen(char* sname, int* nbelt, int* typelt, int len_sname) {
    return select_length("SelectLen", sname, nbelt, typelt, len_sname);
}
int cSelectLen(char* sname, int* nbelt, int* typelt, int len_sname) {
    return select_length("cSelectLen", sname, nbelt, typelt, len_sname);
}
int Selection(int* nbelt, int* selbuf) {
    return select_members("Selection", nbelt, selbuf);
}
int cSelection(int* nbelt, int* selbuf) {
    return select_members("cSelection", nbelt, selbuf);
}

int cGetIndexElemByID(int* typelt, char* sid, int len_sid) {
    Call c("cGetIndexElemByID");
    c.i32(typelt).str(sid, len_sid).len(len_sid);
    if (c.scripted())
        return c.ret_int(0);
    return demo::number(*typelt, sid, len_sid);
}

// The number of bends of a link: a 16-bit count.
int GetNbCoudes(int* index) {
    Call c("GetNbCoudes");
    c.i32(index);
    if (c.scripted())
        return c.ret_int(0);
    if (*index < 1 || *index > demo::count(pykel::kLinkType))
        return 0;
    return demo::kLinks[*index - 1].bends;
}

int LinkXYZV(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
             int ls, int la) {
    return polyline_entry("LinkXYZV", false, sid, attr, nbval, xb, yb, zb, vb, ls, la);
}
int cBranchXYZV(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
                int ls, int la) {
    return polyline_entry("cBranchXYZV", false, sid, attr, nbval, xb, yb, zb, vb, ls, la);
}
// As LinkXYZV, with the distance along the link in place of the elevation.
int LinkXYZDV(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
              int ls, int la) {
    return polyline_entry("LinkXYZDV", true, sid, attr, nbval, xb, yb, zb, vb, ls, la);
}
int cBranchXYZDV(char* sid, char* attr, int* nbval, double* xb, double* yb, float* zb, float* vb,
                 int ls, int la) {
    return polyline_entry("cBranchXYZDV", true, sid, attr, nbval, xb, yb, zb, vb, ls, la);
}

int LinkBBox(char* sid, double* xmin, double* xmax, double* ymin, double* ymax, int len_sid) {
    Call c("LinkBBox");
    c.str(sid, len_sid).f64(xmin).f64(xmax).f64(ymin).f64(ymax).len(len_sid);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    const int link = demo::number(pykel::kLinkType, sid, len_sid);
    if (link == 0)
        return 1;
    const std::vector<Point> pts = polyline(link);
    *xmin = *xmax = pts[0].x;
    *ymin = *ymax = pts[0].y;
    for (const Point& p : pts) {
        *xmin = std::min(*xmin, p.x);
        *xmax = std::max(*xmax, p.x);
        *ymin = std::min(*ymin, p.y);
        *ymax = std::max(*ymax, p.y);
    }
    return 0;
}

int cGetLinkNodes(int* iarc, int* ni, int* nf) {
    return link_nodes("cGetLinkNodes", iarc, ni, nf);
}
int cGetBranchNodes(int* iarc, int* ni, int* nf) {
    return link_nodes("cGetBranchNodes", iarc, ni, nf);
}

// The distance from a point to a link's polyline, and the distances along the link from its
// first point to the nearest point (s1) and from there to its last point (s2). The flag is
// raised for a link the network does not have.
int GetDistLink(char* sid, double* xp, double* yp, double* d, double* s1, double* s2, int* flag,
                int len_sid) {
    Call c("GetDistLink");
    c.str(sid, len_sid).f64(xp).f64(yp).f64(d).f64(s1).f64(s2).i32(flag).len(len_sid);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    const int link = demo::number(pykel::kLinkType, sid, len_sid);
    if (link == 0) {
        *flag = 1;
        return 1;
    }
    const std::vector<Point> pts = polyline(link);
    const std::vector<double> s = abscissae(pts);
    double best = INFINITY, along = 0.0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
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
    *s2 = s.back() - along;
    *flag = 0;
    return 0;
}
