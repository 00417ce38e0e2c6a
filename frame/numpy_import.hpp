// The import of numpy's array interface at module start-up.
#pragma once

namespace pykel {

// Imports numpy's array interface and checks that it suits what this module was built for;
// 0, or -1 with an exception set.
int import_numpy();

} // namespace pykel
