// The module variables of an engine binding module.
#pragma once

namespace pykel {

// 0 until the engine is opened, then the raw answer of the last open; the version gates
// compare it with their dates.
extern int vers_keldll;

// Calls `callback` with the addresses of vers_keldll, sz_sid (18) and sz_lid (48).
void setup_vars(void (*callback)(char*, char*, char*));

// The module-variable object "pykelqor" and its variables, in the order setup_vars hands
// over their addresses.
struct ModuleVars;
extern const ModuleVars kModuleVars;

// Tells whether the engine may be called: vers_keldll at or above `date`, compared as signed
// 32-bit integers. It writes nothing: an adapter writes its outputs' presets before it asks,
// so that a closed gate leaves them to the caller (an output without a preset keeps the zero
// the wrapper started it with).
inline bool gate_open(int date) {
    return vers_keldll >= date;
}

} // namespace pykel
