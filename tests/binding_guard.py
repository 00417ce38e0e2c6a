"""Where the engine entry points of a loaded engine module come from. The loader resolves a
module's symbols in the process's global scope first (the program, LD_PRELOAD libraries,
libraries loaded with RTLD_GLOBAL), then in the module's own scope (the module and the
libraries it links): a library of any name that exports an entry point there takes the calls
of every module that imports it, whatever library the module links by name."""

import ctypes
import os
import subprocess


class _DlInfo(ctypes.Structure):
    _fields_ = [
        ("dli_fname", ctypes.c_char_p),
        ("dli_fbase", ctypes.c_void_p),
        ("dli_sname", ctypes.c_char_p),
        ("dli_saddr", ctypes.c_void_p),
    ]


_libc = ctypes.CDLL(None)
_dlsym = _libc.dlsym
_dlsym.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
_dlsym.restype = ctypes.c_void_p
_dladdr = _libc.dladdr
_dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(_DlInfo)]
_dladdr.restype = ctypes.c_int
_RTLD_DEFAULT = None


def entry_points(library):
    """The engine entry points that a stand-in library exports: the functions it defines, but
    its control API (standin_*) and the C++ runtime's own."""
    try:
        out = subprocess.run(
            ["nm", "-D", "--defined-only", library], capture_output=True, text=True, check=True
        ).stdout
    except FileNotFoundError as e:
        raise ImportError(
            "the entry points of %s are read with nm (binutils): %s" % (library, e)
        ) from e
    names = (line.split() for line in out.splitlines())
    return sorted(
        f[2]
        for f in names
        if len(f) == 3 and f[1] == "T" and not f[2].startswith(("standin_", "_"))
    )


def _file_of(address):
    info = _DlInfo()
    if not _dladdr(address, ctypes.byref(info)) or not info.dli_fname:
        return "an unknown object"
    return os.fsdecode(info.dli_fname)


def _same_file(a, b):
    try:
        return os.path.samefile(a, b)
    except OSError:
        return False


def foreign_entry_points(module_file, library, names):
    """{entry point: file it comes from} for each of `names` that the loaded extension module
    `module_file` takes, or would take, from another file than `library`."""
    module = ctypes.CDLL(module_file, mode=os.RTLD_NOLOAD | os.RTLD_LAZY)
    foreign = {}
    for name in names:
        address = _dlsym(_RTLD_DEFAULT, name.encode()) or _dlsym(module._handle, name.encode())
        if not address:
            foreign[name] = "nowhere (not found)"
            continue
        found = _file_of(address)
        if not _same_file(found, library):
            foreign[name] = found
    return foreign


def describe(foreign, shown=5):
    """The foreign entry points as "GetIdElem, GetNbObjects from /x/libOther.so", grouped by
    file, at most `shown` names a file."""
    by_file = {}
    for name, found in sorted(foreign.items()):
        by_file.setdefault(found, []).append(name)
    parts = []
    for found, names in sorted(by_file.items()):
        listed = ", ".join(names[:shown])
        if len(names) > shown:
            listed += " and %d more" % (len(names) - shown)
        parts.append("%s from %s" % (listed, found))
    return "; ".join(parts)
