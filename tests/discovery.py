"""The routines a built module offers, found from its routine objects, with the kinds of
their arguments and results read from each routine's documentation text. The fuzz and leak
tests use it to reach every routine of every deliverable, including routines that land later."""

import importlib
import re
from collections import namedtuple

from deliverables import DELIVERABLES

# Every built module: the engine binding deliverables and the utility module, with the
# stand-in engine library each one links (None for the utility module).
MODULES = [(name, lib) for name, lib, _ in DELIVERABLES] + [("_pykelutl", None)]

# kind: "int", "float", "str" or "array"; width: the fixed width of a string (-1 free);
# dtype: an array's element type; bounds: names or numbers in an array's bounds.
Arg = namedtuple("Arg", "name kind width dtype bounds")
Result = namedtuple("Result", "name kind width dtype rank bounds")
Signature = namedtuple("Signature", "name required optional results sizes")

_SIGNATURE = re.compile(r"^(?:([\w,]+) = )?(\w+)\((.*)\)$")
_ENTRY = re.compile(r"^(\w+) : (.*)$")
_STRING = re.compile(r"string\(len=(-?\d+)\)")
_ARRAY = re.compile(r"rank-(\d) array\('(\w)'\) with bounds \(([^)]*)\)")


def _kind(text):
    """Parses the kind of an argument or a result from its documentation words."""
    m = _ARRAY.search(text)
    if m:
        return "array", -1, m.group(2), tuple(m.group(3).split(",")), int(m.group(1))
    m = _STRING.search(text)
    if m:
        return "str", int(m.group(1)), None, (), 0
    if "float" in text:
        return "float", -1, None, (), 0
    return "int", -1, None, (), 0


def signature(routine):
    """The signature of a routine object, read from its documentation text."""
    lines = routine.__doc__.split("\n")
    m = _SIGNATURE.match(lines[0])
    assert m, lines[0]
    results_text, name, args_text = m.groups()
    required_text, _, optional_text = args_text.partition("[")
    required = [a for a in required_text.split(",") if a]
    optional = [a for a in optional_text.rstrip("]").split(",") if a]
    kinds = {}
    for line in lines[1:]:
        e = _ENTRY.match(line)
        if e:
            kinds.setdefault(e.group(1), []).append(e.group(2))

    # A name may stand both among the arguments and the results; arguments come first.
    def arg(n):
        kind, width, dtype, bounds, _ = _kind(kinds[n][0])
        return Arg(n, kind, width, dtype, bounds)

    results = [Result(n, *_result_kind(kinds[n][-1])) for n in (results_text or "").split(",") if n]
    # The int arguments that size a hidden output array: the wrapper allocates from them.
    sizes = {b for r in results for b in r.bounds if not b.isdigit()}
    return Signature(name, [arg(n) for n in required], [arg(n) for n in optional], results, sizes)


def _result_kind(text):
    kind, width, dtype, bounds, rank = _kind(text)
    return kind, width, dtype, rank, bounds


def routines(module):
    """The routine objects of a module, by name, in the module's order."""
    return {
        name: obj
        for name, obj in vars(module).items()
        if type(obj).__name__ == "fortran" and hasattr(obj, "_cpointer")
    }


def load(name):
    return importlib.import_module("pykel." + name)


def error_class(module):
    """The module's own exception class is not always one of its attributes: it is known by
    its qualified name."""
    return module.__name__.rpartition(".")[2] + ".error"


def is_module_error(exc, module):
    t = type(exc)
    return "%s.%s" % (t.__module__, t.__qualname__) == error_class(module)
