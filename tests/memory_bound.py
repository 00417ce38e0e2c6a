"""The address-space bound of the test run (RLIMIT_AS, soft limit), set before the tests run
and inherited by every process they start. A fault that makes a routine ask for an absurd
amount of memory (a size converted wrong, a hidden output array of billions of elements) then
raises MemoryError in the process that asks, where the test meets it, instead of growing the
run until the kernel's out-of-memory killer ends it, or something else on the machine.

Measured over the whole suite (8 cores, numpy 1.26.4; peak address space / peak resident, the
highest of four runs): the pytest process 612 / 282 MiB; the heaviest children, the recording
test with 10 threads 820 / 64 MiB (glibc reserves a 64 MiB malloc arena for each thread that
allocates, besides its 8 MiB stack) and the test holding two 100 MiB arrays 576 / 241 MiB; the
compilers the tests start less than 140 / 115 MiB. A Python process holds 368 MiB of address
space once numpy is imported, most of it OpenBLAS's threads: 41 MiB each (stack and buffer),
one per core up to 64, so up to 2.6 GiB on a large machine, where the process with the two
arrays would reach about 2.9 GiB. 4 GiB is five times the highest peak here and still leaves
1 GiB there; a run of faulty processes, each held to 4 GiB, stays far below the memory of the
machine.

The hard limit is left alone: a test that fills memory in a child process sets its own soft
limit there, lower or higher. The sanitizer build runs unbounded: AddressSanitizer's shadow
memory reserves terabytes of address space."""

import resource

from sanitizer import SANITIZED

LIMIT = 4 << 30

# The soft limit while the session's first test ran (note_first_test()).
first_test_limit = None


def apply():
    """Lowers the soft address-space limit of this process to LIMIT; a lower limit, set by
    whoever started the run, stays. Nothing in the sanitizer build."""
    if SANITIZED:
        return
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    if soft == resource.RLIM_INFINITY or soft > LIMIT:
        resource.setrlimit(resource.RLIMIT_AS, (LIMIT, hard))


def note_first_test():
    """Keeps the soft limit at the first test of the session, whichever test that is."""
    global first_test_limit
    if first_test_limit is None:
        first_test_limit = resource.getrlimit(resource.RLIMIT_AS)[0]
