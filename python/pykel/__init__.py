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
# The stand-in libraries use_standin() loaded, by file: kept, so that they stay loaded.
_standins = {}


def use_standin():
    """Makes every engine module imported after this call bind the stand-in engine of the
    package, whatever engine library the loader would find, in this process and in every
    process started after it: the call loads the four stand-in libraries and puts their folder
    first on LD_LIBRARY_PATH in os.environ, which the processes started after it (subprocess,
    multiprocessing's spawn and forkserver) inherit. The same as that folder first on
    LD_LIBRARY_PATH when the process starts.

    All or nothing: where an engine library of one of those names is already loaded from
    another file (an engine module imported before this call bound it), or a stand-in library
    is missing or cannot be loaded, the call raises ImportError and changes nothing: no
    stand-in library stays loaded, LD_LIBRARY_PATH is left as it was, and the modules imported
    after it bind what they would have bound without it."""
    import ctypes

    paths = [_os.path.join(_STANDIN_DIR, "lib%s.so" % name) for name in _ENGINE_LIBRARIES]
    for path in paths:
        if not _os.path.isfile(path):
            raise ImportError(
                "the stand-in engine library %s is missing from the installed package" % path,
                path=path,
            )
    # A library already loaded under one of the names answers every module that links the
    # name, so each must be the stand-in's own file, or none may be loaded yet.
    taken = []
    for path in paths:
        soname = _os.path.basename(path)
        loaded = _loaded_from(ctypes, soname)
        if loaded is not None and not _same_file(loaded, path):
            taken.append("%s is already loaded from %s" % (soname, loaded))
    if taken:
        raise ImportError(
            "pykel.use_standin() changed nothing: %s, and a process keeps the libraries it "
            "loaded. To bind the stand-in engine in %s, call pykel.use_standin() before the "
            "first engine module is imported, or start the process with that folder first on "
            "LD_LIBRARY_PATH" % ("; ".join(taken), _STANDIN_DIR),
            path=_STANDIN_DIR,
        )
    loaded = []
    try:
        for path in paths:
            loaded.append(ctypes.CDLL(path))
    except OSError as e:
        # Each close gives back what this call took: a library that only this call loaded is
        # unloaded again.
        import _ctypes

        for lib in loaded:
            _ctypes.dlclose(lib._handle)
        raise ImportError(
            "the stand-in engine library %s cannot be loaded: %s" % (path, e), path=path
        ) from e
    _standins.update(zip(paths, loaded, strict=True))
    search = _os.environ.get("LD_LIBRARY_PATH", "")
    if search.split(":")[0] != _STANDIN_DIR:
        _os.environ["LD_LIBRARY_PATH"] = _STANDIN_DIR + (":" + search if search else "")


def _loaded_from(ctypes, soname):
    """The file of the library loaded in this process under the name `soname`, or None where
    none is."""
    try:
        lib = ctypes.CDLL(soname, mode=_os.RTLD_NOLOAD | _os.RTLD_LAZY)
    except OSError:
        return None

    class LinkMap(ctypes.Structure):
        _fields_ = [("l_addr", ctypes.c_void_p), ("l_name", ctypes.c_char_p)]

    dlinfo = ctypes.CDLL(None).dlinfo
    dlinfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    RTLD_DI_LINKMAP, RTLD_DI_ORIGIN = 2, 6
    link_map = ctypes.POINTER(LinkMap)()
    if dlinfo(lib._handle, RTLD_DI_LINKMAP, ctypes.byref(link_map)) != 0:
        return soname
    name = _os.fsdecode(link_map.contents.l_name or b"")
    if not _os.path.isabs(name):
        # A name found through a relative search path: its folder as the loader resolved it.
        origin = ctypes.create_string_buffer(4096)
        if dlinfo(lib._handle, RTLD_DI_ORIGIN, origin) == 0:
            name = _os.path.join(_os.fsdecode(origin.value), _os.path.basename(name))
    return name


def _same_file(a, b):
    try:
        return _os.path.samefile(a, b)
    except OSError:
        return False
