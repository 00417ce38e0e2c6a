// Stand-in entry points: controls and control entities.
//
// The demonstration engine holds three controls in two categories (REGUL and TIME; the empty
// category stands for all of them) and two control entities, pumping stations whose
// combinations switch their pumps. The category, the control and the entity last chosen
// are the cursors of the walks; indices count from 1. A call that names nothing known, or
// that has no control or entity chosen, writes nothing.
#include "../engine/entry_points.hpp"
#include "core.hpp"
#include "demo.hpp"

#include <cstddef>
#include <string_view>

using standin::Call;
using standin::demo::length_of;
using standin::demo::List;
using standin::demo::trimmed;

namespace {

// One control as the walk reports it. vstart and vstop are read with the same index up to
// vstart.size, so each row gives them the same number of states.
struct Control {
    const char* category;
    const char* master;
    int mastype;
    const char* slave;
    int inistat;
    float delai; // s
    int prio;
    const char* tranche;
    int bactive;
    List<float, 3> vstart, vstop; // one pair per state
};

// The order here is the order of the category lists GetControl_Init builds. For example, category
// "TIME" keeps only the third control, which is then index 1, while the empty category keeps all
// three in this order.
constexpr List<Control, 3> kControls = {
    {"REGUL", "T1", pykel::kTankType, "P1", 1, 30.0f, 1, "LEVEL_T1", 1, {1.0f, 3.5f}, {3.0f, 4.5f}},
    {"REGUL",
     "N3",
     pykel::kNodeType,
     "P2",
     0,
     12.5f,
     2,
     "PRESSURE_N3",
     1,
     {20.0f, 35.0f, 50.0f},
     {30.0f, 45.0f, 60.0f}},
    {"TIME", "N1", pykel::kNodeType, "P3", 1, 0.0f, 3, "NIGHT", 0, {22.0f}, {6.0f}},
};

// combis holds one row per combination with nbpoms values each, and descs holds one description
// per combination. Both are counted through GetControlEntity's nbcomb, which takes combis.size.
struct Entity {
    const char* name;
    List<int, 2> apps; // the devices it drives
    int nbpoms;        // pumps; one column of combis each
    List<const char*, 3> descs;
    List<List<float, 2>, 3> combis; // one row per combination
};

constexpr List<Entity, 2> kEntities = {
    {"STATION_A",
     {1, 3},
     2,
     {"ALL PUMPS OFF", "PUMP 1 ON", "PUMPS 1 AND 2 ON"},
     {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}}},
    {"STATION_B", {2}, 1, {"OFF", "ON"}, {{0.0f}, {1.0f}}},
};

// The controls of the chosen category, by their place in kControls, and the control and the
// entity chosen last; under the WalkLock.
List<const Control*, 3> g_category;
// Set by GetControl, read by GetControl_Data, and cleared by GetControl_Init, so the data call
// answers -1 until a control is chosen after the latest init.
const Control* g_control = nullptr;
// Set by GetControlEntity even when its index is unknown, so a bad index leaves
// GetControlEntity_Desc and GetControlEntity_Data answering -1.
const Entity* g_entity = nullptr;

// standin_reset runs this hook while it already holds the WalkLock, so the hook writes the cursors
// directly; taking the non-recursive lock here again would deadlock.
standin::OnReset reset([] {
    g_category.size = 0;
    g_control = nullptr;
    g_entity = nullptr;
});

// Only the pointer is copied under the lock; it points into the constant kControls, whose fields
// the caller reads after release.
const Control* chosen_control() {
    const standin::WalkLock hold;
    return g_control;
}

const Entity* chosen_entity() {
    const standin::WalkLock hold;
    return g_entity;
}

// A declared length of zero or less counts as no room. For example, -4 gives 0, so nothing is
// written and Call::out touches no bytes.
long long capacity(const int* n) {
    return *n > 0 ? *n : 0;
}

} // namespace

int GetControl_Init(char* categorie, int* nb_ctrl, int len_categorie) {
    Call c(__func__);
    c.str(categorie, len_categorie).i32(nb_ctrl).len(len_categorie);
    // A scripted answer returns before the demonstration state is touched, so the cursors keep
    // their earlier values.
    if (c.scripted())
        return c.answer();
    const std::string_view cat = trimmed(categorie, len_categorie);
    List<const Control*, 3> category;
    // category can hold every control in kControls, so this loop stays within its items. An
    // unknown category yields zero controls and still returns 0.
    for (const Control& k : kControls)
        if (cat.empty() || cat == k.category)
            category.items[category.size++] = &k;
    {
        // The new list and the cleared control change together, so no walk sees the new list with
        // a control from the old one.
        const standin::WalkLock hold;
        g_category = category;
        g_control = nullptr;
    }
    *nb_ctrl = static_cast<int>(category.size);
    return 0;
}

