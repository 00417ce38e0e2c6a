// The journal of the calls the stand-in engine received while a test recorded them.
//
// Recording is off when the library loads, so that a user's script runs in flat memory; the
// tests' reset turns it on. The journal is bounded in bytes: when a new record would pass the
// budget, the oldest records go first, and a record larger than the whole budget is not kept.
#pragma once

#include "core.hpp"

namespace standin::journal {

bool recording() noexcept;
void set_recording(bool on) noexcept;

// Appends the record of a call; it takes over the bytes its arguments kept.
void keep(const char* entry, const Arg* args, int nargs) noexcept;
// Frees the bytes that arguments kept, for a record that is given up.
void release(const Arg* args, int nargs) noexcept;
// Drops every record.
void clear() noexcept;
// Drops every record, restores the default budget and records.
void reset() noexcept;

} // namespace standin::journal
