#!/usr/bin/env python3
"""Per-call cost of the binding, against the same routines bound three other ways.

    python bench/run.py [--build-dir build/bench] [--repeat 21] [--target-ms 20] ...

Builds what it needs (the package with CMake in --build-dir, Release; then, in
<build-dir>/compare, the module that numpy's f2py generates from bench/routines.pyf and the
hand-written floor module bench/floor.cpp, both compiled with the compilers and Release
flags of that CMake build and linked to the engine library by name, as the package's
modules are), asks the package for its stand-in engine (pykel.use_standin()) before any
module that links the engine library is imported, checks that every variant gives the same
results, byte for byte, and makes the same engine calls, then times each routine in each
variant in this one process and prints the medians and the ratios.

Variants, each calling the same entry points of the one loaded stand-in engine library (and
the same computation routine of pykel._pykelutl for dist_to_poly):
  ours    the binding: pykel._pykelqor, pykel._pykelutl
  f2py    the module numpy's f2py generates from bench/routines.pyf
  ctypes  Python functions calling the entry points with ctypes (bench/ctypes_calls.py)
  floor   a minimal hand-written C-API function per routine (bench/floor.cpp)
  engine  the entry point alone, run in a C loop (no binding at all): the engine's share

Timings are medians over --repeat rounds; in each round every variant runs a loop of calls
lasting about --target-ms, the variants taking turns, so that drifts of the machine reach
them alike. The cost of the bare Python loop is subtracted. The stand-in engine does not
record its calls while timed (it does while results are checked).
"""

import argparse
import gc
import importlib
import importlib.util
import itertools
import os
import shutil
import statistics
import subprocess
import sys
import sysconfig
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
ENGINE_LIB = "libKelvora_QOR.so"  # the engine library of the reference build _pykelqor
VARIANTS = ("ours", "f2py", "ctypes", "floor")


# ---- building ---------------------------------------------------------------------------------
class BuildError(Exception):
    """A build command that failed; its output has been shown already."""


def sh(cmd, cwd=None, quiet=False):
    """Runs a build command. A quiet one's output is held back and shown only when it fails (a
    compiler's diagnostics reach ninja's standard output, not its error stream); its standard
    error is passed on either way. A failure raises BuildError naming the command."""
    try:
        done = subprocess.run(cmd, cwd=cwd, capture_output=quiet, text=True, errors="replace")
    except OSError as e:
        raise BuildError("cannot run %s: %s" % (cmd[0], e.strerror or e)) from None
    if quiet:
        if done.returncode != 0:
            sys.stdout.write(done.stdout)
            sys.stdout.flush()
        sys.stderr.write(done.stderr)
        sys.stderr.flush()
    if done.returncode != 0:
        how = (
            "was killed by signal %d" % -done.returncode
            if done.returncode < 0
            else "failed with exit status %d" % done.returncode
        )
        raise BuildError("build command %s: %s" % (how, " ".join(str(c) for c in cmd)))


def build_package(build_dir):
    sh(
        [
            "cmake",
            "-S",
            ROOT,
            "-B",
            build_dir,
            "-G",
            "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPython_EXECUTABLE=" + sys.executable,
        ]
        # The ninja found now, not one cached by a run with another environment.
        + (["-DCMAKE_MAKE_PROGRAM=" + shutil.which("ninja")] if shutil.which("ninja") else []),
        quiet=True,
    )
    sh(["cmake", "--build", build_dir], quiet=True)


def cmake_cache(build_dir):
    values = {}
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        for line in f:
            if ":" in line and "=" in line and not line.startswith(("#", "//")):
                key, value = line.rstrip("\n").split("=", 1)
                values[key.split(":")[0]] = value
    return values


def newer(target, sources):
    return not os.path.exists(target) or any(
        os.path.getmtime(s) > os.path.getmtime(target) for s in sources
    )


