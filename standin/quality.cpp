// Stand-in entry points: water quality and element vectors.
//
// The demonstration engine knows two water-quality components (chlorine and water age) at
// every node, one value per hourly step. GetWQDataInit selects a node; each GetWQData call
// then returns the next component's series until none is left. Links have the vector
// attribute XY (the points of their polyline), the tank T1 the attribute CURVE (volume by
// level); a count call selects one, the fetch call returns it.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <string_view>

using standin::Call;
using standin::demo::length_of;
using standin::demo::trimmed;

namespace {

struct Component {
    const char* code;
    const char* attr;
};
constexpr Component kComponents[] = {{"CHLORINE", "CL"}, {"AGE", "AG"}};
constexpr int kNbComponents = 2;

// This state and the vectors' below are under the WalkLock.
int g_wq_node = 0;      // selected node, 1-based; 0 for none
int g_wq_component = 0; // the component the next GetWQData call returns

// The vector selected by the last count call of links or of tanks.
constexpr int kMaxPoints = 5;
struct Vectors {
    float x[kMaxPoints], y[kMaxPoints];
    int size;
    bool selected;
};
constexpr Vectors kNone = {{}, {}, 0, false};
Vectors g_link_vectors = kNone, g_tank_vectors = kNone;

standin::OnReset reset([] {
    g_wq_node = 0;
    g_wq_component = 0;
    g_link_vectors = kNone;
    g_tank_vectors = kNone;
});

float wq_value(int component, int node, int step) {
    if (component == 0) // chlorine, mg/l: decays along the network and over the day
        return 0.5f - 0.05f * static_cast<float>(node - 1) - 0.002f * static_cast<float>(step);
    return 1.5f * static_cast<float>(node) + 0.25f * static_cast<float>(step); // age, h
}

// The polyline of link `num`: its end nodes with its interior points between them.
Vectors link_xy(int num) {
    const standin::demo::Link& l = standin::demo::kLinks[num - 1];
    const standin::demo::Node& a = standin::demo::kNodes[l.from - 1];
    const standin::demo::Node& b = standin::demo::kNodes[l.to - 1];
    Vectors v = kNone;
    v.selected = true;
    const int parts = l.bends + 1;
    for (int k = 0; k <= parts && k < kMaxPoints; ++k) {
        const double t = static_cast<double>(k) / parts;
        const double bend = k == 0 || k == parts ? 0.0 : 5.0; // interior points off the chord
        v.x[k] = static_cast<float>(a.x + (b.x - a.x) * t);
        v.y[k] = static_cast<float>(a.y + (b.y - a.y) * t + bend);
        v.size = k + 1;
    }
    return v;
}

// Volume (m3) by level (m).
constexpr Vectors kTankCurve = {
    {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, {0.0f, 75.0f, 150.0f, 225.0f, 300.0f}, 5, true};

void select(Vectors& slot, const Vectors& v) {
    const standin::WalkLock hold;
    slot = v;
}

Vectors selected(const Vectors& slot) {
    const standin::WalkLock hold;
    return slot;
}

int vectors_out(const Vectors& v, int* vec_size, int* nbval, float* vx, float* vy) {
    if (!v.selected) {
        *nbval = 0;
        return -1;
    }
    *nbval = v.size;
    for (int i = 0; i < v.size && i < *vec_size; ++i) {
        vx[i] = v.x[i];
        vy[i] = v.y[i];
    }
    return 0;
}

} // namespace

int GetNBMaxWQcomp() {
    Call c(__func__);
    return c.ret_int(kNbComponents);
}

int GetWQDataInit(char* snode, int* nvec, int len_snode) {
    Call c(__func__);
    c.str(snode, len_snode).i32(nvec).len(len_snode);
    if (c.scripted())
        return c.answer();
    const int node = standin::demo::number(pykel::kNodeType, snode, len_snode);
    {
        const standin::WalkLock hold;
        g_wq_node = node;
        g_wq_component = 0;
    }
    if (node == 0)
        return -1; // no such node: nothing selected
    *nvec = standin::demo::kSteps;
    return 0;
}

int GetWQData(int* nvecx, int* nvec, float* tvec, float* cvec, char* snode, char* scode, char* attr,
              int* lnod, int* lcod, int len_snode, int len_scode, int len_attr) {
    Call c(__func__);
    const int capacity = *nvecx > 0 ? *nvecx : 0;
    c.i32(nvecx).i32(nvec).out(tvec, capacity, 'f').out(cvec, capacity, 'f');
    c.str(snode, len_snode).str(scode, len_scode).str(attr, len_attr).i32(lnod).i32(lcod);
    c.len(len_snode).len(len_scode).len(len_attr);
    if (c.scripted())
        return c.answer();
    int num, k;
    {
        const standin::WalkLock hold;
        if (g_wq_node == 0 || g_wq_component >= kNbComponents)
            return -1;
        num = g_wq_node;
        k = g_wq_component++;
    }
    const char* node = standin::demo::kNodes[num - 1].id;
    standin::put(snode, len_snode, node);
    standin::put(scode, len_scode, kComponents[k].code);
    standin::put(attr, len_attr, kComponents[k].attr);
    *lnod = length_of(node);
    *lcod = length_of(kComponents[k].code);
    *nvec = standin::demo::kSteps;
    for (int i = 0; i < standin::demo::kSteps && i < capacity; ++i) {
        tvec[i] = static_cast<float>(i);
        cvec[i] = wq_value(k, num, i);
    }
    return 0;
}

int LinkVectLenByID(char* sid, char* sattr, int* nbval, int len_sid, int len_sattr) {
    Call c(__func__);
    c.str(sid, len_sid).str(sattr, len_sattr).i32(nbval).len(len_sid).len(len_sattr);
    if (c.scripted())
        return c.answer();
    const int num = standin::demo::number(pykel::kLinkType, sid, len_sid);
    const Vectors v = num != 0 && trimmed(sattr, len_sattr) == "XY" ? link_xy(num) : kNone;
    select(g_link_vectors, v);
    *nbval = v.size;
    return v.selected ? 0 : -1;
}

int LinkVectByID(int* vec_size, int* nbval, float* vx, float* vy) {
    Call c(__func__);
    const int capacity = *vec_size > 0 ? *vec_size : 0;
    c.i32(vec_size).i32(nbval).out(vx, capacity, 'f').out(vy, capacity, 'f');
    if (c.scripted())
        return c.answer();
    return vectors_out(selected(g_link_vectors), vec_size, nbval, vx, vy);
}

int TankVectLenByID(char* sid, char* sattr, int* nbval, int len_sid, int len_sattr) {
    Call c(__func__);
    c.str(sid, len_sid).str(sattr, len_sattr).i32(nbval).len(len_sid).len(len_sattr);
    if (c.scripted())
        return c.answer();
    const bool known = standin::demo::number(pykel::kTankType, sid, len_sid) != 0 &&
                       trimmed(sattr, len_sattr) == "CURVE";
    const Vectors& v = known ? kTankCurve : kNone;
    select(g_tank_vectors, v);
    *nbval = v.size;
    return known ? 0 : -1;
}

int TankVectByID(int* vec_size, int* nbval, float* vx, float* vy) {
    Call c(__func__);
    const int capacity = *vec_size > 0 ? *vec_size : 0;
    c.i32(vec_size).i32(nbval).out(vx, capacity, 'f').out(vy, capacity, 'f');
    if (c.scripted())
        return c.answer();
    return vectors_out(selected(g_tank_vectors), vec_size, nbval, vx, vy);
}
