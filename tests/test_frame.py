"""The module frame: start-up, module attributes, documentation texts, module variables."""

import importlib
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import pykel
from deliverables import DELIVERABLES
from module_doc import REFERENCE_MODULE_DOC


def test_version_is_bytes(m):
    assert m.__version__ == b"$Revision: $"
    assert len(m.__version__) == 12


def test_module_doc_frame(m):
    doc = m.__doc__
    assert doc.startswith(
        "This module '_pykelqor' is auto-generated with f2py (version:2).\nFunctions:\n"
        "  istat = inivdr()\n  istat = inivdrfld(folder='')\n"
    )
    assert doc.endswith("\nFortran 90/95 modules:\n  pykelqor --- vers_keldll,sz_sid,sz_lid.")
    for line in [
        "  closevdr()\n",
        "  gencmd(mprinc,mmodul,word=,scmd='',extmode=)\n",
        "  istat = commit(flg=)\n",
        "  istat = cmdfile(filename,args='')\n",
    ]:
        assert line in doc


def test_reference_module_doc_is_complete(m):
    doc = m.__doc__
    lines = doc.split("\n")
    routine_lines = lines[2:-2]
    assert len(routine_lines) == 105
    assert doc.split("\n") == REFERENCE_MODULE_DOC.split("\n")
    for line in [
        "  vec_tim,vec_val,vec_len = ts(typelt,sid,sattr,nbval,fixed_interval=)",
        "  istat = setdensity(tval,dval,nbval=len(tval))",
        "  tabres = stat_quantiles(typres,sattr,qtl,bufres,lres=len(bufres),nqtl=len(qtl))",
    ]:
        assert line in routine_lines


@pytest.mark.parametrize(
    "routine, doc",
    [
        (
            "inivdr",
            "istat = inivdr()\n\nWrapper for ``inivdr``.\n\nReturns\n-------\nistat : int\n",
        ),
        ("closevdr", "closevdr()\n\nWrapper for ``closevdr``.\n\n"),
        (
            "gencmd",
            "gencmd(mprinc,mmodul,[word,scmd,extmode])\n\nWrapper for ``gencmd``.\n\n"
            "Parameters\n----------\nmprinc : input int\nmmodul : input int\n\n"
            "Other Parameters\n----------------\nword : input int\nscmd : input string(len=-1)\n"
            "extmode : input int\n",
        ),
        (
            "inivdrfld",
            "istat = inivdrfld([folder])\n\nWrapper for ``inivdrfld``.\n\nOther Parameters\n"
            "----------------\nfolder : input string(len=-1)\n\nReturns\n-------\nistat : int\n",
        ),
        (
            "keyword",
            "ln,sout = keyword(dict)\n\nWrapper for ``keyword``.\n\nParameters\n----------\n"
            "dict : input int\n\nReturns\n-------\nln : int\nsout : string(len=24)\n",
        ),
        (
            "cwfold",
            "exists = cwfold(folder)\n\nWrapper for ``cwfold``.\n\nParameters\n----------\n"
            "folder : input string(len=-1)\n\nReturns\n-------\nexists : int\n",
        ),
    ],
)
def test_routine_docs_follow_the_rule(m, routine, doc):
    assert getattr(m, routine).__doc__ == doc


def test_setdensity_doc_shows_the_dependent_default(m):
    assert m.setdensity.__doc__ == (
        "istat = setdensity(tval,dval,[nbval])\n\nWrapper for ``setdensity``.\n\n"
        "Parameters\n----------\ntval : input rank-1 array('f') with bounds (nbval)\n"
        "dval : input rank-1 array('f') with bounds (nbval)\n\nOther Parameters\n"
        "----------------\nnbval : input int, optional\n    Default: len(tval)\n\n"
        "Returns\n-------\nistat : int\n"
    )


def test_routine_objects_are_numpys_fortran_objects(m):
    r = m.inivdr
    assert type(r).__name__ == "fortran"
    assert type(r._cpointer).__name__ == "PyCapsule"
    assert type(m.pykelqor).__name__ == "fortran"


def test_error_class_is_held_but_not_exported(m):
    assert not hasattr(m, "error")
    assert not any(k.endswith("_error") for k in vars(m))
    with pytest.raises(Exception) as e:
        m.setdensity([1.0], [1.0], nbval=5)
    cls = type(e.value)
    assert cls.__name__ == "error" and cls.__module__ == "_pykelqor"
    assert cls.__bases__ == (Exception,)


def test_module_variables(m):
    v = m.pykelqor
    assert [int(v.vers_keldll), int(v.sz_sid), int(v.sz_lid)] == [0, 18, 48]
    for a in (v.vers_keldll, v.sz_sid, v.sz_lid):
        assert a.dtype == np.int32 and a.shape == ()
    assert v.vers_keldll is v.vers_keldll  # the same array object every time
    assert v.__doc__.count("'i'-scalar\n") == 3