def build_comparisons(build_dir):
    """Generates and compiles the f2py module and the floor module into <build_dir>/compare,
    as the package's own modules are compiled: same compilers, Release flags, position-
    independent code with hidden symbols, all symbols bound at load time, the engine library
    linked by its name and no search path: the process binds them to the stand-in engine that
    pykel.use_standin() loaded before them, as it binds the package's modules."""
    import numpy
    import numpy.f2py

    cache = cmake_cache(build_dir)
    build_type = (cache.get("CMAKE_BUILD_TYPE") or "Release").upper()  # CMakeLists' default
    cc = cache.get("CMAKE_C_COMPILER", "cc")
    cxx = cache.get("CMAKE_CXX_COMPILER", "c++")
    extra = cache.get("PYKEL_EXTRA_FLAGS", "").split()
    cflags = (
        cache.get("CMAKE_C_FLAGS", "") + " " + cache.get("CMAKE_C_FLAGS_" + build_type, "")
    ).split()
    cxxflags = (
        cache.get("CMAKE_CXX_FLAGS", "") + " " + cache.get("CMAKE_CXX_FLAGS_" + build_type, "")
    ).split()
    common = [
        "-fPIC",
        "-fvisibility=hidden",
        "-I" + sysconfig.get_paths()["include"],
        "-I" + numpy.get_include(),
        "-I" + numpy.f2py.get_include(),
    ] + extra
    standin = os.path.join(build_dir, "pkg", "pykel", "standin")
    link = ["-shared", "-Wl,-z,now", os.path.join(standin, ENGINE_LIB)] + extra
    out = os.path.join(build_dir, "compare")
    os.makedirs(out, exist_ok=True)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    fortranobject = os.path.join(numpy.f2py.get_include(), "fortranobject.c")
    pyf = os.path.join(BENCH, "routines.pyf")
    floor = os.path.join(BENCH, "floor.cpp")
    here = [os.path.abspath(__file__), os.path.join(build_dir, "CMakeCache.txt")]

    f2py_so = os.path.join(out, "_bench_f2py" + suffix)
    if newer(f2py_so, [pyf, fortranobject] + here):
        sh([sys.executable, "-m", "numpy.f2py", pyf], cwd=out, quiet=True)
        objs = []
        for src in (os.path.join(out, "_bench_f2pymodule.c"), fortranobject):
            obj = os.path.join(out, os.path.basename(src) + ".o")
            sh([cc] + cflags + common + ["-w", "-c", src, "-o", obj])
            objs.append(obj)
        sh([cc] + cflags + ["-o", f2py_so] + objs + link)

    floor_so = os.path.join(out, "_bench_floor" + suffix)
    if newer(floor_so, [floor, os.path.join(ROOT, "engine", "entry_points.hpp")] + here):
        sh(
            [cxx]
            + cxxflags
            + common
            + [
                "-std=c++17",
                "-fvisibility-inlines-hidden",
                "-Wall",
                "-Wextra",
                "-o",
                floor_so,
                floor,
            ]
            + link
        )
    return out, build_type.lower()


# ---- the variants ------------------------------------------------------------------------------
class Namespace:
    pass


def load_variants(build_dir, compare_dir, alt_dirs):
    pkg_dir = os.path.join(build_dir, "pkg")
    sys.path.insert(0, pkg_dir)
    sys.path.insert(0, compare_dir)
    sys.path.insert(0, os.path.join(ROOT, "tests"))
    sys.path.insert(0, BENCH)
    pykel = importlib.import_module("pykel")
    if os.path.dirname(os.path.dirname(os.path.abspath(pykel.__file__))) != pkg_dir:
        raise SystemExit("pykel was imported from %s, not from %s" % (pykel.__file__, pkg_dir))
    # The engine modules link the engine library by name and carry no search path: before
    # the first of them (and the comparison modules, linked the same way) is imported, the
    # package's stand-in is loaded under that name, and the loader hands it to all of them.
    pykel.use_standin()
    import ctypes_calls
    from standin import Engine

    qor = importlib.import_module("pykel._pykelqor")
    utl = importlib.import_module("pykel._pykelutl")
    variants = {}
    for name, mod in (
        ("ours", qor),
        ("f2py", importlib.import_module("_bench_f2py")),
        ("floor", importlib.import_module("_bench_floor")),
    ):
        ns = Namespace()
        for routine in ROUTINES:
            source = utl if (name == "ours" and routine == "dist_to_poly") else mod
            setattr(ns, routine, getattr(source, routine))
        variants[name] = ns
    engine_path = os.path.join(build_dir, "pkg", "pykel", "standin", ENGINE_LIB)
    variants["ctypes"] = ctypes_calls.load(engine_path, utl)
    # Further builds of the package (kernel prototypes), imported under other package names;
    # they bind the engine library already loaded (same name), so all share one engine.
    for i, d in enumerate(alt_dirs):
        ns = Namespace()
        for modname in ("_pykelqor", "_pykelutl"):
            path = os.path.join(d, "pkg", "pykel", modname + sysconfig.get_config_var("EXT_SUFFIX"))
            found = importlib.util.spec_from_file_location("pykel_alt%d.%s" % (i, modname), path)
            mod = importlib.util.module_from_spec(found)
            found.loader.exec_module(mod)
            for routine in ROUTINES:
                if hasattr(mod, routine):
                    setattr(ns, routine, getattr(mod, routine))
        variants["alt%d" % (i + 1)] = ns
    floor = importlib.import_module("_bench_floor")
    return variants, Engine("Kelvora_QOR"), floor


