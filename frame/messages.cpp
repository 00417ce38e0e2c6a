/*
 * Formats the error texts for argument conversion, size checks and array creation into the
 * fixed-size buffer of a Message, naming each argument by its ordinal place. raise sets the Python
 * exception and falls back to the module's own error type when no type is given.
 */
#include "messages.hpp"

#include <cstdio>

namespace pykel {

// Writes "hidden" for hidden slots and otherwise an ordinal followed by "keyword" or "argument".
// For example, 2 gives "2nd argument", 12 gives "12th keyword" and 22 gives "22nd argument".
void place_text(char* buf, std::size_t size, int place, bool keyword, bool hidden) {
    if (hidden) {
        std::snprintf(buf, size, "hidden");
        return;
    }
    const char* suffix = "th";
    // Places ending in 11 to 13 keep "th" whatever their last digit.
    if (place % 100 < 11 || place % 100 > 13) {
        switch (place % 10) {
        case 1:
            suffix = "st";
            break;
        case 2:
            suffix = "nd";
            break;
        case 3:
            suffix = "rd";
            break;
        default:
            break;
        }
    }
    std::snprintf(buf, size, "%d%s %s", place, suffix, keyword ? "keyword" : "argument");
}

namespace {
// A temporary Place lives until the end of the snprintf call that uses its text.
struct Place {
    char text[32];
    explicit Place(const ArgRef& a) { place_text(text, sizeof text, a.place, a.keyword, a.hidden); }
};
} // namespace

void scalar_message(Message& m, const ArgRef& a, const char* type) {
    std::snprintf(m.text, Message::kSize, "%s.%s() %s (%s) can't be converted to %s",
                  a.module->name, a.routine, Place(a).text, a.name, type);
}

void string_message(Message& m, const ArgRef& a) {
    std::snprintf(m.text, Message::kSize,
                  "string_from_pyobj failed in converting %s `%s' of %s.%s to C string",
                  Place(a).text, a.name, a.module->name, a.routine);
}

void array_message(Message& m, const ArgRef& a) {
    std::snprintf(m.text, Message::kSize,
                  "failed in converting %s `%s' of %s.%s to C/Fortran array", Place(a).text, a.name,
                  a.module->name, a.routine);
}

void size_check_message(Message& m, const char* routine, const char* array, const char* bound,
                        const char* count, int place, bool keyword, int value) {
    char where[32];
    place_text(where, sizeof where, place, keyword, false);
    std::snprintf(m.text, Message::kSize, "(len(%s)>=%s) failed for %s %s: %s:%s=%d", array, bound,
                  where, count, routine, count, value);
}

// Each dimension is followed by a comma; rank 2 with dims 3 and -1 gives "(3,-1,)".
void dimensions_message(Message& m, const long long* dims, int rank) {
    int n = std::snprintf(m.text, Message::kSize,
                          "failed to create intent(cache|hide)|optional array-- must have "
                          "defined dimensions but got (");
    // snprintf returns the length it would have written, so once n reaches kSize the text is
    // truncated and no further appends are made past the buffer.
    for (int r = 0; r < rank && n >= 0 && static_cast<std::size_t>(n) < Message::kSize; ++r)
        n += std::snprintf(m.text + n, Message::kSize - static_cast<std::size_t>(n), "%lld,",
                           dims[r]);
    if (n >= 0 && static_cast<std::size_t>(n) < Message::kSize)
        std::snprintf(m.text + n, Message::kSize - static_cast<std::size_t>(n), ")");
}

// A null type selects the module's error.
void raise(const Module& module, PyObject* type, const char* text) {
    PyErr_SetString(type != nullptr ? type : module.error, text);
}

} // namespace pykel
