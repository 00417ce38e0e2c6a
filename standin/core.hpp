// The stand-in engine's recording and scripting machinery.
//
// Every entry point opens a Call and names each argument as it arrived (values behind
// addresses, string buffers for the length passed, arrays). While a test records, the call
// keeps a copy of what was there on entry in the journal; when a test scripted the call, it
// answers as scripted (a return value and values written into output arguments, by argument
// position); otherwise it answers as the demonstration network would. A scripted value that
// does not fit the argument it names (a scalar of another type, another kind of argument, a
// position the call does not have) is not written: it is counted for the test to fail
// (standin_refused). Strings and arrays take at most their width or capacity.
//
// The stand-in is also the engine a user's script gets by default, and it may be called with
// the C heap exhausted: nothing here allocates unless a test records or scripts, and nothing
// throws. An allocation that fails while recording gives up that call's record.
#pragma once

#include "script.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// An entry point of the stand-in library that is declared here rather than in the engine's
// list: the entry points with two argument lists, and the control API used by the tests.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace standin {

struct Arg {
    char kind;           // i h b f d s n F I o (see the journal format in journal.cpp)
    char elem;           // the element type of an output array: f, i or d
    const void* ptr;     // where it arrived (null for lengths)
    long long n;         // characters or elements; the value for lengths
    std::size_t size;    // the bytes kept of what was there on entry
    unsigned char* kept; // those bytes (allocated while recording), or null
};

// The most arguments an entry point takes.
constexpr int kMaxArgs = 16;

class Call {
  public:
    explicit Call(const char* entry) noexcept;
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    Call& i32(const int* p) noexcept;
    Call& i16(const std::int16_t* p) noexcept;
    Call& i8(const signed char* p) noexcept;
    Call& f32(const float* p) noexcept;
    Call& f64(const double* p) noexcept;
    Call& str(const char* p, int len) noexcept; // a character buffer of `len` characters
    Call& len(int n) noexcept;                  // a length passed by value
    Call& in_f32(const float* p, long long n) noexcept;
    Call& in_i32(const int* p, long long n) noexcept;
    Call& out(const void* p, long long n, char elem) noexcept; // an output array: f, i or d

    // True when a test scripted this call; answer() then writes the scripted values and
    // returns the scripted result (0 when the script gives none).
    bool scripted() const noexcept { return scripted_; }
    int answer() noexcept;
    float answer_f32() noexcept;
    // The scripted result, or `otherwise`, for an entry point without output arguments.
    int ret_int(int otherwise) noexcept;

  private:
    void add(char kind, const void* p, long long n, std::size_t size, char elem = 0) noexcept;
    void apply() noexcept;
    void refuse(const Write& w) noexcept;

    const char* entry_;
    Script script_; // the answer queued for this call, moved here: nothing is allocated
    bool scripted_;
    bool recording_;
    bool lost_;    // a copy could not be kept, or the record cannot fit: the call goes unrecorded
    bool applied_; // the scripted writes were made (or refused)
    int nargs_;
    std::size_t cost_; // what the record costs so far, while recording
    Arg args_[kMaxArgs];
};

// Registers what standin_reset() must put back in a group's demonstration state (its walk
// cursors); define one as a namespace-scope object. The hooks run under the WalkLock.
struct OnReset {
    explicit OnReset(void (*hook)()) noexcept;
};

// The demonstration network's state (the walks' cursors, the control, entity, block or
// selection chosen last, the calibration thresholds) is shared by every thread that calls the
// engine. Each entry point reads or changes it only while it holds this lock, in a scope that
// copies what the answer needs into locals, so that a cursor is checked and used as one value
// and no answer reads the state twice. Entry points without such state take no lock.
//
// The lock is a leaf: nothing that takes another lock (recording, scripts) runs while it is
// held. Taking it neither allocates nor throws (a default mutex's lock has no error to report).
class WalkLock {
  public:
    WalkLock() noexcept;
    ~WalkLock();
    WalkLock(const WalkLock&) = delete;
    WalkLock& operator=(const WalkLock&) = delete;
};

// Writes `text` into a character buffer of `width`, blank-padded, as the engine does.
void put(char* buf, int width, std::string_view text) noexcept;

} // namespace standin
