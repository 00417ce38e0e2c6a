// Stand-in entry points: element counts, identifiers, attributes and element queries.
//
// GetIndexAttr and cGetIndexAttr live with the keywords (opening.cpp); GetDistLink answers
// from the link polylines and lives with them (selections.cpp).
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"
#include "network_values.hpp"

#include <cmath>
#include <cstring>
#include <string_view>

using standin::Call;
namespace demo = standin::demo;

namespace standin::elements {

using demo::kHH;
using demo::kP;
using demo::kQ;
using demo::kV;
using demo::kZ;

namespace {
// Hydraulic heads of the nodes and the tank (m), the tank's floor and its outflow.
constexpr float kHeads[] = {52.5f, 50.0f, 47.25f, 46.0f};
constexpr float kTankHead = 60.0f;
constexpr float kTankFloor = 55.0f;
constexpr float kTankOutflow = 4.25f;

float velocity(const demo::Link& l) {
    const double d = static_cast<double>(l.diameter) / 1000.0;
    const double area = 3.14159265358979 * d * d / 4.0;
    return static_cast<float>(static_cast<double>(l.flow) / 1000.0 / area);
}
} // namespace

// The value of attribute `a` of element `num` (1-based) of a type; 0.0 where there is none.
// Used by the series entry points (series.cpp) for the level of their hourly results.
float value(int typelt, int num, int a) noexcept {
    if (num < 1 || num > demo::count(typelt))
        return 0.0f;
    if (typelt == pykel::kNodeType) {
        const demo::Node& n = demo::kNodes[num - 1];
        switch (a) {
        case kQ:
            return n.demand;
        case kP:
            return kHeads[num - 1] - n.z;
        case kHH:
            return kHeads[num - 1];
        case kZ:
            return n.z;
        default:
            return 0.0f;
        }
    }
    if (typelt == pykel::kLinkType) {
        const demo::Link& l = demo::kLinks[num - 1];
        switch (a) {
        case kQ:
            return l.flow;
        case kV:
            return velocity(l);
        default:
            return 0.0f;
        }
    }
    switch (a) {
    case kQ:
        return kTankOutflow;
    case kP:
        return kTankHead - kTankFloor;
    case kHH:
        return kTankHead;
    case kZ:
        return kTankFloor;
    default:
        return 0.0f;
    }
}

} // namespace standin::elements

namespace {
using demo::attr_of;
using standin::elements::value;

int count_objects(const char* entry, int* typelt) {
    Call c(entry);
    c.i32(typelt);
    if (c.scripted())
        return c.answer();
    return demo::count(*typelt);
}

// The value of an attribute of an element given by identifier.
float value_by_id(const char* entry, int typelt, char* sid, char* sattr, int len_sid,
                  int len_sattr) {
    Call c(entry);
    c.str(sid, len_sid).str(sattr, len_sattr).len(len_sid).len(len_sattr);
    if (c.scripted())
        return c.answer_f32();
    return value(typelt, demo::number(typelt, sid, len_sid), attr_of(demo::text(sattr, len_sattr)));
}

// The value of an attribute of an element given by number, written into `val`.
int value_by_number(const char* entry, int typelt, int* num, std::int16_t* attr, float* val) {
    Call c(entry);
    c.i32(num).i16(attr).f32(val);
    if (c.scripted())
        return c.answer();
    if (*num < 1 || *num > demo::count(typelt))
        return 1;
    *val = value(typelt, *num, *attr);
    return 0;
}

int node_position(const char* entry, char* sid, double* x, double* y, float* z, float* dz,
                  int len_sid) {
    Call c(entry);
    c.str(sid, len_sid).f64(x).f64(y).f32(z).f32(dz).len(len_sid);
    if (c.scripted())
        return c.answer();
    const int n = demo::number(pykel::kNodeType, sid, len_sid);
    if (n == 0)
        return 1;
    const demo::Node& node = demo::kNodes[n - 1];
    *x = node.x;
    *y = node.y;
    *z = node.z;
    *dz = 0.0f; // the demonstration network has no elevation tolerance
    return 0;
}

int identifier(const char* entry, int* typelt, int* num, char* sid, int len_sid) {
    Call c(entry);
    c.i32(typelt).i32(num).str(sid, len_sid).len(len_sid);
    if (c.scripted())
        return c.answer();
    const std::string_view id = demo::id(*typelt, *num); // empty for no such element
    standin::put(sid, len_sid, id);
    return static_cast<int>(id.size());
}

// The text attributes of the demonstration network: ID, TYPE, and FROM and TO of a link.
std::string_view text_attribute(int typelt, int num, std::string_view keyword) {
    const std::string_view k = demo::trimmed(keyword);
    if (num < 1 || num > demo::count(typelt))
        return "";
    if (k == "ID")
        return demo::id(typelt, num);
    if (k == "TYPE")
        return typelt == pykel::kNodeType   ? "JUNCTION"
               : typelt == pykel::kLinkType ? "PIPE"
                                            : "TANK";
    if (typelt == pykel::kLinkType && (k == "FROM" || k == "TO")) {
        const demo::Link& l = demo::kLinks[num - 1];
        return demo::id(pykel::kNodeType, k == "FROM" ? l.from : l.to);
    }
    return "";
}

int text_by_id(const char* entry, int* typelt, char* sid, char* sattr, char* str, int len_sid,
               int len_sattr, int len_str) {
    Call c(entry);
    c.i32(typelt)
        .str(sid, len_sid)
        .str(sattr, len_sattr)
        .str(str, len_str)
        .len(len_sid)
        .len(len_sattr)
        .len(len_str);
    if (c.scripted())
        return c.answer();
    const std::string_view t =
        text_attribute(*typelt, demo::number(*typelt, sid, len_sid), demo::text(sattr, len_sattr));
    standin::put(str, len_str, t);
    return static_cast<int>(t.size());
}
} // namespace

