// A growing text that never throws: the texts made at start-up (documentation, parse formats)
// are built with it, so that running out of memory ends in a Python MemoryError and never in
// a C++ exception crossing into the interpreter.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace pykel {

class Text {
  public:
    Text() = default;
    ~Text() { std::free(data_); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    Text& add(const char* s) { return add(s, std::strlen(s)); }
    Text& add(const char* s, std::size_t n) {
        if (!reserve(size_ + n))
            return *this;
        std::memcpy(data_ + size_, s, n);
        size_ += n;
        data_[size_] = '\0';
        return *this;
    }
    Text& add(char c) { return add(&c, 1); }
    Text& repeat(char c, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            add(c);
        return *this;
    }
    Text& add_int(long long v);

    // False once an allocation failed; the text is then incomplete and must not be used.
    bool ok() const { return !failed_; }
    bool empty() const { return size_ == 0; }
    char last() const { return size_ > 0 ? data_[size_ - 1] : '\0'; }
    const char* c_str() const { return data_ != nullptr ? data_ : ""; }
    std::size_t size() const { return size_; }
    // Hands over the buffer (malloc'd, free with std::free); null when building failed.
    char* release() {
        if (failed_ || !reserve(size_)) {
            std::free(data_);
            data_ = nullptr;
            return nullptr;
        }
        char* d = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return d;
    }

  private:
    bool reserve(std::size_t n) {
        if (failed_)
            return false;
        if (n + 1 <= capacity_)
            return true;
        std::size_t want = capacity_ < 64 ? 64 : capacity_;
        while (want < n + 1)
            want *= 2;
        char* grown = static_cast<char*>(std::realloc(data_, want));
        if (grown == nullptr) {
            failed_ = true;
            return false;
        }
        if (data_ == nullptr)
            grown[0] = '\0';
        data_ = grown;
        capacity_ = want;
        return true;
    }

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    bool failed_ = false;
};

inline Text& Text::add_int(long long v) {
    char digits[24];
    std::size_t n = 0;
    unsigned long long u =
        v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0)
        add('-');
    while (n > 0)
        add(digits[--n]);
    return *this;
}

} // namespace pykel
