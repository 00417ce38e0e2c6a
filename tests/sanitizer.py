"""Whether this test run is the sanitizer build's (tools/sanitize.sh): the interpreter then has
AddressSanitizer's runtime loaded, whose allocator and shadow memory change what memory
measurements and address-space limits mean."""

with open("/proc/self/maps") as _maps:
    SANITIZED = "libasan" in _maps.read()
