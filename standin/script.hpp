// The answers the tests script for the next calls of an entry point.
#pragma once

#include <string>
#include <vector>

namespace standin {

// A value written into the argument at position `index` (0-based).
struct Write {
    int index = 0;
    char type = 0;               // i h b f d s F I D
    long long integer = 0;       // i h b
    double real = 0.0;           // f d
    std::string bytes;           // s
    std::vector<long long> ints; // I
    std::vector<double> reals;   // F D
};

struct Script {
    char ret_type = 0; // the type of the scripted result (i h b f d), 0 for none
    long long ret_int = 0;
    double ret_real = 0.0;
    std::vector<Write> writes;
};

namespace scripts {
// The answer queued first for `entry`, taken off its queue and moved into `out`; false when
// none is queued. Takes no lock and allocates nothing while no answer is queued at all.
bool take(const char* entry, Script& out) noexcept;
void clear() noexcept;
// Counts a scripted value that was not written because it does not fit the call (described
// by `what`), for the test that scripted it to fail.
void refuse(const char* what) noexcept;
} // namespace scripts

} // namespace standin
