// Stand-in entry points: calibration indicator, system variables, units and the results of the
// calibration module.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <cstdint>
#include <string>

using standin::Call;
using standin::demo::trimmed;

namespace {

namespace demo = standin::demo;

// The calibration indicator's thresholds, as cSetIndCal last set them.
constexpr float kThresholds[3] = {0.5f, 1.0f, 2.0f};
float g_thresholds[3] = {kThresholds[0], kThresholds[1], kThresholds[2]};
standin::OnReset reset_thresholds([] {
    for (int i = 0; i < 3; ++i)
        g_thresholds[i] = kThresholds[i];
});

// A text into a buffer of `width`, blank-padded; returns the length written.
int answer(char* buf, int width, const std::string& text) {
    standin::put(buf, width, text);
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    return static_cast<int>(text.size() < w ? text.size() : w);
}

int low32(std::uintptr_t v) {
    return static_cast<int>(static_cast<std::uint32_t>(v));
}

// The indicator of an element: the gap between simulated and measured values, and its class
// against the thresholds (1 to 4; -1 for an unknown element).
void indicator(int typelt, const char* sid, int len_sid, float* val, int* ival) {
    const int num = demo::number(typelt, sid, len_sid);
    if (num == 0) {
        *val = 0.0f;
        *ival = -1;
        return;
    }
    const float step = typelt == pykel::kLinkType ? 0.8f : 0.25f;
    *val = step * static_cast<float>(num);
    int cls = 4;
    for (int i = 2; i >= 0; --i)
        if (*val <= g_thresholds[i])
            cls = i + 1;
    *ival = cls;
}

const char* system_variable(const std::string& name) {
    if (name == "VERSION")
        return "20250101";
    if (name == "WORKDIR")
        return "/tmp/kelvora/work";
    if (name == "UNITS")
        return "SI";
    if (name == "LANGUAGE")
        return "EN";
    return "";
}

const char* unit_name(const std::string& attr) {
    if (attr == "Q" || attr == "D")
        return "l/s";
    if (attr == "V")
        return "m/s";
    if (attr == "P" || attr == "HH" || attr == "Z")
        return "m";
    return "";
}

float unit_coef(const std::string& attr) {
    if (attr == "Q" || attr == "D")
        return 0.001f; // l/s to m3/s
    if (attr == "V" || attr == "P" || attr == "HH" || attr == "Z")
        return 1.0f;
    return 0.0f;
}

int sys_var(const char* entry, char* varname, char* sval, int* len_val, int len_varname,
            int len_sval) {
    Call c(entry);
    c.str(varname, len_varname).str(sval, len_sval).i32(len_val).len(len_varname).len(len_sval);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    *len_val = answer(sval, len_sval, system_variable(trimmed(varname, len_varname)));
    return 0;
}

int unit(const char* entry, char* attr, char* att_name, int* len_name, int len_attr,
         int len_att_name) {
    Call c(entry);
    c.str(attr, len_attr).str(att_name, len_att_name).i32(len_name).len(len_attr).len(len_att_name);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    *len_name = answer(att_name, len_att_name, unit_name(trimmed(attr, len_attr)));
    return 0;
}

} // namespace

int cSetIndCal(float* seuilb, float* seuiln, float* seuilr) {
    Call c("cSetIndCal");
    c.f32(seuilb).f32(seuiln).f32(seuilr);
    if (c.scripted())
        return c.ret_int(0);
    g_thresholds[0] = *seuilb;
    g_thresholds[1] = *seuiln;
    g_thresholds[2] = *seuilr;
    return 0;
}

