// Stand-in entry points: result blocks and pressure-dependent demand.
//
// The demonstration engine holds three hydraulic result blocks (positions 1 to 3); choosing
// one makes Get_HResults_AtPos_Extra report its time step and time stamp. Its
// pressure-dependent demand follows a Wagner law, applied to the demand codes DOMESTIC and
// INDUSTRY.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <string_view>

using standin::Call;
using standin::demo::trimmed;

namespace {

struct Block {
    int user_time_step; // s
    float time_stamp;   // h
};
constexpr Block kBlocks[] = {{3600, 0.0f}, {3600, 1.0f}, {900, 1.25f}};
constexpr int kNbBlocks = 3;

const Block* g_block = nullptr; // the block chosen last, under the WalkLock

standin::OnReset reset([] { g_block = nullptr; });

} // namespace

int Get_HResults_AtPos(int* kbin, int* bincidents, int* ierr) {
    Call c(__func__);
    c.i32(kbin).i32(bincidents).i32(ierr);
    if (c.scripted())
        return c.answer();
    const bool known = *kbin >= 1 && *kbin <= kNbBlocks;
    {
        const standin::WalkLock hold;
        g_block = known ? &kBlocks[*kbin - 1] : nullptr;
    }
    *ierr = known ? 0 : 1;
    return *ierr;
}

int Get_HResults_AtPos_Extra(int* user_time_step, float* time_stamp) {
    Call c(__func__);
    c.i32(user_time_step).f32(time_stamp);
    if (c.scripted())
        return c.answer();
    const Block* b;
    {
        const standin::WalkLock hold;
        b = g_block;
    }
    if (b == nullptr)
        return 1;
    *user_time_step = b->user_time_step;
    *time_stamp = b->time_stamp;
    return 0;
}

int Get_CSM_Pres(int* etat, int* law, char* slaw, float* exponent, float* p0, float* p1,
                 int* fabove, int* fdepth, int len_slaw) {
    Call c(__func__);
    c.i32(etat).i32(law).str(slaw, len_slaw).f32(exponent).f32(p0).f32(p1).i32(fabove);
    c.i32(fdepth).len(len_slaw);
    if (c.scripted())
        return c.answer();
    *etat = 1;
    *law = 2;
    standin::put(slaw, len_slaw, "WAGNER");
    *exponent = 0.5f;
    *p0 = 5.0f;
    *p1 = 20.0f;
    *fabove = 1;
    *fdepth = 0;
    return 0;
}

int Get_Code_CSMP_Status(char* code, int* status, int len_code) {
    Call c(__func__);
    c.str(code, len_code).i32(status).len(len_code);
    if (c.scripted())
        return c.answer();
    const std::string_view k = trimmed(code, len_code);
    *status = k == "DOMESTIC" ? 1 : k == "INDUSTRY" ? 0 : -1;
    return 0;
}
