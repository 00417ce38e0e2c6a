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
#include "selections.hpp"
#include "series.hpp"
#include "statistics.hpp"
#include "table_order.hpp"
#include "tables.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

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

using Placed = std::pair<std::size_t, Routine>; // a routine and its place in the table order

// Every routine a group declares has its place in the table order, whether this level offers
// it or not; the compiler names the routine (R) beside a failing check.
template <typename R> void add(std::vector<Placed>& out) {
    constexpr std::size_t place = position(R::decl.name);
    static_assert(place < kOrderSize, "routine missing from the table order (table_order.hpp)");
    if constexpr (offered<R>) {
        if constexpr (std::is_function_v<decltype(R::adapter)>)
            out.emplace_back(place, make_routine<R::decl, &R::adapter>());
        else
            out.emplace_back(place, make_routine<R::decl, R::adapter>());
    }
}

template <typename... R> void add_group(std::vector<Placed>& out, RoutineList<R...>) {
    (add<R>(out), ...);
}

template <typename... G> void add_groups(std::vector<Placed>& out, G... groups) {
    (add_group(out, groups), ...);
}

const std::vector<Routine>& routine_table() {
    using namespace routines;
    static const std::vector<Routine> table = [] {
        std::vector<Placed> placed;
        add_groups(placed, opening_group{}, elements_group{}, selections_group{}, series_group{},
                   statistics_group{}, calibration_group{}, demand_group{}, edits_group{},
                   tables_group{}, quality_group{}, controls_group{}, results_group{});
        std::stable_sort(placed.begin(), placed.end(),
                         [](const Placed& a, const Placed& b) { return a.first < b.first; });
        std::vector<Routine> t;
        t.reserve(placed.size());
        for (const Placed& p : placed)
            t.push_back(p.second);
        return t;
    }();
    return table;
}

} // namespace

PyObject* init_engine_module(const char* name) {
    const std::vector<Routine>* table = nullptr;
    try {
        table = &routine_table();
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory(); // the next import builds the table again
    }
    ModuleConfig config{name, table->data(), static_cast<int>(table->size()),
                        kLevel <= Level::L2016a, &setup_vars};
    return init_module(config);
}

} // namespace pykel
