// Stand-in entry points: calibration indicator, system variables, units and the results of the
// calibration module.
#include "../engine/entry_points.hpp"
#include "caller.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <cstdint>
#include <string_view>

using standin::Call;
using standin::demo::trimmed;

namespace {

namespace demo = standin::demo;

// The calibration indicator's thresholds, as cSetIndCal last set them; under the WalkLock.
constexpr float kThresholds[3] = {0.5f, 1.0f, 2.0f};
float g_thresholds[3] = {kThresholds[0], kThresholds[1], kThresholds[2]};
standin::OnReset reset_thresholds([] {
    for (int i = 0; i < 3; ++i)
        g_thresholds[i] = kThresholds[i];
});

// A text into a buffer of `width`, blank-padded; returns the length written.
int answer(char* buf, int width, std::string_view text) {
    standin::put(buf, width, text);
    return demo::fitting(text, width);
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
    float thresholds[3];
    {
        const standin::WalkLock hold;
        for (int i = 0; i < 3; ++i)
            thresholds[i] = g_thresholds[i];
    }
    const float step = typelt == pykel::kLinkType ? 0.8f : 0.25f;
    const float v = step * static_cast<float>(num);
    *val = v;
    int cls = 4;
    for (int i = 2; i >= 0; --i)
        if (v <= thresholds[i])
            cls = i + 1;
    *ival = cls;
}

const char* system_variable(std::string_view name) {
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

const char* unit_name(std::string_view attr) {
    if (attr == "Q" || attr == "D")
        return "l/s";
    if (attr == "V")
        return "m/s";
    if (attr == "P" || attr == "HH" || attr == "Z")
        return "m";
    return "";
}

float unit_coef(std::string_view attr) {
    if (attr == "Q" || attr == "D")
        return 0.001f; // l/s to m3/s
    if (attr == "V" || attr == "P" || attr == "HH" || attr == "Z")
        return 1.0f;
    return 0.0f;
}

// A name in, the text `lookup` gives for it out with the length written: system variables and
// unit names.
int named_text(const char* entry, const char* (*lookup)(std::string_view), char* name, char* text,
               int* len_text, int len_name, int width) {
    Call c(entry);
    c.str(name, len_name).str(text, width).i32(len_text).len(len_name).len(width);
    if (c.scripted())
        return c.answer();
    *len_text = answer(text, width, lookup(trimmed(name, len_name)));
    return 0;
}

} // namespace

int cSetIndCal(float* seuilb, float* seuiln, float* seuilr) {
    Call c(__func__);
    c.f32(seuilb).f32(seuiln).f32(seuilr);
    if (c.scripted())
        return c.answer();
    const float set[3] = {*seuilb, *seuiln, *seuilr};
    const standin::WalkLock hold;
    for (int i = 0; i < 3; ++i)
        g_thresholds[i] = set[i];
    return 0;
}

// One export serves both forms of GetIndCal (caller.hpp): (typelt, sid, val, ival, len_sid)
// up to level 2021 and (typelt, sid, rank_bn, val, ival, len_sid) from level 2022.
STANDIN_EXPORT int GetIndCal(int* typelt, char* sid, std::uintptr_t a3, std::uintptr_t a4,
                             std::uintptr_t a5, std::uintptr_t a6) {
    Call c(__func__);
    float* val;
    int* ival;
    int len_sid;
    if (!standin::caller::without_rank(__builtin_return_address(0))) {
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
    if (c.scripted())
        return c.answer();
    indicator(*typelt, sid, len_sid, val, ival);
    return 0;
}

int cGetIndCal(int* typelt, char* sid, float* val, int* ival, int len_sid) {
    Call c(__func__);
    c.i32(typelt).str(sid, len_sid).f32(val).i32(ival).len(len_sid);
    if (c.scripted())
        return c.answer();
    indicator(*typelt, sid, len_sid, val, ival);
    return 0;
}

int sGetSysVar(char* varname, char* sval, int* len_val, int len_varname, int len_sval) {
    return named_text(__func__, system_variable, varname, sval, len_val, len_varname, len_sval);
}

int cGetSysVar(char* varname, char* sval, int* len_val, int len_varname, int len_sval) {
    return named_text(__func__, system_variable, varname, sval, len_val, len_varname, len_sval);
}

int GetUnitName(char* attr, char* att_name, int* len_name, int len_attr, int len_att_name) {
    return named_text(__func__, unit_name, attr, att_name, len_name, len_attr, len_att_name);
}

int cGetUnitName(char* attr, char* att_name, int* len_name, int len_attr, int len_att_name) {
    return named_text(__func__, unit_name, attr, att_name, len_name, len_attr, len_att_name);
}

float GetUnitCoef(char* attr, int len_attr) {
    Call c(__func__);
    c.str(attr, len_attr).len(len_attr);
    if (c.scripted())
        return c.answer_f32();
    return unit_coef(trimmed(attr, len_attr));
}

int Rendalo_Summary(int* iter, int* iter100, float* fobjmin, float* fobj100, float* fobj0,
                    float* flambda) {
    Call c(__func__);
    c.i32(iter).i32(iter100).f32(fobjmin).f32(fobj100).f32(fobj0).f32(flambda);
    if (c.scripted())
        return c.answer();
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
int variable_count(std::string_view type) {
    return type == "RG" || type == "DM" ? 3 : 0;
}
} // namespace

int Rendalo_Var_Type_Count(char* stype, int len_stype) {
    Call c(__func__);
    c.str(stype, len_stype).len(len_stype);
    if (c.scripted())
        return c.answer();
    return variable_count(trimmed(stype, len_stype));
}

int Rendalo_Variable(char* vtype, int* vpos, int* num, float* vval, float* delta, int len_vtype) {
    Call c(__func__);
    c.str(vtype, len_vtype).i32(vpos).i32(num).f32(vval).f32(delta).len(len_vtype);
    if (c.scripted())
        return c.answer();
    const std::string_view type = trimmed(vtype, len_vtype);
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
