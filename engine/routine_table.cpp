// The routine table of one build level, and the start-up of its modules. The build compiles
// this file once per level.
#include "../frame/module.hpp"
#include "calibration.hpp"
#include "controls.hpp"
#include "demand.hpp"
#include "edits.hpp"
#include "elements.hpp"
#include "opening.hpp"
#include "quality.hpp"
#include "results.hpp"
#include "routine_table_order.hpp"
#include "selections.hpp"
#include "series.hpp"
#include "statistics.hpp"
#include "tables.hpp"

#include <cstddef>
#include <type_traits>

namespace pykel {
namespace {

template <typename R> constexpr bool offered = R::first <= kLevel && kLevel <= R::last;

constexpr std::size_t kOrderSize = sizeof kTableOrder / sizeof kTableOrder[0];

// The place of a routine in the table order; kOrderSize for a name the order does not hold.
constexpr std::size_t position(const char* name) {
    for (std::size_t i = 0; i < kOrderSize; ++i)
        if (same_name(kTableOrder[i], name))
            return i;
    return kOrderSize;
}

constexpr bool order_names_distinct() {
    for (std::size_t i = 0; i < kOrderSize; ++i)
        if (position(kTableOrder[i]) != i)
            return false;
    return true;
}
static_assert(order_names_distinct(), "the table order names a routine twice");

// The routines of this level in table order, in static storage: building the table
// allocates nothing.
struct Table {
    Routine by_place[kOrderSize] = {}; // a routine at its place in the table order
    bool offered[kOrderSize] = {};
    Routine routines[kOrderSize] = {}; // the offered ones, in table order
    int count = 0;
};

// Every routine a group declares has its place in the table order, whether this level offers
// it or not; the compiler names the routine (R) beside a failing check.
template <typename R> void add(Table& t) {
    constexpr std::size_t place = position(R::decl.name);
    static_assert(place < kOrderSize,
                  "routine missing from the table order (routine_table_order.hpp)");
    if constexpr (offered<R>) {
        if constexpr (std::is_function_v<decltype(R::adapter)>)
            t.by_place[place] = make_routine<R::decl, &R::adapter>();
        else
            t.by_place[place] = make_routine<R::decl, R::adapter>();
        t.offered[place] = true;
    }
}

template <typename... R> void add_group(Table& t, RoutineList<R...>) {
    (add<R>(t), ...);
}

template <typename... G> void add_groups(Table& t, G... groups) {
    (add_group(t, groups), ...);
}

const Table& routine_table() {
    using namespace routines;
    static Table table;
    if (table.count == 0) {
        add_groups(table, opening_group{}, elements_group{}, selections_group{}, series_group{},
                   statistics_group{}, calibration_group{}, demand_group{}, edits_group{},
                   tables_group{}, quality_group{}, controls_group{}, results_group{});
        for (std::size_t i = 0; i < kOrderSize; ++i)
            if (table.offered[i])
                table.routines[table.count++] = table.by_place[i];
    }
    return table;
}

} // namespace

PyObject* init_engine_module(const char* name) {
    const Table& table = routine_table();
    ModuleConfig config{name, table.routines, table.count, kLevel <= Level::L2016a, &kModuleVars};
    return init_module(config);
}

} // namespace pykel
