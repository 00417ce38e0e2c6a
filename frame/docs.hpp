// Documentation texts derived from routine declarations.
#pragma once

#include "decl.hpp"
#include "text.hpp"

namespace pykel {

// The routine's documentation text: signature line, wrapper line and the sections for the
// required arguments, the optional arguments and the results. Malloc'd (free with
// std::free); null when memory ran out.
char* routine_doc(const Decl& d);

// Appends the routine's line in the module documentation, without the leading blanks and
// the newline: the signature with optional arguments written as name=default.
void module_doc_signature(Text& out, const Decl& d);

} // namespace pykel