# ---- the routines and their arguments -----------------------------------------------------------
ROUTINES = ("tslen", "nodeattr", "getid", "ts", "stat_quantiles", "getall", "dist_to_poly")


def cases():
    """(routine, label, arguments): arrays already in the required layout, so that no
    variant needs to copy them."""
    import numpy as np

    rng = np.random.default_rng(20250101)
    qtl = np.array([0.1, 0.5, 0.9], np.float32)
    # Elements 1 to 100000; the stand-in engine knows the first four (its demonstration
    # network) and leaves the other rows at zero, so that its own work stays small.
    bufres = np.arange(1, 100001, dtype=np.int32)
    walk = rng.standard_normal((2, 100000)).cumsum(axis=1)
    xpoly = np.array(walk[0], np.float64, order="F")
    ypoly = np.array(walk[1], np.float64, order="F")
    return [
        ("tslen", "tslen()", ()),
        ("nodeattr", "nodeattr('N2', 'P')", ("N2", "P")),
        ("getid", "getid(0, 2)", (0, 2)),
        ("ts", "ts(1, 'P1', 'Q', 1000)", (1, "P1", "Q", 1000)),
        ("stat_quantiles", "stat_quantiles(0, 'P', qtl[3], bufres[100000])", (0, "P", qtl, bufres)),
        ("getall", "getall(0, 'P', 1000000)", (0, "P", 1000000)),
        (
            "dist_to_poly",
            "dist_to_poly(x, y, xpoly[100000], ypoly[100000])",
            (3.5, -2.25, xpoly, ypoly),
        ),
    ]


def checked_only():
    """(routine, label, arguments, script): engine answers that the timed cases do not reach,
    checked but not timed; script(engine) queues the engine's answer before each variant's
    call."""
    return [
        (
            "getid",
            "getid(0, 1), the engine answers 0 and writes JUNK",
            (0, 1),
            lambda e: e.script("GetIdElem", ret=0, a2=b"JUNK"),
        ),
        (
            "getid",
            "getid(0, 1), the engine writes ABC, a NUL and DEF",
            (0, 1),
            lambda e: e.script("GetIdElem", ret=3, a2=b"ABC\0DEF"),
        ),
    ]


# ---- checking -----------------------------------------------------------------------------------
def same(a, b):
    """a and b are equal, of the same types, and arrays of the same type, shape and layout;
    bytes are compared whole, trailing blanks included."""
    import numpy as np

    if isinstance(a, np.ndarray):
        return (
            isinstance(b, np.ndarray)
            and a.dtype == b.dtype
            and a.shape == b.shape
            and a.flags.f_contiguous == b.flags.f_contiguous
            and np.array_equal(a, b, equal_nan=True)
        )
    if isinstance(a, tuple):
        return (
            isinstance(b, tuple)
            and len(a) == len(b)
            and all(same(x, y) for x, y in zip(a, b, strict=True))
        )
    if isinstance(a, float) and isinstance(b, float) and a != a and b != b:
        return True
    return type(a) is type(b) and a == b


def journal_key(calls):
    """The engine calls with the addresses left out (they differ from call to call)."""
    from standin import Arr, Out

    def arg(x):
        if isinstance(x, Arr):
            return ("array", x.values)
        if isinstance(x, Out):
            return ("out", x.n, x.elem)
        return x

    return [(fn, tuple(arg(x) for x in args)) for fn, args in calls]


