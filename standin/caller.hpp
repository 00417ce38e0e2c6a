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
// The answer is kept per calling module in a small fixed table: no heap, no exception.
#pragma once

namespace standin::caller {

// True when the code at `return_address` belongs to a module of the older interface.
bool older_interface(const void* return_address) noexcept;

// True when the code at `return_address` belongs to a module that calls GetIndCal without
// the rank (it imports GetIndCal but not VersionVandrel).
bool without_rank(const void* return_address) noexcept;

} // namespace standin::caller