def test_vers_keldll_assignment_reaches_the_gates(m, eng):
    m.pykelqor.vers_keldll = 20141001
    eng.script("fSaveFile", ret=0)
    assert m.savefile("a.net", "v1") == 0
    m.pykelqor.vers_keldll[()] = 20141000  # through the array
    assert m.savefile("a.net", "v1") == 1  # the gate's preset, no call
    assert [c[0] for c in eng.calls()] == ["fSaveFile"]
    m.pykelqor.vers_keldll = np.float64(20141001.7)
    assert int(m.pykelqor.vers_keldll) == 20141001


@pytest.mark.parametrize("value", [[1, 2], np.zeros((2, 2)), [], "abc"])
def test_vers_keldll_refuses_values_that_are_not_one_integer(m, value):
    with pytest.raises((ValueError, TypeError)):
        m.pykelqor.vers_keldll = value
    assert int(m.pykelqor.vers_keldll) == 0


def test_the_constants_cannot_be_changed(m):
    v = m.pykelqor
    with pytest.raises(AttributeError):
        v.sz_sid = 5
    with pytest.raises(ValueError):
        v.sz_lid[()] = 5
    with pytest.raises(AttributeError):
        del v.vers_keldll
    assert (int(v.sz_sid), int(v.sz_lid)) == (18, 48)
    v.other = 3  # any other attribute lands in the object's dictionary
    assert v.other == 3


def test_package_init_loads_no_engine():
    code = "import pykel, sys; print(sorted(k for k in sys.modules if k.startswith('pykel')))"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "['pykel']"


FAKE_NUMPY = """
import sys, types, ctypes
import numpy  # the real package first; then its array interface module is replaced
mod = types.ModuleType("numpy.core._multiarray_umath")
{setup}
sys.modules["numpy.core._multiarray_umath"] = mod
sys.path.insert(0, {path!r})
try:
    import pykel._pykelqor
except ImportError as e:
    print("ImportError:", e)
"""


# A fake array interface table answering the version and byte-order queries.
TABLE = """
PyCapsule_New = ctypes.pythonapi.PyCapsule_New
PyCapsule_New.restype = ctypes.py_object
PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
table = (ctypes.c_void_p * 212)()
keep = [ctypes.CFUNCTYPE(ctypes.c_uint)(lambda: {abi}), ctypes.CFUNCTYPE(ctypes.c_uint)(lambda: {api}),
        ctypes.CFUNCTYPE(ctypes.c_int)(lambda: {order})]
for slot, f in zip((0, 211, 210), keep):
    table[slot] = ctypes.cast(f, ctypes.c_void_p).value
mod._ARRAY_API = PyCapsule_New(ctypes.addressof(table), None, None)
"""


@pytest.mark.parametrize(
    "setup, printed",
    [
        ("pass", "AttributeError: _ARRAY_API not found"),
        ("mod._ARRAY_API = 5", "RuntimeError: _ARRAY_API is not PyCapsule object"),
        (
            "PyCapsule_New = ctypes.pythonapi.PyCapsule_New\n"
            "PyCapsule_New.restype = ctypes.py_object\n"
            "PyCapsule_New.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]\n"
            "mod._ARRAY_API = PyCapsule_New(ctypes.addressof(ctypes.c_int(1)), b'other', None)",
            "RuntimeError: _ARRAY_API is NULL pointer",
        ),
        (
            TABLE.format(abi=0x2000000, api=0xD, order=1),
            "RuntimeError: module compiled against ABI version 0x1000009 but this version of numpy is 0x2000000",
        ),
        (
            TABLE.format(abi=0x1000009, api=0xC, order=1),
            "RuntimeError: module compiled against API version 0xd but this version of numpy is 0xc",
        ),
        (
            TABLE.format(abi=0x1000009, api=0x11, order=0),
            "RuntimeError: FATAL: module compiled as unknown endian",
        ),
        (
            TABLE.format(abi=0x1000009, api=0xD, order=2),
            "RuntimeError: FATAL: module compiled as little endian, but detected different endianness at runtime",
        ),
    ],
)
def test_failed_numpy_import_refuses_to_load(setup, printed):
    path = pykel.__path__[0].rsplit("/pykel", 1)[0]
    code = FAKE_NUMPY.format(setup=textwrap.indent(setup, ""), path=path)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert "ImportError: numpy.core.multiarray failed to import" in out.stdout
    assert printed in out.stderr


def test_module_variable_object_documents_each_variable_and_keeps_its_dictionary(m):
    v = m.pykelqor
    assert v.__doc__ == "'i'-scalar\n'i'-scalar\n'i'-scalar\n"
    assert {"vers_keldll", "sz_sid", "sz_lid"} <= set(v.__dict__)
    assert "__doc__" not in v.__dict__


@pytest.mark.parametrize("name", [n for n, _, _ in DELIVERABLES] + ["_pykelutl"])
def test_routine_objects_keep_an_empty_dictionary(name):
    mod = importlib.import_module("pykel." + name)
    routines = [
        r for k, r in vars(mod).items() if type(r).__name__ == "fortran" and k != "pykelqor"
    ]
    assert routines
    for r in routines:
        assert r.__doc__.endswith("\n") and type(r._cpointer).__name__ == "PyCapsule"
        assert r.__dict__ == {}
