"""Opening and closing the engine, batch mode, working folder, commands and keywords."""

import numpy as np
import pytest

from helpers import script


@pytest.mark.parametrize(
    "answer, istat",
    [
        (20161124, 20161124),  # exactly the minimum date
        (20161123, -20161123),  # one below: negated
        (20250101, 20250101),
        (0, 0),
        (-7, -7),  # a negative answer is already negative
        (-2147483648, -2147483648),  # no positive counterpart: unchanged, no overflow
    ],
)
def test_inivdr_reports_dates_below_the_minimum_negated(m, eng, answer, istat):
    eng.script("VBOpenVandrel", ret=answer)
    assert m.inivdr() == istat
    assert int(m.pykelqor.vers_keldll) == answer  # the raw answer, whatever it is
    assert eng.calls() == [("VBOpenVandrel", ())]


@pytest.mark.parametrize(
    "answer, fld, ini",
    [
        (20160706, 20160706, -20160706),
        (20161123, 20161123, -20161123),
        (20160705, -20160705, -20160705),
    ],
)
def test_inivdrfld_accepts_older_engines_than_inivdr(m, eng, answer, fld, ini):
    eng.script("VBOpenVandrelFld", ret=answer)
    assert m.inivdrfld("C:/work") == fld
    eng.script("VBOpenVandrel", ret=answer)
    assert m.inivdr() == ini
    assert eng.calls() == [("VBOpenVandrelFld", (b"C:/work", 7)), ("VBOpenVandrel", ())]


@pytest.mark.parametrize("args", [(), (None,)])
def test_inivdrfld_without_folder_sends_an_empty_folder(m, eng, args):
    assert m.inivdrfld(*args) == 20250101
    assert eng.calls() == [("VBOpenVandrelFld", (b"", 0))]


def test_vers_keldll_survives_close_and_the_array_view_follows_opens(m, eng):
    view = m.pykelqor.vers_keldll
    assert int(view) == 0
    eng.script("VBOpenVandrel", ret=20230301)
    m.inivdr()
    assert int(view) == 20230301  # the same array object shows the new value
    assert m.closevdr() is None
    assert int(m.pykelqor.vers_keldll) == 20230301
    eng.script("VersionVandrel", ret=20230302)
    assert m.dll_version() == 20230302  # no gate: still calls the engine
    assert eng.calls() == [("VBOpenVandrel", ()), ("VBCloseVandrel", ()), ("VersionVandrel", ())]


def test_batchmode_passes_its_flag_and_returns_the_status(m, eng):
    eng.script("SetBatchMode", ret=-3)
    assert m.batchmode(batch=2) == -3
    assert eng.calls() == [("SetBatchMode", (2,))]


@pytest.mark.parametrize("written, exists", [(("b", -1), -1), (("b", 1), 1), (None, 0)])
def test_cwfold_returns_the_engines_signed_byte(m, eng, written, exists):
    script(eng, "cChangeWorkFolder", a1=written)
    assert m.cwfold(b"D:\\data") == exists
    assert eng.calls() == [("cChangeWorkFolder", (b"D:\\data", 0, 7))]


@pytest.mark.parametrize(
    "args, kwargs, sent",
    [
        ((1, 2), {}, (1, 2, 0, b"", 0, 0)),
        ((1, 2, 3, "RUN", 5), {}, (1, 2, 3, b"RUN", 1, 3)),
        ((4, 5), {"extmode": True, "scmd": b"X"}, (4, 5, 0, b"X", 1, 1)),
        ((4, 5), {"word": 9, "extmode": []}, (4, 5, 9, b"", 0, 0)),
    ],
)
def test_gencmd_fills_omitted_arguments(m, eng, args, kwargs, sent):
    assert m.gencmd(*args, **kwargs) is None
    assert eng.calls() == [("CmdGen", sent)]


def test_gencmd_converts_extmode_before_scmd(m, eng):
    # Both extmode and scmd are bad: the truth test of extmode fails first.
    with pytest.raises(ValueError, match="truth value of an array"):
        m.gencmd(1, 2, 0, "\u00e9", np.array([1, 2]))
    with pytest.raises(UnicodeEncodeError) as e:
        m.gencmd(1, 2, 0, "\u00e9", 1)
    assert e.value.reason == (
        "string_from_pyobj failed in converting 2nd keyword `scmd' of _pykelqor.gencmd to C string"
    )
    assert eng.calls() == []


