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

    - an engine library of one of those names is loaded from another file: by an engine module
      imported before the call, or by another thread while the call loads the stand-in (the
      call checks again once it has loaded the four);
    - a stand-in library is missing or cannot be loaded;
    - the path of the stand-in's folder holds ':' or ';', at which the loader splits
      LD_LIBRARY_PATH, so that the processes started after the call could not find the
      stand-in there (the call loads nothing then).

    Only a module that another thread imported during a refused call, and that bound a stand-in
    library the call had loaded, keeps that library."""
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
    # A library already loaded under one of the names answers every module that links the
    # name, so each must be the stand-in's own file, or none may be loaded yet.
    _refuse_where_taken(ctypes, paths, [])
    loaded = []
    try:
        for path in paths:
            loaded.append(ctypes.CDLL(path))
    except OSError as e:
        _give_back(loaded)
        raise ImportError(
            "the stand-in engine library %s cannot be loaded: %s" % (path, e), path=path
        ) from e
    # Another thread may have loaded another engine of one of the names since the check: an
    # engine module it imported, whose engine then comes before the stand-in's and answers the
    # modules imported after this call, or a library loaded by its file.
    _refuse_where_taken(ctypes, paths, loaded)
    _standins.update(zip(paths, loaded, strict=True))
    search = _os.environ.get("LD_LIBRARY_PATH", "")
    if search.split(":")[0] != _STANDIN_DIR:
        _os.environ["LD_LIBRARY_PATH"] = _STANDIN_DIR + (":" + search if search else "")


def _give_back(loaded):
    """Closes the handles this call took: a library that only this call loaded is unloaded
    again."""
    import _ctypes

    for lib in loaded:
        _ctypes.dlclose(lib._handle)


def _refuse_where_taken(ctypes, paths, loaded):
    """Raises ImportError, once the handles `loaded` are given back, where a library of the name
    of one of the stand-in files `paths` is loaded from another file."""
    taken = []
    mapped = _mapped_libraries()
    for path in paths:
        soname = _os.path.basename(path)
        # The library a module linking the name binds: the first loaded under it, whether by
        # that name, by its soname or by another name it was asked for by...
        first = _loaded_from(ctypes, soname)
        # ...and every other of that file name or soname, wherever it comes among the loaded
        # ones: where the stand-in's comes first, a lookup by the name finds only the stand-in.
        files = ([] if first is None else [first]) + [
            file for file, names in mapped if soname in names
        ]
        seen = {_file_id(path)}
        for file in files:
            if _file_id(file) not in seen:
                seen.add(_file_id(file))
                taken.append("%s is already loaded from %s" % (soname, file))
    if taken:
        _give_back(loaded)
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
    try:
        lib = ctypes.CDLL(soname, mode=_os.RTLD_NOLOAD | _os.RTLD_LAZY)
    except OSError:
        return None
    try:
        return _file_of(ctypes, lib._handle, soname)
    finally:
        # The lookup took a reference: given back, so that it keeps nothing loaded.
        import _ctypes

        _ctypes.dlclose(lib._handle)


def _file_of(ctypes, handle, soname):
    """The file of the library the loader's handle `handle` stands for, as the loader found it
    (a link is not followed); `soname` where the loader does not tell."""

    class LinkMap(ctypes.Structure):
        _fields_ = [("l_addr", ctypes.c_void_p), ("l_name", ctypes.c_char_p)]

    dlinfo = ctypes.CDLL(None).dlinfo
    dlinfo.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p]
    RTLD_DI_LINKMAP, RTLD_DI_ORIGIN = 2, 6
    link_map = ctypes.POINTER(LinkMap)()
    if dlinfo(handle, RTLD_DI_LINKMAP, ctypes.byref(link_map)) != 0:
        return soname
    name = _os.fsdecode(link_map.contents.l_name or b"")
    if not _os.path.isabs(name):
        # A name found through a relative search path: its folder as the loader resolved it.
        origin = ctypes.create_string_buffer(4096)
        if dlinfo(handle, RTLD_DI_ORIGIN, origin) == 0:
            name = _os.path.join(_os.fsdecode(origin.value), _os.path.basename(name))
    return name


def _mapped_libraries():
    """Each regular file mapped in this process, with the names it answers to as a library:
    its file name and its soname.

    Read from /proc/self/maps and the files themselves rather than from the loader's list
    (dl_iterate_phdr): that list is walked under the loader's lock, and a Python callback
    there waits for the interpreter's lock, which a thread importing a module holds while it
    waits for the loader's."""
    import stat

    files = []
    try:
        with open("/proc/self/maps", "rb") as maps:
            lines = maps.read().splitlines()
    except OSError:
        return files
    seen = set()
    for line in lines:
        fields = line.split(None, 5)
        if len(fields) < 6 or not fields[5].startswith(b"/") or fields[5] in seen:
            continue
        seen.add(fields[5])
        file = _os.fsdecode(fields[5])
        try:
            regular = stat.S_ISREG(_os.stat(file).st_mode)
        except OSError:
            regular = False
        if regular:
            names = {_os.path.basename(file), _soname_of(file)}
        else:  # a file deleted since it was mapped reads "FILE (deleted)"
            names = {_os.path.basename(file).removesuffix(" (deleted)")}
        files.append((file, names))
    return files


def _soname_of(file):
    """The soname (DT_SONAME) that the 64-bit little-endian ELF file `file` records, or None."""
    import struct

    try:
        with open(file, "rb") as f:
            header = f.read(64)
            if header[:6] != b"\x7fELF\x02\x01":
                return None
            (phoff,) = struct.unpack_from("<Q", header, 32)
            phentsize, phnum = struct.unpack_from("<HH", header, 54)
            if phentsize < 56:
                return None
            f.seek(phoff)
            table = f.read(phentsize * phnum)
            segments, dynamic = [], None
            for i in range(phnum):
                kind, _, offset, vaddr, _, size = struct.unpack_from(
                    "<IIQQQQ", table, i * phentsize
                )
                if kind == 1:  # PT_LOAD
                    segments.append((vaddr, offset, size))
                elif kind == 2:  # PT_DYNAMIC
                    dynamic = (offset, size)
            if dynamic is None:
                return None
            f.seek(dynamic[0])
            entries = f.read(dynamic[1] // 16 * 16)
            tags = {}
            for tag, value in struct.iter_unpack("<qQ", entries):
                if tag == 0:  # DT_NULL
                    break
                tags.setdefault(tag, value)
            strtab, soname = tags.get(5), tags.get(14)  # DT_STRTAB, DT_SONAME
            if strtab is None or soname is None:
                return None
            for vaddr, offset, size in segments:
                if vaddr <= strtab < vaddr + size:
                    f.seek(strtab - vaddr + offset + soname)
                    return _os.fsdecode(f.read(4096).split(b"\0", 1)[0])
    except (OSError, struct.error):
        pass
    return None


def _file_id(file):
    try:
        st = _os.stat(file)
    except OSError:
        return file
    return (st.st_dev, st.st_ino)
