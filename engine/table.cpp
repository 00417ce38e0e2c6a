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
#include <cstdlib>
#include <type_traits>
#include <vector>

namespace pykel {
namespace {

template <typename R> constexpr bool offered = R::first <= kLevel && kLevel <= R::last;

template <typename R> void add(std::vector<Routine>& out) {
    if constexpr (offered<R>) {
        if constexpr (std::is_function_v<decltype(R::adapter)>)
            out.push_back(make_routine<R::decl, &R::adapter>());
        else
            out.push_back(make_routine<R::decl, R::adapter>());
    }
}

template <typename... R> void add_group(std::vector<Routine>& out, RoutineList<R...>) {
    (add<R>(out), ...);
}

std::size_t position(const Routine& r) {
    const std::size_t n = sizeof kTableOrder / sizeof kTableOrder[0];
    for (std::size_t i = 0; i < n; ++i)
        if (same_name(kTableOrder[i], r.decl->name))
            return i;
    std::abort(); // every routine has its place in the table order
}

const std::vector<Routine>& routine_table() {
    using namespace routines;
    static const std::vector<Routine> table = [] {
        std::vector<Routine> t;
        add_group(t, opening_group{});
        add_group(t, elements_group{});
        add_group(t, selections_group{});
        add_group(t, series_group{});
        add_group(t, statistics_group{});
        add_group(t, calibration_group{});
        add_group(t, demand_group{});
        add_group(t, edits_group{});
        add_group(t, tables_group{});
        add_group(t, quality_group{});
        add_group(t, controls_group{});
        add_group(t, results_group{});
        std::stable_sort(t.begin(), t.end(), [](const Routine& a, const Routine& b) {
            return position(a) < position(b);
        });
        return t;
    }();
    return table;
}

} // namespace

PyObject* init_engine_module(const char* name) {
    const std::vector<Routine>& table = routine_table();
    ModuleConfig config{name, table.data(), static_cast<int>(table.size()), kLevel <= Level::L2016a,
                        &kModuleVars};
    return init_module(config);
}

} // namespace pykel