int GetNbObjects(int* typelt) {
    return count_objects(__func__, typelt);
}
int cGetNbObjects(int* typelt) {
    return count_objects(__func__, typelt);
}

int GetElementIndex(int* typelt, char* sid, int* num, int len_sid) {
    Call c(__func__);
    c.i32(typelt).str(sid, len_sid).i32(num).len(len_sid);
    if (c.scripted())
        return c.answer();
    *num = demo::number(*typelt, sid, len_sid);
    return *num > 0 ? 0 : 1;
}

float NodeValbyID(char* sid, char* sattr, int ls, int la) {
    return value_by_id(__func__, pykel::kNodeType, sid, sattr, ls, la);
}
float cNodeValbyID(char* sid, char* sattr, int ls, int la) {
    return value_by_id(__func__, pykel::kNodeType, sid, sattr, ls, la);
}
float LinkValbyID(char* sid, char* sattr, int ls, int la) {
    return value_by_id(__func__, pykel::kLinkType, sid, sattr, ls, la);
}
float cBranchValbyID(char* sid, char* sattr, int ls, int la) {
    return value_by_id(__func__, pykel::kLinkType, sid, sattr, ls, la);
}
// The day's mean: the hourly results of the demonstration network vary around their level.
float MeanValbyID(char* sid, char* sattr, int ls, int la) {
    return value_by_id(__func__, pykel::kNodeType, sid, sattr, ls, la);
}
float cMeanValbyID(char* sid, char* sattr, int ls, int la) {
    return value_by_id(__func__, pykel::kNodeType, sid, sattr, ls, la);
}
float TankValbyID(char* sid, char* sattr, int ls, int la) {
    return value_by_id(__func__, pykel::kTankType, sid, sattr, ls, la);
}
float cRsvValbyID(char* sid, char* sattr, int ls, int la) {
    return value_by_id(__func__, pykel::kTankType, sid, sattr, ls, la);
}

int GetNodeAttr(int* num, std::int16_t* attr, float* val) {
    return value_by_number(__func__, pykel::kNodeType, num, attr, val);
}
int GetLinkAttr(int* num, std::int16_t* attr, float* val) {
    return value_by_number(__func__, pykel::kLinkType, num, attr, val);
}
// Also returns the value it writes.
float GetTankAttr(int* num, std::int16_t* attr, float* val) {
    Call c(__func__);
    c.i32(num).i16(attr).f32(val);
    if (c.scripted())
        return c.answer_f32();
    if (*num < 1 || *num > demo::count(pykel::kTankType))
        return 0.0f;
    *val = value(pykel::kTankType, *num, *attr);
    return *val;
}

int NodePosbyID(char* sid, double* x, double* y, float* z, float* dz, int len_sid) {
    return node_position(__func__, sid, x, y, z, dz, len_sid);
}
int cNodePosbyID(char* sid, double* x, double* y, float* z, float* dz, int len_sid) {
    return node_position(__func__, sid, x, y, z, dz, len_sid);
}

int GetIdElem(int* typelt, int* num, char* sid, int len_sid) {
    return identifier(__func__, typelt, num, sid, len_sid);
}
int cGetIdElem(int* typelt, int* num, char* sid, int len_sid) {
    return identifier(__func__, typelt, num, sid, len_sid);
}

int StrAttrbyID(int* typelt, char* sid, char* sattr, char* str, int ls, int la, int lstr) {
    return text_by_id(__func__, typelt, sid, sattr, str, ls, la, lstr);
}
int cStrAttrbyID(int* typelt, char* sid, char* sattr, char* str, int ls, int la, int lstr) {
    return text_by_id(__func__, typelt, sid, sattr, str, ls, la, lstr);
}

int StrAttrbyNum(int* typelt, int* num, char* sattr, char* str, int len_sattr, int len_str) {
    Call c(__func__);
    c.i32(typelt).i32(num).str(sattr, len_sattr).str(str, len_str).len(len_sattr).len(len_str);
    if (c.scripted())
        return c.answer();
    const std::string_view t = text_attribute(*typelt, *num, demo::text(sattr, len_sattr));
    standin::put(str, len_str, t);
    return static_cast<int>(t.size());
}

// The network is symmetric about its middle: N1 faces N4 and N2 faces N3.
int GetSymmetricNodeID(char* sid, char* sids, int len_sid, int len_sids) {
    Call c(__func__);
    c.str(sid, len_sid).str(sids, len_sids).len(len_sid).len(len_sids);
    if (c.scripted())
        return c.answer();
    const int n = demo::number(pykel::kNodeType, sid, len_sid);
    standin::put(sids, len_sids, n == 0 ? "" : demo::id(pykel::kNodeType, 5 - n));
    return n == 0 ? 1 : 0;
}

// Takes no length: the identifier ends at the NUL behind its characters.
int cShearStr(char* sid, float* v, float* s, float* ds) {
    Call c(__func__);
    const int len = sid ? static_cast<int>(std::strlen(sid)) : 0;
    c.str(sid, len).f32(v).f32(s).f32(ds);
    if (c.scripted())
        return c.answer();
    const int n = demo::number(pykel::kLinkType, sid, len);
    if (n == 0)
        return 1;
    // Wall shear stress (Pa) of water at speed v with a friction factor of 0.02:
    // s = rho * f / 8 * v^2, and its derivative with respect to v.
    const float k = 1000.0f * 0.02f / 8.0f;
    *s = k * *v * *v;
    *ds = 2.0f * k * *v;
    return 0;
}
