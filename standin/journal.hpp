// The journal of the calls the stand-in engine received while a test recorded them.
//
// Recording is off when the library loads, so that a user's script runs in flat memory; the
// tests' reset turns it on. The journal is bounded in bytes: when a new record would pass the
// budget, the oldest records go first, and a record larger than the whole budget is neither
// copied nor kept.
//
// Calls reach the engine from several threads at once (ctypes releases the interpreter's
// lock): the records are kept under a lock, taken only while recording. With recording off a
// call reads one atomic flag and nothing else here.
#pragma once

#include "core.hpp"

#include <cstddef>

namespace standin::journal {

bool recording() noexcept;
void set_recording(bool on) noexcept;

// What a record costs beyond the bytes its arguments keep.
std::size_t record_cost() noexcept;
// Whether a record of `cost` bytes fits the budget: checked before an argument is copied.
bool fits(std::size_t cost) noexcept;

// Appends the record of a call that costs `cost` bytes; it takes over the bytes its arguments
// kept.
void keep(const char* entry, const Arg* args, int nargs, std::size_t cost) noexcept;
// Frees the bytes that arguments kept, for a record that is given up.
void release(const Arg* args, int nargs) noexcept;
// Drops every record.
void clear() noexcept;
// Drops every record, restores the default budget and records.
void reset() noexcept;

} // namespace standin::journal
