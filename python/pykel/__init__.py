"""Python bindings of the network simulation engine (``pykel._pykelqor`` and the other
engine builds) and the polyline and shear-stress utilities (``pykel._pykelutl``).

Each engine module links its engine library by name (``libKelvora_QOR.so``,
``libKelvora_ZT.so``, ``libVdrWin32.so`` or ``libNoltWin32.so``) and leaves it to the dynamic
loader to find it: ``LD_LIBRARY_PATH``, the loader's cache, its default directories. Where the
loader finds none, the module's import fails with ImportError naming the library.

The package also carries a stand-in engine, in its folder ``standin``, which answers from a
small demonstration network. A module binds it only when asked: with that folder first on
``LD_LIBRARY_PATH`` when the process starts, or with :func:`use_standin` before the import.
Importing this package loads no engine library.
"""

import os as _os

# The engine libraries that the engine modules link by name.
_ENGINE_LIBRARIES = ("Kelvora_QOR", "Kelvora_ZT", "VdrWin32", "NoltWin32")
_STANDIN_DIR = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "standin")


def use_standin():
    """Makes the engine modules imported after this call bind the stand-in engine of the
    package, whatever engine library the loader would find: the same as its folder first on
    LD_LIBRARY_PATH. Raises ImportError where an engine library of one of those names is
    already loaded from another file (an engine module imported before this call bound it):
    the process keeps that one."""
    import ctypes

    for name in _ENGINE_LIBRARIES:
        soname = "lib%s.so" % name
        path = _os.path.join(_STANDIN_DIR, soname)
        standin = ctypes.CDLL(path)
        # A library already loaded under the same name answers a lookup by that name, and the
        # loader gives it to every module that links the name: it must be the stand-in.
        bound = ctypes.CDLL(soname, mode=_os.RTLD_NOLOAD)
        if bound._handle != standin._handle:
            raise ImportError(
                "%s is already loaded from another file; the stand-in %s cannot take its "
                "place in this process" % (soname, path)
            )
