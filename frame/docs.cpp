/*
 * Builds the documentation texts for one routine from its declaration, sorting each slot into
 * required inputs, optional inputs or results. routine_doc writes the signature line, then a
 * wrapper line, then one titled section per group, and returns the buffer that Text releases.
 * module_doc_signature writes the same signature into a caller's Text, but lists the optional
 * inputs as name=default instead of in brackets. Both start with the result names followed by " =
 * ", and the shared helpers append straight into the Text.
 */
#include "docs.hpp"

namespace pykel {
namespace {

void add_bounds(Text& out, const Slot& s) {
    out.add(" with bounds (");
    // Only an input array with a fixed bound shows a number; for example, fixed_bound 3 gives "
    // with bounds (3)". Every other array shows its dimension names, and only a rank-2 output
    // shows the second one.
    if (s.kind == Kind::Array && s.fixed_bound >= 0) {
        out.add_int(s.fixed_bound);
    } else {
        out.add(s.dim_name[0]);
        if (s.kind == Kind::OutArray && s.rank == 2)
            out.add(',').add(s.dim_name[1]);
    }
    out.add(')');
}

void add_kind(Text& out, const Slot& s) {
    // Input kinds are prefixed "input" and output kinds are left bare; logicals and bytes are
    // shown as int.
    switch (s.kind) {
    case Kind::Int:
    case Kind::Logical:
        out.add("input int");
        break;
    case Kind::Real4:
    case Kind::Real8:
        out.add("input float");
        break;
    case Kind::Str:
        out.add("input string(len=").add_int(s.width).add(')');
        break;
    case Kind::Array:
        out.add("input rank-1 array('").add(s.dtype).add("')");
        add_bounds(out, s);
        break;
    case Kind::OutInt:
    case Kind::OutByte:
        out.add("int");
        break;
    case Kind::OutReal4:
    case Kind::OutReal8:
        out.add("float");
        break;
    case Kind::OutStr:
        out.add("string(len=").add_int(s.width).add(')');
        break;
    case Kind::OutArray:
        out.add("rank-").add_int(s.rank).add(" array('").add(s.dtype).add("')");
        add_bounds(out, s);
        break;
    }
}

void add_default(Text& out, const Slot& s) {
    out.add("len(").add(s.len_of).add(')');
}

// Each slot satisfies exactly one of these three predicates, so every slot is listed in exactly
// one section.
bool required(const Slot& s) {
    return !is_output(s.kind) && !s.optional;
}
bool optional_arg(const Slot& s) {
    return !is_output(s.kind) && s.optional;
}
bool result(const Slot& s) {
    return is_output(s.kind);
}

// Appends the names of the slots `pick` selects, separated by commas; false when none.
template <typename Pred> bool add_names(Text& out, const Decl& d, Pred pick) {
    bool any = false;
    for (int i = 0; i < d.nslots; ++i) {
        if (!pick(d.slots[i]))
            continue;
        if (any)
            out.add(',');
        out.add(d.slots[i].name);
        any = true;
    }
    return any;
}

void add_result_prefix(Text& out, const Decl& d) {
    if (add_names(out, d, result))
        out.add(" = ");
}

// The title and its underline are written only when the first selected slot is reached, so an
// empty group adds nothing at all. The dash run matches the title's length: "Returns" gets 7
// dashes.
template <typename Pred> void section(Text& out, const Decl& d, const char* title, Pred pick) {
    bool any = false;
    for (int i = 0; i < d.nslots; ++i) {
        const Slot& s = d.slots[i];
        if (!pick(s))
            continue;
        if (!any) {
            // Keeps exactly one blank line before the title, whether or not the previous text
            // ended with a newline.
            if (out.last() != '\n')
                out.add('\n');
            const std::size_t n = std::strlen(title);
            out.add('\n').add(title).add('\n').repeat('-', n).add('\n');
        } else {
            out.add('\n');
        }
        any = true;
        out.add(s.name).add(" : ");
        add_kind(out, s);
        // Only slots with len_of get ", optional" and a Default line; an optional slot without it
        // shows just its kind.
        if (s.len_of) {
            out.add(", optional\n    Default: ");
            add_default(out, s);
        }
    }
}

} // namespace

char* routine_doc(const Decl& d) {
    Text out;
    add_result_prefix(out, d);
    out.add(d.name).add('(');
    const bool any_required = add_names(out, d, required);
    bool any_optional = false;
    // The loop stops at the first optional input found.
    for (int i = 0; i < d.nslots && !any_optional; ++i)
        any_optional = optional_arg(d.slots[i]);
    if (any_optional) {
        // With required a,b and optional n, the signature reads f(a,b,[n]); with no required
        // inputs it reads f([n]).
        out.add(any_required ? ",[" : "[");
        add_names(out, d, optional_arg);
        out.add(']');
    }
    out.add(")\n\nWrapper for ``").add(d.name).add("``.\n");
    section(out, d, "Parameters", required);
    section(out, d, "Other Parameters", optional_arg);
    section(out, d, "Returns", result);
    return out.release();
}

void module_doc_signature(Text& out, const Decl& d) {
    add_result_prefix(out, d);
    out.add(d.name).add('(');
    bool any = add_names(out, d, required);
    for (int i = 0; i < d.nslots; ++i) {
        const Slot& s = d.slots[i];
        if (!optional_arg(s))
            continue;
        if (any)
            out.add(',');
        any = true;
        out.add(s.name).add('=');
        // An optional string with no len_of shows name=''; any other optional input without len_of
        // shows "name=" with nothing after it.
        if (s.len_of)
            add_default(out, s);
        else if (s.kind == Kind::Str)
            out.add("''");
    }
    out.add(')');
}

} // namespace pykel