def check(variants, engine, case_list):
    """Every variant gives the reference's result and makes the same engine calls (the
    engine records them, with the text of every string it receives). case_list: (routine,
    label, arguments, script or None), as checked_only() gives them."""
    failures = []
    for routine, label, args, script in case_list:
        engine.reset()
        if script is not None:
            script(engine)
        expected = getattr(variants["ours"], routine)(*args)
        expected_calls = journal_key(engine.calls())
        if routine != "dist_to_poly" and not expected_calls:
            failures.append("%s: the engine recorded no call" % label)
        for name, ns in variants.items():
            if name == "ours":
                continue
            engine.reset()
            if script is not None:
                script(engine)
            got = getattr(ns, routine)(*args)
            calls = journal_key(engine.calls())
            if not same(expected, got):
                failures.append("%s: %s returns %r, ours %r" % (label, name, got, expected))
            if calls != expected_calls:
                failures.append(
                    "%s: %s made the engine calls %r, ours %r"
                    % (label, name, calls, expected_calls)
                )
    engine.reset()
    if failures:
        raise SystemExit("variants disagree:\n  " + "\n  ".join(failures))


# ---- timing -------------------------------------------------------------------------------------
def make_loop(nargs):
    names = ", ".join("a%d" % i for i in range(nargs))
    src = "def loop(n, f%s):\n    for _ in repeat(None, n):\n        f(%s)\n" % (
        "".join(", a%d" % i for i in range(nargs)),
        names,
    )
    ns = {"repeat": itertools.repeat}
    exec(src, ns)
    return ns["loop"]


def empty_loop(n):
    for _ in itertools.repeat(None, n):
        pass


def clock(fn, *args):
    t0 = time.perf_counter()
    fn(*args)
    return time.perf_counter() - t0


def calibrate(run_n, target):
    """The number of iterations that takes about `target` seconds."""
    n = 1
    while True:
        t = run_n(n)
        if t >= target / 4 or n >= 1 << 30:
            return max(1, int(n * target / max(t, 1e-9)))
        n *= 4 if t < target / 64 else 2


def spread(samples):
    """Half the interquartile range, relative to the median."""
    q = statistics.quantiles(samples, n=4)
    return (q[2] - q[0]) / 2 / statistics.median(samples)


def time_case(variants, floor, routine, args, repeat, target):
    loop = make_loop(len(args))
    fns = {name: getattr(ns, routine) for name, ns in variants.items() if hasattr(ns, routine)}
    counts = {
        name: calibrate(lambda n, f=f: clock(loop, n, f, *args), target) for name, f in fns.items()
    }
    floor_fn = getattr(floor, routine)
    counts["engine"] = calibrate(lambda n: floor.engine_time(floor_fn, args, n) * n, target)
    n_empty = calibrate(lambda n: clock(empty_loop, n), target)
    samples = {name: [] for name in counts}
    empty = []
    names = list(fns)
    for r in range(repeat):
        order = names[r % len(names) :] + names[: r % len(names)]
        for name in order:
            samples[name].append(clock(loop, counts[name], fns[name], *args) / counts[name])
        samples["engine"].append(floor.engine_time(floor_fn, args, counts["engine"]))
        empty.append(clock(empty_loop, n_empty) / n_empty)
    overhead = statistics.median(empty)
    result = {}
    for name, s in samples.items():
        if name != "engine":
            s = [x - overhead for x in s]
        result[name] = (statistics.median(s), spread(s))
    return result, overhead


# ---- report -------------------------------------------------------------------------------------
def fmt_time(t):
    us = t * 1e6
    if us < 10:
        return "%.3f" % us
    if us < 1000:
        return "%.1f" % us
    return "%.0f" % us


def table(head, rows):
    widths = [max(len(str(r[i])) for r in [head] + rows) for i in range(len(head))]
    for r in [head] + rows:
        print(
            "  ".join(
                str(c).ljust(w) if i == 0 else str(c).rjust(w)
                for i, (c, w) in enumerate(zip(r, widths, strict=True))
            )
        )


