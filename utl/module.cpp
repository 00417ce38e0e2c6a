// The utility module _pykelutl: polyline geometry and pipe wall shear stress, computed here
// with no engine. Its routine objects and wrappers are those of the shared frame, with the
// computation routines in the place of engine adapters.
#include "../frame/module.hpp"
#include "../frame/messages.hpp"
#include "geometry.hpp"
#include "shear.hpp"

#include <cstddef>
#include <cstdio>

namespace pykel {
namespace {

constexpr Decl dist_decl{
    "dist", {in_real8("x1"), in_real8("y1"), in_real8("x2"), in_real8("y2"), out_real8("d")}};

constexpr Decl dist_p_seg_decl{"dist_p_seg",
                               {in_real8("xp"), in_real8("yp"), in_real8("x1"), in_real8("y1"),
                                in_real8("x2"), in_real8("y2"), out_real8("d"), out_real8("s"),
                                out_real8("l")}};

// nb defaults to len(xpoly), so xpoly takes any length; ypoly is then held to nb values.
constexpr Decl dist_to_poly_decl{"dist_to_poly",
                                 {in_real8("xn"), in_real8("yn"), in_array("xpoly", 'd', "nb"),
                                  in_array("ypoly", 'd', "nb"), out_real8("ds"), out_real8("s1"),
                                  out_real8("s2"), opt_len("nb", "xpoly", false)},
                                 {"xn", "yn", "xpoly", "nb", "ypoly"}};

constexpr Decl split_poly_at_decl{"split_poly_at",
                                  {in_array("xpoly", 'd', "nb"), in_array("ypoly", 'd', "nb"),
                                   in_real8("split"), out_int("ksplit"), out_real8("xsplit"),
                                   out_real8("ysplit"), out_real8("totlen"),
                                   opt_len("nb", "xpoly", false)},
                                  {"xpoly", "split", "nb", "ypoly"}};

constexpr Decl shearstress_decl{
    "shearstress",
    {in_real4("diamm"), in_real4("crug"), in_real4("v"), out_real4("s"), out_real4("ds")}};

constexpr Decl shearstress_raw_decl{
    "shearstress_raw",
    {in_real4("diamm"), in_real4("crug"), in_real4("v"), out_real4("s"), out_real4("ds")}};

// The polyline routines read vertex 1 of both arrays in every case and vertices 2..nb when
// nb >= 2. numpy's dimension check holds ypoly to nb values only for nb >= 1 and lets an
// explicit nb exceed len(xpoly), so a call whose arrays hold fewer values than that is
// refused here, in the form of the dependent-size checks, before anything is read.
template <const Decl& D>
const char* polyline_guard(void* const* addr, const std::ptrdiff_t* lengths, char* buf,
                           std::size_t size) {
    constexpr int nb_slot = D.index_of("nb");
    static_assert(nb_slot >= 0 && D.slots[nb_slot].optional, "nb is the optional count");
    const int nb = *static_cast<const int*>(addr[nb_slot]);
    const std::ptrdiff_t needed = nb > 1 ? nb : 1;
    for (const char* array : {"xpoly", "ypoly"}) {
        if (lengths[D.index_of(array)] >= needed)
            continue;
        // nb is the routine's only optional argument: its 1st keyword.
        Message m;
        size_check_message(m, D.name, array, nb >= 1 ? "nb" : "1", "nb", 1, true, nb);
        std::snprintf(buf, size, "%s", m.text);
        return buf;
    }
    return nullptr;
}

const Routine kRoutines[] = {
    make_routine<dist_decl, &dist>(),
    make_routine<dist_p_seg_decl, &dist_p_seg>(),
    make_routine<dist_to_poly_decl, &dist_to_poly>(&polyline_guard<dist_to_poly_decl>),
    make_routine<split_poly_at_decl, &split_poly_at>(&polyline_guard<split_poly_at_decl>),
    make_routine<shearstress_decl, &shearstress>(),
    make_routine<shearstress_raw_decl, &shearstress_raw>(),
};

} // namespace
} // namespace pykel

PyMODINIT_FUNC PyInit__pykelutl(void) {
    using namespace pykel;
    return init_module(ModuleConfig{"_pykelutl", kRoutines,
                                    static_cast<int>(sizeof kRoutines / sizeof kRoutines[0]), false,
                                    nullptr});
}
