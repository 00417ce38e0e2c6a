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
from contextlib import contextmanager as _contextmanager

# The engine libraries that the engine modules link by name.
_ENGINE_LIBRARIES = ("Kelvora_QOR", "Kelvora_ZT", "VdrWin32", "NoltWin32")
_STANDIN_DIR = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), "standin")
# The stand-in libraries use_standin() loaded, by file: kept, so that they stay loaded.
_standins = {}
# The loader splits LD_LIBRARY_PATH at each of these.
_SEARCH_PATH_SEPARATORS = ":;"


def use_standin():
    """Makes every engine module imported after this call bind the stand-in engine of the
    package, whatever engine library the loader would find, in this process and in every
    process started after it: the call loads the four stand-in libraries and puts their folder
    first on LD_LIBRARY_PATH in os.environ, which the processes started after it inherit
    (subprocess, multiprocessing's spawn, and its forkserver where the server starts after the
    call). The same as that folder first on LD_LIBRARY_PATH when the process starts. It reaches
    no process started before it: a forkserver started before the call keeps the environment it
    started with, and the children it forks bind what it would have bound.

    All or nothing: the call raises ImportError and changes nothing (it gives back every
    stand-in library it loaded, LD_LIBRARY_PATH is left as it was, and the modules imported
    after it bind what they would have bound without it) where

    - a module linking one of the four names would bind another file than the stand-in's: the
      loader's lookup by the name, which takes the first of the loaded libraries that answers
      to it (by the name it was loaded by or by its soname), finds another. That is an engine
      module imported before the call, a library of the name or soname loaded by its file
      before the call, or either done by another thread while the call loads the stand-in (the
      call looks again once it has loaded the four). A library of the name loaded by its file
      after the stand-in's of that name, or a file mapped without being loaded, binds no module
      and changes nothing;
    - a stand-in library is missing or cannot be loaded;
    - the path of the stand-in's folder holds ':' or ';', at which the loader splits
      LD_LIBRARY_PATH, so that the processes started after the call could not find the
      stand-in there (the call loads nothing then).

    Whatever the call raises once it has loaded a stand-in library (KeyboardInterrupt too), it
    gives back what it loaded first. Only a module that another thread imported during a
    refused call, and that bound a stand-in library the call had loaded, keeps that library."""
    import ctypes

    held = [c for c in _SEARCH_PATH_SEPARATORS if c in _STANDIN_DIR]
    if held:
        raise ImportError(
            "pykel.use_standin() changed nothing: the stand-in engine's folder %s holds %s, at "
            "which the loader splits LD_LIBRARY_PATH, so the processes started after the call "
            "could not find the stand-in there. Install the package in a folder whose path "
            "holds neither ':' nor ';'" % (_STANDIN_DIR, " and ".join("'%s'" % c for c in held)),
            path=_STANDIN_DIR,
        )
    paths = [_os.path.join(_STANDIN_DIR, "lib%s.so" % name) for name in _ENGINE_LIBRARIES]
    for path in paths:
        if not _os.path.isfile(path):
            raise ImportError(
                "the stand-in engine library %s is missing from the installed package" % path,
                path=path,
            )
    loader = _Loader(ctypes)
    _refuse_where_taken(loader, paths)
    loaded = []
    try:
        for path in paths:
            try:
                loaded.append(loader.load(path))
            except OSError as e:
                raise ImportError(
                    "the stand-in engine library %s cannot be loaded: %s" % (path, e), path=path
                ) from e
        # Another thread may have loaded another engine of one of the names since the check:
        # an engine module it imported, or a library loaded by its file. Where that came
        # before the stand-in's, a lookup by the name now finds it.
        _refuse_where_taken(loader, paths)
    except BaseException:
        # A library that only this call loaded is unloaded again.
        for lib in loaded:
            loader.dlclose(lib._handle)
        raise
    _standins.update(zip(paths, loaded, strict=True))
    search = _os.environ.get("LD_LIBRARY_PATH", "")
    if search.split(":")[0] != _STANDIN_DIR:
        _os.environ["LD_LIBRARY_PATH"] = _STANDIN_DIR + (":" + search if search else "")