// One export serves both forms of GetIndCal: (typelt, sid, val, ival, len_sid) up to level
// 2021 and (typelt, sid, rank_bn, val, ival, len_sid) from level 2022. The fifth argument is
// the length of sid in the first form and the address of ival in the second.
extern "C" __attribute__((visibility("default"))) int
GetIndCal(int* typelt, char* sid, std::uintptr_t a3, std::uintptr_t a4, std::uintptr_t a5,
          std::uintptr_t a6) {
    Call c("GetIndCal");
    float* val;
    int* ival;
    int len_sid;
    if (standin::is_address(a5)) {
        auto* rank_bn = reinterpret_cast<int*>(a3);
        val = reinterpret_cast<float*>(a4);
        ival = reinterpret_cast<int*>(a5);
        len_sid = low32(a6);
        c.i32(typelt).str(sid, len_sid).i32(rank_bn).f32(val).i32(ival).len(len_sid);
    } else {
        val = reinterpret_cast<float*>(a3);
        ival = reinterpret_cast<int*>(a4);
        len_sid = low32(a5);
        c.i32(typelt).str(sid, len_sid).f32(val).i32(ival).len(len_sid);
    }
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    indicator(*typelt, sid, len_sid, val, ival);
    return 0;
}

int cGetIndCal(int* typelt, char* sid, float* val, int* ival, int len_sid) {
    Call c("cGetIndCal");
    c.i32(typelt).str(sid, len_sid).f32(val).i32(ival).len(len_sid);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    indicator(*typelt, sid, len_sid, val, ival);
    return 0;
}

int sGetSysVar(char* varname, char* sval, int* len_val, int len_varname, int len_sval) {
    return sys_var("sGetSysVar", varname, sval, len_val, len_varname, len_sval);
}

int cGetSysVar(char* varname, char* sval, int* len_val, int len_varname, int len_sval) {
    return sys_var("cGetSysVar", varname, sval, len_val, len_varname, len_sval);
}

int GetUnitName(char* attr, char* att_name, int* len_name, int len_attr, int len_att_name) {
    return unit("GetUnitName", attr, att_name, len_name, len_attr, len_att_name);
}

int cGetUnitName(char* attr, char* att_name, int* len_name, int len_attr, int len_att_name) {
    return unit("cGetUnitName", attr, att_name, len_name, len_attr, len_att_name);
}

float GetUnitCoef(char* attr, int len_attr) {
    Call c("GetUnitCoef");
    c.str(attr, len_attr).len(len_attr);
    if (c.scripted())
        return c.ret_f32(0.0f);
    return unit_coef(trimmed(attr, len_attr));
}

int Rendalo_Summary(int* iter, int* iter100, float* fobjmin, float* fobj100, float* fobj0,
                    float* flambda) {
    Call c("Rendalo_Summary");
    c.i32(iter).i32(iter100).f32(fobjmin).f32(fobj100).f32(fobj0).f32(flambda);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    *iter = 12;
    *iter100 = 7;
    *fobjmin = 0.125f;
    *fobj100 = 0.5f;
    *fobj0 = 3.75f;
    *flambda = 0.01f;
    return 0;
}

namespace {
// The calibration variables: "RG" the roughness of the three pipes, "DM" the demand
// multipliers of the nodes N2 to N4.
int variable_count(const std::string& type) {
    return type == "RG" || type == "DM" ? 3 : 0;
}
} // namespace

int Rendalo_Var_Type_Count(char* stype, int len_stype) {
    Call c("Rendalo_Var_Type_Count");
    c.str(stype, len_stype).len(len_stype);
    if (c.scripted())
        return c.ret_int(0);
    return variable_count(demo::text(stype, len_stype));
}

int Rendalo_Variable(char* vtype, int* vpos, int* num, float* vval, float* delta, int len_vtype) {
    Call c("Rendalo_Variable");
    c.str(vtype, len_vtype).i32(vpos).i32(num).f32(vval).f32(delta).len(len_vtype);
    if (c.scripted()) {
        c.apply();
        return c.ret_int(0);
    }
    const std::string type = demo::text(vtype, len_vtype);
    const int k = *vpos;
    if (k < 1 || k > variable_count(type))
        return 1;
    const float f = static_cast<float>(k);
    if (type == "RG") {
        *num = k;
        *vval = 0.1f * f;
        *delta = 0.01f * f;
    } else {
        *num = k + 1;
        *vval = 1.0f + 0.05f * f;
        *delta = 0.05f * f;
    }
    return 0;
}
