"""Small helpers shared by the test files."""

import numpy as np

# A version date past every version gate, as an open of a recent engine leaves it.
OPEN = 20250101


def f32(x):
    """The Python float holding the 4-byte real nearest to x."""
    return float(np.float32(x))


def aligned_f32(values):
    """A float32 array in the layout the engine reads in place."""
    return np.asfortranarray(np.array(values, dtype=np.float32))


def pad(text, width):
    """`text` blank-padded to `width`, as a hidden output string comes back."""
    return text + b" " * (width - len(text))


def error_class_of(excinfo):
    """The qualified name of the class an exception was raised with."""
    return type(excinfo.value).__module__ + "." + type(excinfo.value).__qualname__


def message(e):
    """The routine's message of a failed conversion (an encoding error keeps it as its reason)."""
    return e.reason if isinstance(e, (UnicodeEncodeError, UnicodeDecodeError)) else str(e)


def negative_size(dims):
    """numpy's message for a hidden output array of the dimensions `dims` ("-1," or "2,-1,")."""
    return (
        "failed to create intent(cache|hide)|optional array-- must have defined dimensions "
        "but got (%s)" % dims
    )


def script(eng, entry, ret=None, **writes):
    """Scripts the next answer of `entry` as eng.script does; a write given as None is left out:
    the engine writes nothing there."""
    eng.script(entry, ret, **{k: v for k, v in writes.items() if v is not None})