@pytest.mark.parametrize(
    "routine, entry, args, sent_prefix",
    [
        ("keyword", "cVdrKeyword", (3,), (3,)),
        ("modulekeyword", "cVdrModuleKW", (1, 2), (1, 2)),
        ("attrname", "GetAttrLongName", (4,), (4,)),
    ],
)
def test_keyword_texts_come_back_at_full_width(m, eng, routine, entry, args, sent_prefix):
    n = len(sent_prefix)
    eng.script(entry, **{"a%d" % n: 2, "a%d" % (n + 1): b"QX"})
    assert getattr(m, routine)(*args) == (2, b"QX" + b" " * 22)
    assert eng.calls() == [(entry, sent_prefix + (0, b" " * 24, 24))]
    # A NUL written by the engine ends the text, whatever ln says.
    eng.script(entry, **{"a%d" % n: 20, "a%d" % (n + 1): b"AB\0CD"})
    assert getattr(m, routine)(*args) == (20, b"AB")


def test_attrkeyword_returns_its_two_characters(m, eng):
    eng.script("GetAttr", a1=b"Q")
    assert m.attrkeyword(isym=7) == b"Q "
    assert eng.calls() == [("GetAttr", (7, b"  ", 2))]


@pytest.mark.parametrize(
    "answer, num", [(0x1234FFFF, -1), (0x00010005, 5), (0x8000, -32768), (0x7FFF, 32767), (-1, -1)]
)
def test_attrindex_sign_extends_the_low_16_bits(m, eng, answer, num):
    eng.script("GetIndexAttr", ret=answer)
    assert m.attrindex("HH") == num
    assert eng.calls() == [("GetIndexAttr", (b"HH", 2))]


@pytest.mark.parametrize(
    "args, flg", [((), 0), ((None,), 0), ((True,), 1), ((7,), 1), (([],), 0), (("x",), 1)]
)
def test_commit_passes_the_truth_value(m, eng, args, flg):
    eng.script("CmdCommit", ret=11)
    assert m.commit(*args) == 11
    assert eng.calls() == [("CmdCommit", (flg,))]


@pytest.mark.parametrize(
    "scmd, sent",
    [(None, (b"", 0)), ("SIMUL", (b"SIMUL", 5)), (b"ab\0de", (b"ab   ", 5)), (12, (b"12", 2))],
)
def test_cmd_sends_the_command_with_its_length(m, eng, scmd, sent):
    eng.script("CmdExec", ret=4)
    assert m.cmd(scmd) == 4
    assert eng.calls() == [("CmdExec", sent)]


def test_addcmd_returns_none(m, eng):
    assert m.addcmd("A B") is None
    assert eng.calls() == [("CmdAddForExec", (b"A B", 3))]


@pytest.mark.parametrize(
    "extra, sent", [((), (b"run.cmd", b"", 7, 0)), (("-v x",), (b"run.cmd", b"-v x", 7, 4))]
)
def test_cmdfile_always_sends_four_arguments(m, eng, extra, sent):
    eng.script("ReadExecCmdFile", ret=-2)
    assert m.cmdfile("run.cmd", *extra) == -2
    assert eng.calls() == [("ReadExecCmdFile", sent)]


# ---- older levels ------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "level, answer, istat",
    [
        ("2016", 20160409, 20160409),
        ("2016", 20160408, -20160408),
        ("2016a", 20160706, 20160706),
        ("2016a", 20160705, -20160705),
        ("2016b", 20160409, -20160409),
    ],
)
def test_minimum_open_dates_by_level(build, level, answer, istat):
    mod, eng = build(level)
    eng.script("VBOpenVandrel", ret=answer)
    assert mod.inivdr() == istat
    eng.script("VBOpenVandrelFld", ret=answer)
    expected_fld = answer if answer >= (20160409 if level == "2016" else 20160706) else -answer
    assert mod.inivdrfld() == expected_fld
    assert int(mod.pykelqor.vers_keldll) == answer


def test_older_interface_entry_points(build):
    mod, eng = build("2016b")
    eng.script("cSetBatchMode", ret=1)
    assert mod.setbatchmode(1) == 1
    mod.closevdr()
    mod.addcmd("A")
    mod.gencmd(1, 2, extmode=1)
    mod.commit(True)
    mod.cmd("B")
    mod.cmdfile("f", "a")
    eng.script("cVdrKeyword", a1=3, a2=b"KEY")
    assert mod.keyword(5) == (3, b"KEY" + b" " * 21)
    assert eng.calls() == [
        ("cSetBatchMode", (1,)),
        ("cCloseVandrel", ()),
        ("cCmdAddForExec", (b"A", 1)),
        ("cCmdGen", (1, 2, 0, b"", 1, 0)),
        ("cCmdCommit", (1,)),
        ("cCmdExec", (b"B", 1)),
        ("cExecCmdFileArgs", (b"f", b"a", 1, 1)),
        ("cVdrKeyword", (5, 0, b" " * 24, 24)),
    ]
