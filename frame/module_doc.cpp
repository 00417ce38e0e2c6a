/*
 * Builds a module's __doc__ with Text: a header naming the module, one indented signature per
 * routine in table order, then, for a module with variables, the object's name and its
 * comma-separated variable names, ending with a period; any failed allocation makes release return
 * null.
 */
#include "module_doc.hpp"

#include "docs.hpp"
#include "text.hpp"

namespace pykel {

char* module_doc(const ModuleConfig& config) {
    Text doc;
    doc.add("This module '").add(config.name).add("' is auto-generated with f2py (version:2).\n");
    doc.add("Functions:\n");
    for (int i = 0; i < config.nroutines; ++i) {
        doc.add("  ");
        module_doc_signature(doc, *config.routines[i].decl);
        doc.add('\n');
    }
    if (config.vars != nullptr) {
        doc.add("Fortran 90/95 modules:\n  ").add(config.vars->object_name).add(" --- ");
        for (int i = 0; i < kVarCount; ++i)
            doc.add(i > 0 ? "," : "").add(config.vars->vars[i].name);
    }
    doc.add('.');
    return doc.release();
}

} // namespace pykel
