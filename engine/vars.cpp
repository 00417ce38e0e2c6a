/*
 * Defines the engine's module variables and hands their addresses to the callback given to
 * setup_vars, in the order kModuleVars lists them.
 */
#include "vars.hpp"

#include "../frame/module_vars.hpp"

namespace pykel {

int vers_keldll = 0;

namespace {
const int sz_sid = 18;
const int sz_lid = 48;
} // namespace

void setup_vars(void (*callback)(char*, char*, char*)) {
    callback(reinterpret_cast<char*>(&vers_keldll),
             const_cast<char*>(reinterpret_cast<const char*>(&sz_sid)),
             const_cast<char*>(reinterpret_cast<const char*>(&sz_lid)));
}

// Only vers_keldll, the one non-const variable, is flagged false.
const ModuleVars kModuleVars{
    "pykelqor", {{"vers_keldll", false}, {"sz_sid", true}, {"sz_lid", true}}, &setup_vars};

} // namespace pykel