def report(rows, subjects, tolerance, overhead):
    """rows: [(label, {variant: (median, spread)})]; subjects: the builds judged against the
    comparisons ("ours", then any --alt-build)."""
    timed = list(VARIANTS) + [s for s in subjects if s != "ours"]
    print()
    print("Median microseconds per call (+- half the interquartile range):")
    print()
    table(
        ["routine"] + timed + ["engine"],
        [
            [label]
            + ["%s +-%.0f%%" % (fmt_time(res[v][0]), 100 * res[v][1]) for v in timed]
            + [fmt_time(res["engine"][0])]
            for label, res in rows
        ],
    )
    print()
    print(
        "The bare loop (%.1f ns per iteration) is subtracted. engine: the entry point alone,"
        % (overhead * 1e9)
    )
    print("run in a C loop; its share is engine / the subject's time.")
    for subject in subjects:
        print()
        print("Ratios of %s:" % subject)
        print()
        table(
            ["routine", "/f2py", "/ctypes", "/floor", "engine share", "goals"],
            [[label] + ratios(res, subject, tolerance) for label, res in rows],
        )
    print()
    print(
        "Goals: not slower than f2py (beyond %.0f%% of noise), faster than ctypes, within 1.3"
        % (100 * tolerance)
    )
    print("times the floor.")


def ratios(res, subject, tolerance):
    t = res[subject][0]
    r_f2py, r_ctypes, r_floor = (t / res[v][0] for v in ("f2py", "ctypes", "floor"))
    missed = []
    if r_f2py > 1 + tolerance:
        missed.append("slower than f2py")
    if r_ctypes >= 1:
        missed.append("not faster than ctypes")
    if r_floor > 1.3:
        missed.append("beyond 1.3 x floor")
    return [
        "%.2f" % r_f2py,
        "%.2f" % r_ctypes,
        "%.2f" % r_floor,
        "%.0f%%" % (100 * res["engine"][0] / t),
        "met" if not missed else "MISSED: " + ", ".join(missed),
    ]


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument(
        "--build-dir",
        default=os.path.join(ROOT, "build", "bench"),
        help="CMake build directory of the package (default build/bench)",
    )
    p.add_argument(
        "--no-build", action="store_true", help="use the package already built in --build-dir"
    )
    p.add_argument("--repeat", type=int, default=21, help="rounds per routine (default 21)")
    p.add_argument(
        "--target-ms",
        type=float,
        default=20.0,
        help="duration of one timed loop in milliseconds (default 20)",
    )
    p.add_argument(
        "--tolerance",
        type=float,
        default=0.03,
        help="noise allowed before ours counts as slower than f2py (default 0.03)",
    )
    p.add_argument("--only", nargs="*", choices=ROUTINES, help="time these routines only")
    p.add_argument(
        "--alt-build",
        action="append",
        default=[],
        help="also time the package built in this CMake build directory (e.g. a "
        "kernel prototype) as alt1, alt2, ...",
    )
    p.add_argument("--cpu", type=int, help="run on this CPU only")
    a = p.parse_args()
    if a.repeat < 3:
        p.error("--repeat must be at least 3")

    build_dir = os.path.abspath(a.build_dir)
    try:
        if not a.no_build:
            print("building the package in %s ..." % build_dir, flush=True)
            build_package(build_dir)
        compare_dir, build_type = build_comparisons(build_dir)
    except BuildError as e:
        sys.exit("bench/run.py: error: %s" % e)
    print("package and comparisons built %s (%s)" % (build_type, build_dir), flush=True)
    if a.cpu is not None:
        os.sched_setaffinity(0, {a.cpu})

    variants, engine, floor = load_variants(
        build_dir, compare_dir, [os.path.abspath(d) for d in a.alt_build]
    )
    case_list = [c for c in cases() if not a.only or c[0] in a.only]
    check(
        variants,
        engine,
        [c + (None,) for c in case_list]
        + [c for c in checked_only() if not a.only or c[0] in a.only],
    )
    print(
        "checked: every variant returns the same results and makes the same engine calls",
        flush=True,
    )

    engine.record(False)
    rows = []
    overheads = []
    try:
        gc.collect()
        gc.disable()
        for routine, label, args in case_list:
            print("timing %s ..." % label, flush=True)
            res, overhead = time_case(variants, floor, routine, args, a.repeat, a.target_ms / 1000)
            rows.append((label, res))
            overheads.append(overhead)
    finally:
        gc.enable()
        engine.record(True)
    subjects = ["ours"] + sorted(
        (v for v in variants if v.startswith("alt")), key=lambda v: int(v[3:])
    )
    report(rows, subjects, a.tolerance, statistics.median(overheads))


if __name__ == "__main__":
    main()
