// Which argument list a caller uses for an entry point that has two.
//
// A few entry points keep their name across engine generations but change their arguments:
// at levels 2016 to 2016b (the older interface) cGetDateref, NBTSDemand, NBTSDevice and
// TSDevice, and before level 2022 GetIndCal, which takes no rank there. One export serves both
// forms. It tells them apart by the module that calls it: the return address lies in that
// module's code, and the entry points the module imports show its generation. Every module of
// the older interface imports cCloseVandrel, which later modules do not; the modules of level
// 2022 on import VersionVandrel, which earlier ones do not. A caller that imports neither
// (ctypes, another library) gets the current form.
//
// The detection relies on the call coming straight from the object that imports the entry
// point, so that the return address lies in that object's code. A call that reaches the
// entry point through a tail call (a jump) from another object returns past that object, to
// its caller, and is read with the argument list of the caller's object instead.
//
// What a call of a two-form entry point costs: each call walks the loaded objects
// (dl_iterate_phdr, under the loader's lock) up to the one that holds the return address, a
// few hundred nanoseconds in an interpreter with numpy loaded. The first time an object is
// seen, its imports are read from its relocations; the answer is kept per object in a small
// fixed table (no heap, no exception, a lock only while an answer is added) and read from
// there on later calls, until an object is unloaded.
#pragma once

namespace standin::caller {

// True when the code at `return_address` belongs to a module of the older interface.
bool older_interface(const void* return_address) noexcept;

// True when the code at `return_address` belongs to a module that calls GetIndCal without
// the rank (it imports GetIndCal but not VersionVandrel).
bool without_rank(const void* return_address) noexcept;

} // namespace standin::caller
