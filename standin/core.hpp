// The stand-in engine's recording and scripting machinery.
//
// Every entry point opens a Call, records each argument exactly as it arrived (values
// behind addresses, string buffers for the length passed, arrays), and then answers either
// as a test scripted it (a return value and values written into output arguments, by
// argument position) or as the demonstration network would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

struct Arg {
    char kind;         // i h b f d s n F I D o (see journal format in core.cpp)
    const void* ptr;   // where it arrived (null for lengths)
    long long n;       // characters or elements; the value for lengths
    std::string bytes; // what was there on entry (scalars, strings, input arrays)
};

class Call {
  public:
    explicit Call(const char* entry);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Call& i32(const int* p);
    Call& i16(const std::int16_t* p);
    Call& i8(const signed char* p);
    Call& f32(const float* p);
    Call& f64(const double* p);
    Call& str(const char* p, int len); // a character buffer of `len` characters
    Call& len(int n);                  // a length passed by value
    Call& in_f32(const float* p, long long n);
    Call& in_i32(const int* p, long long n);
    Call& in_f64(const double* p, long long n);
    Call& out(const void* p, long long n, char elem); // an output array: elem 'f', 'i', 'd'
    Call& raw(const void* p);                         // an address only

    // True when a test scripted this call; apply() then writes the scripted values.
    bool scripted() const { return script_ != nullptr; }
    void apply();
    int ret_int(int otherwise) const;
    float ret_f32(float otherwise) const;

  private:
    const char* entry_;
    std::vector<Arg> args_;
    struct Script* script_;
};

// Registers what standin_reset() must put back in a group's demonstration state (its walk
// cursors); define one as a namespace-scope object.
struct OnReset {
    explicit OnReset(void (*hook)());
};

// Some entry points take other arguments at older levels under the same name; one export
// serves both forms, telling them apart by an argument that is a length in one form and an
// address in the other. On x86-64 a 32-bit length arrives zero-extended, below 4 GiB, while
// the address of a caller's variable (on its stack, or in a mapped library) lies above.
static_assert(sizeof(void*) == 8, "the stand-in engine tells argument lists apart on 64-bit");
inline bool is_address(std::uintptr_t v) {
    return (v >> 32) != 0;
}

// Writes `text` into a character buffer of `width`, blank-padded, as the engine does.
void put(char* buf, int width, const std::string& text);

} // namespace standin
