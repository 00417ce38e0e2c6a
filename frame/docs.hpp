// Documentation texts derived from routine declarations.
#pragma once

#include "decl.hpp"

#include <string>

namespace pykel {

// The routine's documentation text: signature line, wrapper line and the sections for the
// required arguments, the optional arguments and the results.
std::string routine_doc(const Decl& d);

// The routine's line in the module documentation, without the leading blanks and the newline:
// the signature with optional arguments written as name=default.
std::string module_doc_signature(const Decl& d);

// "1st argument", "2nd keyword", ...: the place of an argument among the required (or the
// optional) arguments of its routine.
std::string ordinal(int place, bool keyword);

} // namespace pykel