def _refuse_where_taken(loader, paths):
    """Raises ImportError where a module linking the name of one of the stand-in files `paths`
    would bind another file: where the library a lookup by the name finds is loaded, but is not
    the one loaded from the stand-in's file."""
    taken = []
    for path in paths:
        soname = _os.path.basename(path)
        with loader.lookup(soname) as found, loader.lookup(path) as own:
            if found is not None and found != own:
                file = loader.file_of(found, soname)
                taken.append("%s is already loaded from %s" % (soname, file))
    if taken:
        raise ImportError(
            "pykel.use_standin() changed nothing: %s, and a process keeps the libraries it "
            "loaded. To bind the stand-in engine in %s, call pykel.use_standin() before the "
            "first engine module is imported, or start the process with that folder first on "
            "LD_LIBRARY_PATH" % ("; ".join(taken), _STANDIN_DIR),
            path=_STANDIN_DIR,
        )


def _loaded_from(ctypes, soname):
    """The file of the library loaded in this process under the name `soname`, or None where
    none is. The library found first under the name: the one a module linking the name binds."""
    loader = _Loader(ctypes)
    with loader.lookup(soname) as found:
        return None if found is None else loader.file_of(found, soname)


class _Loader:
    """The dynamic loader's dlopen, dlclose and dlinfo, called as foreign functions (unlike
    ctypes.CDLL, which holds the interpreter's lock while it loads a library): each call
    lets go of the interpreter's lock while it waits for the loader's, which another thread may
    hold while it waits for the interpreter's (a library's constructor that calls into Python).
    No Python code runs under the loader's lock."""

    def __init__(self, ctypes):
        self.ctypes = ctypes
        libc = ctypes.CDLL(None)
        self.dlopen, self.dlclose, self.dlinfo = libc.dlopen, libc.dlclose, libc.dlinfo
        self.dlerror = libc.dlerror
        self.dlopen.argtypes = [ctypes.c_char_p, ctypes.c_int]
        self.dlopen.restype = ctypes.c_void_p
        self.dlclose.argtypes = [ctypes.c_void_p]
        self.dlinfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
        self.dlerror.restype = ctypes.c_char_p

    def load(self, path):
        """The library of the file `path`, loaded as ctypes.CDLL loads one (its symbols bound
        now, kept local); OSError with the loader's reason where it cannot be."""
        handle = self.dlopen(_os.fsencode(path), _os.RTLD_NOW | _os.RTLD_LOCAL)
        if handle is None:
            raise OSError(_os.fsdecode(self.dlerror() or b"dlopen failed"))
        return self.ctypes.CDLL(path, handle=handle)

    @_contextmanager
    def lookup(self, name):
        """The loader's handle of the loaded library that `name` finds, or None where none is
        loaded: by a file name, the first of the loaded libraries that answers to it (by the
        name it was loaded by or by its soname), as for a module that links the name; by a
        path, the library loaded from that file. The handle is the same for the same library;
        the lookup's reference is given back on leaving."""
        handle = self.dlopen(_os.fsencode(name), _os.RTLD_NOLOAD | _os.RTLD_LAZY)
        try:
            yield handle
        finally:
            if handle is not None:
                self.dlclose(handle)

    def file_of(self, handle, name):
        """The file of the library the loader's handle `handle` stands for, as the loader found
        it (a link is not followed); `name` where the loader does not tell."""
        ctypes = self.ctypes

        class LinkMap(ctypes.Structure):
            _fields_ = [("l_addr", ctypes.c_void_p), ("l_name", ctypes.c_char_p)]

        RTLD_DI_LINKMAP, RTLD_DI_ORIGIN = 2, 6
        link_map = ctypes.POINTER(LinkMap)()
        if self.dlinfo(handle, RTLD_DI_LINKMAP, ctypes.byref(link_map)) != 0:
            return name
        file = _os.fsdecode(link_map.contents.l_name or b"")
        if not _os.path.isabs(file):
            # A name found through a relative search path: its folder as the loader resolved it.
            origin = ctypes.create_string_buffer(4096)
            if self.dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0:
                file = _os.path.join(_os.fsdecode(origin.value), _os.path.basename(file))
        return file
