#include "vars.hpp"

namespace pykel {

int vers_keldll = 0;

namespace {
const int sz_sid = 18;
const int sz_lid = 48;
} // namespace

void setup_vars(void (*callback)(char*, char*, char*)) {
    callback(reinterpret_cast<char*>(&vers_keldll),
             const_cast<char*>(reinterpret_cast<const char*>(&sz_sid)),
             const_cast<char*>(reinterpret_cast<const char*>(&sz_lid)));
}

} // namespace pykel
