"""The test run's address-space bound (memory_bound.py): an allocation larger than the bound
raises MemoryError, in the test process and in a process it starts, so a fault that asks for
too much memory fails a test instead of exhausting the machine."""

import resource
import subprocess
import sys

import numpy as np
import pytest

import memory_bound
from memory_bound import LIMIT
from sanitizer import SANITIZED

pytestmark = pytest.mark.skipif(
    SANITIZED, reason="the sanitizer build runs unbounded: its shadow memory needs terabytes"
)

# numpy.empty takes its memory untouched: where the bound is missing, the allocation succeeds
# without costing the machine anything, and the test fails.
ALLOCATE = """
import numpy as np
try:
    np.empty(%d, np.uint8)
except MemoryError:
    print("MemoryError")
else:
    print("allocated")
"""


def test_an_allocation_larger_than_the_bound_raises_memory_error():
    with pytest.raises(MemoryError):
        np.empty(LIMIT, np.uint8)
    assert np.ones(1 << 20).sum() == 1 << 20  # and the process goes on


def test_a_child_process_inherits_the_bound():
    out = subprocess.run(
        [sys.executable, "-c", ALLOCATE % LIMIT], capture_output=True, text=True, timeout=60
    )
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["MemoryError"]


def test_the_bound_already_held_for_the_first_test_of_the_session():
    """Whichever test ran first, it ran under the bound: a bound set any later leaves the tests
    before it unprotected."""
    assert memory_bound.first_test_limit is not None
    assert memory_bound.first_test_limit != resource.RLIM_INFINITY
    assert memory_bound.first_test_limit <= LIMIT