int GetControl(int* idx, char* smaster, int* mastype, char* sslave, int* lnm, int* lns,
               int* inistat, float* delai, int* prio, int* nbstat, int len_smaster,
               int len_sslave) {
    Call c(__func__);
    c.i32(idx).str(smaster, len_smaster).i32(mastype).str(sslave, len_sslave).i32(lnm).i32(lns);
    c.i32(inistat).f32(delai).i32(prio).i32(nbstat).len(len_smaster).len(len_sslave);
    if (c.scripted())
        return c.answer();
    const int i = *idx;
    const Control* k;
    {
        const standin::WalkLock hold;
        const Control* const* at = g_category.at(i);
        // The choice is overwritten even when the index is outside the list, which clears any
        // earlier control.
        g_control = k = at ? *at : nullptr;
    }
    if (k == nullptr)
        return -1;
    standin::put(smaster, len_smaster, k->master);
    standin::put(sslave, len_sslave, k->slave);
    *mastype = k->mastype;
    *lnm = length_of(k->master);
    *lns = length_of(k->slave);
    *inistat = k->inistat;
    *delai = k->delai;
    *prio = k->prio;
    *nbstat = static_cast<int>(k->vstart.size);
    return 0;
}

int GetControl_Data(int* len_stat, char* tranche, int* lnt, int* bactive, int* nbstat,
                    float* vstart, float* vstop, int len_tranche) {
    Call c(__func__);
    // The capacity is taken before out(), because out may read and rewrite that many floats in
    // both vstart and vstop.
    const long long cap = capacity(len_stat);
    c.i32(len_stat).str(tranche, len_tranche).i32(lnt).i32(bactive).i32(nbstat);
    c.out(vstart, cap, 'f').out(vstop, cap, 'f').len(len_tranche);
    if (c.scripted())
        return c.answer();
    const Control* k = chosen_control();
    if (k == nullptr)
        return -1;
    standin::put(tranche, len_tranche, k->tranche);
    *lnt = length_of(k->tranche);
    *bactive = k->bactive;
    *nbstat = static_cast<int>(k->vstart.size);
    // Copies at most cap states, while nbstat still reports them all. For example, control N3 with
    // len_stat 2 writes two pairs and reports 3.
    for (std::size_t i = 0; i < k->vstart.size && static_cast<long long>(i) < cap; ++i) {
        vstart[i] = k->vstart[i];
        vstop[i] = k->vstop[i];
    }
    return 0;
}

int GetControlEntity_Init(int* nb) {
    Call c(__func__);
    c.i32(nb);
    if (c.scripted())
        return c.answer();
    {
        const standin::WalkLock hold;
        g_entity = nullptr;
    }
    *nb = static_cast<int>(kEntities.size);
    return 0;
}

int GetControlEntity(int* idx, char* ename, int* lnm, int* nbapps, int* nbpoms, int* nbcomb,
                     int len_ename) {
    Call c(__func__);
    c.i32(idx).str(ename, len_ename).i32(lnm).i32(nbapps).i32(nbpoms).i32(nbcomb).len(len_ename);
    if (c.scripted())
        return c.answer();
    // kEntities is constant, so the lookup needs no lock; only the cursor's store does.
    const Entity* e = kEntities.at(*idx);
    {
        const standin::WalkLock hold;
        g_entity = e;
    }
    if (e == nullptr)
        return -1;
    standin::put(ename, len_ename, e->name);
    *lnm = length_of(e->name);
    *nbapps = static_cast<int>(e->apps.size);
    *nbpoms = e->nbpoms;
    *nbcomb = static_cast<int>(e->combis.size);
    return 0;
}

int GetControlEntity_Desc(int* numcomb, char* dname, int* lnd, int len_dname) {
    Call c(__func__);
    c.i32(numcomb).str(dname, len_dname).i32(lnd).len(len_dname);
    if (c.scripted())
        return c.answer();
    const Entity* e = chosen_entity();
    // numcomb indexes the chosen entity's descriptions. For example, with STATION_B chosen, 2
    // gives "ON".
    const char* const* d = e ? e->descs.at(*numcomb) : nullptr;
    if (d == nullptr)
        return -1;
    standin::put(dname, len_dname, *d);
    *lnd = length_of(*d);
    return 0;
}

int GetControlEntity_Data(int* len_apps, int* len_combs, int* len_vals, int* kid_apps,
                          float* combis) {
    Call c(__func__);
    const long long rows = capacity(len_combs), cols = capacity(len_vals);
    c.i32(len_apps).i32(len_combs).i32(len_vals);
    // The matrix capacity is rows times cols. If either length is zero or less, the matrix counts
    // as empty.
    c.out(kid_apps, capacity(len_apps), 'i').out(combis, rows * cols, 'f');
    if (c.scripted())
        return c.answer();
    const Entity* e = chosen_entity();
    if (e == nullptr)
        return -1;
    for (std::size_t i = 0; i < e->apps.size && static_cast<long long>(i) < capacity(len_apps); ++i)
        kid_apps[i] = e->apps[i];
    // column-major: combination i, value j at i + j * rows
    for (std::size_t i = 0; i < e->combis.size && static_cast<long long>(i) < rows; ++i) {
        const List<float, 2>& row = e->combis[i];
        for (std::size_t j = 0; j < row.size && static_cast<long long>(j) < cols; ++j)
            combis[static_cast<long long>(i) + static_cast<long long>(j) * rows] = row[j];
    }
    return 0;
}
