"""The benchmarked routines written with ctypes: Python functions with the binding's
signatures that call the same entry points of the engine library, and the computation
routine of pykel._pykelutl.dist_to_poly through the address its routine object exposes.

Written as a user of ctypes and numpy would write them with speed in mind: the foreign
functions carry their argtypes and restype, scalars pass as ctypes objects that ctypes hands
over by address, strings as the bytes object's own buffer, numpy arrays by the address of
their data (`a.ctypes.data`, the quicker of numpy's two ctypes idioms), and input arrays are
brought to the required type and layout with numpy's conversion, which copies nothing when
they already have it."""

import ctypes
from ctypes import POINTER, c_char_p, c_double, c_float, c_int, c_void_p

import numpy as np

_BLANKS48 = b" " * 48


def _text(s):
    return s.encode("ascii") if isinstance(s, str) else bytes(s)


def load(engine_path, utl_module):
    """Returns a namespace of the routines, calling the engine library at `engine_path` and
    the dist_to_poly computation routine of the loaded module `utl_module`."""
    lib = ctypes.CDLL(engine_path)
    i32p = POINTER(c_int)
    f32p = POINTER(c_float)
    f64p = POINTER(c_double)

    GetNbValProfilResultat = lib.GetNbValProfilResultat
    GetNbValProfilResultat.argtypes = []
    GetNbValProfilResultat.restype = c_int

    NodeValbyID = lib.NodeValbyID
    NodeValbyID.argtypes = [c_char_p, c_char_p, c_int, c_int]
    NodeValbyID.restype = c_float

    GetIdElem = lib.GetIdElem
    GetIdElem.argtypes = [i32p, i32p, c_char_p, c_int]
    GetIdElem.restype = c_int

    TSValbyId = lib.TSValbyId
    TSValbyId.argtypes = [i32p, c_char_p, c_char_p, i32p, c_void_p, c_void_p, f32p, c_int, c_int]
    TSValbyId.restype = c_int

    cQuantiles = lib.cQuantiles
    cQuantiles.argtypes = [i32p, c_char_p, i32p, c_void_p, i32p, c_void_p, c_void_p, c_int]
    cQuantiles.restype = c_int

    cGetAll = lib.cGetAll
    cGetAll.argtypes = [i32p, c_char_p, i32p, c_void_p, c_int]
    cGetAll.restype = c_int

    get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
    get_pointer.argtypes = [ctypes.py_object, c_char_p]
    get_pointer.restype = c_void_p
    address = get_pointer(utl_module.dist_to_poly._cpointer, None)
    dist_to_poly_fn = ctypes.CFUNCTYPE(
        None, f64p, f64p, c_void_p, c_void_p, f64p, f64p, f64p, i32p
    )(address)

    def tslen():
        return GetNbValProfilResultat()

    def nodeattr(sid, sattr):
        sid = _text(sid)
        sattr = _text(sattr)
        return NodeValbyID(sid, sattr, len(sid), len(sattr))

    def getid(typelt, num):
        sid = ctypes.create_string_buffer(_BLANKS48, 48)
        id_len = GetIdElem(c_int(typelt), c_int(num), sid, 48)
        if id_len == 0:
            return _BLANKS48, 0
        return sid.value, id_len  # the bytes up to the first NUL, as the binding's

    def ts(typelt, sid, sattr, nbval, fixed_interval=None):
        sid = _text(sid)
        sattr = _text(sattr)
        interval = 0.0 if fixed_interval is None else float(fixed_interval)
        vec_tim = np.zeros(nbval, np.float32)
        vec_val = np.zeros(nbval, np.float32)
        vec_len = TSValbyId(
            c_int(typelt),
            sid,
            sattr,
            c_int(nbval),
            vec_tim.ctypes.data,
            vec_val.ctypes.data,
            c_float(interval if interval > 0.0 else 0.0),
            len(sid),
            len(sattr),
        )
        return vec_tim, vec_val, vec_len

    def stat_quantiles(typres, sattr, qtl, bufres, lres=None, nqtl=None):
        sattr = _text(sattr)
        qtl = np.asfortranarray(qtl, np.float32)
        bufres = np.asfortranarray(bufres, np.int32)
        nqtl = qtl.size if nqtl is None else int(nqtl)
        if nqtl > qtl.size:
            raise ValueError("(len(qtl)>=nqtl) failed")
        lres = bufres.size if lres is None else int(lres)
        if lres > bufres.size:
            raise ValueError("(len(bufres)>=lres) failed")
        tabres = np.zeros((lres, nqtl), np.float32, order="F")
        cQuantiles(
            c_int(typres),
            sattr,
            c_int(nqtl),
            qtl.ctypes.data,
            c_int(lres),
            bufres.ctypes.data,
            tabres.ctypes.data,
            len(sattr),
        )
        return tabres

    def getall(typelt, attr, nbval):
        attr = _text(attr)
        vect = np.zeros(nbval, np.float32)
        cGetAll(c_int(typelt), attr, c_int(nbval), vect.ctypes.data, len(attr))
        return vect

    def dist_to_poly(xn, yn, xpoly, ypoly, nb=None):
        xpoly = np.asfortranarray(xpoly, np.float64)
        ypoly = np.asfortranarray(ypoly, np.float64)
        nb = xpoly.size if nb is None else int(nb)
        if min(xpoly.size, ypoly.size) < max(nb, 1):
            raise ValueError("polyline arrays shorter than nb")
        ds, s1, s2 = c_double(), c_double(), c_double()
        dist_to_poly_fn(
            c_double(xn), c_double(yn), xpoly.ctypes.data, ypoly.ctypes.data, ds, s1, s2, c_int(nb)
        )
        return ds.value, s1.value, s2.value

    class Routines:
        pass

    ns = Routines()
    for f in (tslen, nodeattr, getid, ts, stat_quantiles, getall, dist_to_poly):
        setattr(ns, f.__name__, f)
    return ns
