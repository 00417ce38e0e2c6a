#include "docs.hpp"

namespace pykel {
namespace {

std::string array_bounds(const Decl& d, const Slot& s) {
    if (s.kind == Kind::Array) {
        if (s.fixed_bound >= 0)
            return std::to_string(s.fixed_bound);
        return s.dim_name[0];
    }
    std::string b = s.dim_name[0];
    if (s.rank == 2) {
        b += ",";
        b += s.dim_name[1];
    }
    (void)d;
    return b;
}

std::string kind_text(const Decl& d, const Slot& s) {
    switch (s.kind) {
    case Kind::Int:
    case Kind::Logical:
        return "input int";
    case Kind::Real4:
    case Kind::Real8:
        return "input float";
    case Kind::Str:
        return "input string(len=" + std::to_string(s.width) + ")";
    case Kind::Array:
        return std::string("input rank-1 array('") + s.dtype + "') with bounds (" +
               array_bounds(d, s) + ")";
    case Kind::OutInt:
    case Kind::OutByte:
        return "int";
    case Kind::OutReal4:
    case Kind::OutReal8:
        return "float";
    case Kind::OutStr:
        return "string(len=" + std::to_string(s.width) + ")";
    case Kind::OutArray:
        return "rank-" + std::to_string(s.rank) + " array('" + s.dtype + "') with bounds (" +
               array_bounds(d, s) + ")";
    }
    return {};
}

std::string default_text(const Slot& s) {
    return std::string("len(") + s.len_of + ")";
}

template <typename Pred> std::string names(const Decl& d, Pred pick) {
    std::string out;
    for (int i = 0; i < d.nslots; ++i) {
        if (!pick(d.slots[i]))
            continue;
        if (!out.empty())
            out += ",";
        out += d.slots[i].name;
    }
    return out;
}

bool required(const Slot& s) {
    return !is_output(s.kind) && !s.optional;
}
bool optional_arg(const Slot& s) {
    return !is_output(s.kind) && s.optional;
}
bool result(const Slot& s) {
    return is_output(s.kind);
}

std::string result_prefix(const Decl& d) {
    std::string r = names(d, result);
    return r.empty() ? r : r + " = ";
}

template <typename Pred>
void section(std::string& out, const Decl& d, const char* title, Pred pick) {
    std::string entries;
    for (int i = 0; i < d.nslots; ++i) {
        const Slot& s = d.slots[i];
        if (!pick(s))
            continue;
        if (!entries.empty())
            entries += "\n";
        entries += std::string(s.name) + " : " + kind_text(d, s);
        if (s.len_of)
            entries += ", optional\n    Default: " + default_text(s);
    }
    if (entries.empty())
        return;
    if (out.back() != '\n')
        out += "\n";
    out += "\n";
    out += title;
    out += "\n" + std::string(std::char_traits<char>::length(title), '-') + "\n" + entries;
}

} // namespace

std::string ordinal(int place, bool keyword) {
    const char* suffix = "th";
    if (place % 100 < 11 || place % 100 > 13) {
        switch (place % 10) {
        case 1:
            suffix = "st";
            break;
        case 2:
            suffix = "nd";
            break;
        case 3:
            suffix = "rd";
            break;
        default:
            break;
        }
    }
    return std::to_string(place) + suffix + (keyword ? " keyword" : " argument");
}

std::string routine_doc(const Decl& d) {
    std::string req = names(d, required);
    std::string opt = names(d, optional_arg);
    std::string out = result_prefix(d) + d.name + "(" + req;
    if (!opt.empty())
        out += (req.empty() ? "[" : ",[") + opt + "]";
    out += ")\n\nWrapper for ``" + std::string(d.name) + "``.\n";
    section(out, d, "Parameters", required);
    section(out, d, "Other Parameters", optional_arg);
    section(out, d, "Returns", result);
    return out;
}

std::string module_doc_signature(const Decl& d) {
    std::string args = names(d, required);
    for (int i = 0; i < d.nslots; ++i) {
        const Slot& s = d.slots[i];
        if (!optional_arg(s))
            continue;
        if (!args.empty())
            args += ",";
        args += std::string(s.name) + "=";
        if (s.len_of)
            args += default_text(s);
        else if (s.kind == Kind::Str)
            args += "''";
    }
    return result_prefix(d) + d.name + "(" + args + ")";
}

} // namespace pykel
