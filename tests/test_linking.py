"""How a deliverable binds its engine library: by soname alone, through the loader's normal
search (LD_LIBRARY_PATH, the loader's cache, its default directories), every entry point bound
at load time; the package's stand-in only where it is asked for."""

import glob
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import pykel
from deliverables import DELIVERABLES

PKG = os.path.dirname(pykel.__file__)
STANDIN = os.path.join(PKG, "standin")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# What a child process keeps of this one's environment: how it finds the package under test
# and, in the sanitizer build, the runtimes and options it must start with. Nothing that names
# where engine libraries lie.
KEPT = ("PATH", "HOME", "PYTHONPATH", "PYTHONMALLOC", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")


def clean_env(**extra):
    env = {k: os.environ[k] for k in KEPT if k in os.environ}
    env.update(extra)
    return env


def child(code, env, *args):
    """Runs `code` in a new interpreter with exactly the environment `env`; its standard
    output, read as JSON."""
    out = subprocess.run(
        [sys.executable, "-c", PRELUDE + textwrap.dedent(code)] + list(args),
        capture_output=True,
        text=True,
        env=env,
        cwd=ROOT,
    )
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


# The files a process has mapped under an engine library's name: the library it binds.
PRELUDE = """
import importlib, json, os, sys
def bound(soname):
    return sorted({l.split()[-1] for l in open('/proc/self/maps') if l.rstrip().endswith('/' + soname)})
"""


def module_file(name):
    return glob.glob(os.path.join(PKG, name + ".*.so"))[0]


def dynamic_section(path):
    return subprocess.run(
        ["readelf", "-d", path], capture_output=True, text=True, check=True
    ).stdout


@pytest.mark.parametrize("name,lib", [(name, lib) for name, lib, _ in DELIVERABLES])
def test_module_links_its_engine_by_soname_alone(name, lib):
    section = dynamic_section(module_file(name))
    assert "Shared library: [lib%s.so]" % lib in section
    # A run path would come before the loader's cache and default directories.
    assert "(RUNPATH)" not in section and "(RPATH)" not in section
    assert "BIND_NOW" in section or "Flags: NOW" in section
    standin = os.path.join(STANDIN, "lib%s.so" % lib)
    assert "Library soname: [lib%s.so]" % lib in dynamic_section(standin)


def test_without_an_engine_library_the_import_fails_naming_it():
    """Nothing asked for and no engine anywhere the loader looks: every engine module's import
    fails with ImportError naming its library; the utility module needs none."""
    names = [name for name, _, _ in DELIVERABLES] + ["_pykelutl"]
    outcome = child(
        """
        outcome = {}
        for name in sys.argv[1:]:
            try:
                importlib.import_module('pykel.' + name)
                outcome[name] = 'imported'
            except ImportError as e:
                outcome[name] = 'ImportError: %s' % e
        print(json.dumps(outcome))
        """,
        clean_env(),
        *names,
    )
    for name, lib, _ in DELIVERABLES:
        assert outcome[name].startswith("ImportError: lib%s.so: cannot open" % lib), name
    assert outcome["_pykelutl"] == "imported"


@pytest.fixture(scope="module")
def standin_builder(tmp_path_factory):
    """Builds engine libraries from the stand-in's sources elsewhere (libraries that are not
    the package's stand-in), optionally hiding entry points."""
    sources = glob.glob(os.path.join(ROOT, "standin", "*.cpp"))
    if not sources or shutil.which("g++") is None:
        pytest.skip("needs the stand-in sources and g++")
    objects_dir = tmp_path_factory.mktemp("standin-objects")
    objects = []
    for src in sources:
        obj = objects_dir / (os.path.basename(src) + ".o")
        subprocess.run(
            ["g++", "-std=c++17", "-O0", "-fPIC", "-fvisibility=hidden", "-c", src, "-o", str(obj)],
            check=True,
        )
        objects.append(str(obj))

    def build(name, hide=()):
        out = tmp_path_factory.mktemp("engine")
        script = out / "hide.map"
        hidden = "".join(s + "; " for s in hide)
        script.write_text("{ global: *; %s};\n" % ("local: " + hidden if hide else ""))
        subprocess.run(
            [
                "g++",
                "-shared",
                "-o",
                str(out / ("lib%s.so" % name)),
                "-Wl,-soname,lib%s.so" % name,
                "-Wl,--version-script=" + str(script),
            ]
            + objects,
            check=True,
        )
        return str(out)

    return build


IMPORT_AND_OPEN = """
m = importlib.import_module('pykel.' + sys.argv[1])
print(json.dumps({'bound': bound(sys.argv[2]), 'open': int(m.inivdr())}))
"""


def test_a_missing_entry_point_fails_the_import(standin_builder):
    lib = standin_builder("Kelvora_QOR", hide=["VersionVandrel"])
    out = subprocess.run(
        [sys.executable, "-c", "import pykel._pykelqor"],
        capture_output=True,
        text=True,
        env=clean_env(LD_LIBRARY_PATH=lib),
    )
    assert out.returncode != 0
    assert "ImportError" in out.stderr and "VersionVandrel" in out.stderr


def test_an_entry_point_of_a_later_level_is_not_needed(standin_builder):
    lib = standin_builder("VdrWin32", hide=["VersionVandrel", "Get_HResults_AtPos"])
    got = child(IMPORT_AND_OPEN, clean_env(LD_LIBRARY_PATH=lib), "_pykelqor2021", "libVdrWin32.so")
    assert got["bound"] == [os.path.join(lib, "libVdrWin32.so")]


def test_a_library_on_the_search_path_is_bound(standin_builder):
    lib = standin_builder("Kelvora_QOR")
    got = child(IMPORT_AND_OPEN, clean_env(LD_LIBRARY_PATH=lib), "_pykelqor", "libKelvora_QOR.so")
    assert got["bound"] == [os.path.join(lib, "libKelvora_QOR.so")]


def test_a_library_in_the_loaders_cache_is_bound(standin_builder, tmp_path):
    """An engine installed the usual way, registered in the loader's cache: the module binds it.
    The child sees a cache of its own, mounted over the system's in a mount namespace."""
    if shutil.which("unshare") is None or shutil.which("ldconfig") is None:
        pytest.skip("needs unshare and ldconfig")
    probe = subprocess.run(["unshare", "--mount", "--map-root-user", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no mount namespace here: %s" % probe.stderr.decode().strip())
    lib = standin_builder("Kelvora_QOR")
    conf = tmp_path / "ld.so.conf"
    conf.write_text(lib + "\n")
    cache = tmp_path / "ld.so.cache"
    # The system's own directories are scanned too, so the interpreter finds what it needs.
    subprocess.run(["ldconfig", "-f", str(conf), "-C", str(cache)], check=True)
    listed = subprocess.run(
        ["ldconfig", "-p", "-C", str(cache)], capture_output=True, text=True, check=True
    ).stdout
    assert os.path.join(lib, "libKelvora_QOR.so") in listed
    code = PRELUDE + IMPORT_AND_OPEN
    out = subprocess.run(
        ["unshare", "--mount", "--map-root-user", "sh", "-c",
         'mount --bind "$0" /etc/ld.so.cache && exec "$@"', str(cache),
         sys.executable, "-c", code, "_pykelqor", "libKelvora_QOR.so"],
        capture_output=True,
        text=True,
        env=clean_env(),
    )  # fmt: skip
    assert out.returncode == 0, out.stderr
    got = json.loads(out.stdout)
    assert got["bound"] == [os.path.join(lib, "libKelvora_QOR.so")]
    assert got["open"] > 0


@pytest.mark.parametrize("how", ["search path", "use_standin", "use_standin over a search path"])
def test_asking_for_the_standin_binds_it(how, standin_builder):
    other = standin_builder("Kelvora_QOR")
    env = {
        "search path": clean_env(LD_LIBRARY_PATH=STANDIN),
        "use_standin": clean_env(),
        "use_standin over a search path": clean_env(LD_LIBRARY_PATH=other),
    }[how]
    ask = "" if how == "search path" else "import pykel; pykel.use_standin()\n"
    got = child(ask + IMPORT_AND_OPEN, env, "_pykelqor", "libKelvora_QOR.so")
    assert got["bound"] == [os.path.join(STANDIN, "libKelvora_QOR.so")]
    assert got["open"] == 20250101  # the stand-in's version date


def test_use_standin_refuses_after_a_module_bound_another_library(standin_builder):
    other = standin_builder("Kelvora_QOR")
    got = child(
        """
        import pykel._pykelqor, pykel
        first = bound('libKelvora_QOR.so')
        try:
            pykel.use_standin()
            outcome = 'asked'
        except ImportError as e:
            outcome = str(e)
        print(json.dumps({'outcome': outcome, 'first': first}))
        """,
        clean_env(LD_LIBRARY_PATH=other),
    )
    assert got["first"] == [os.path.join(other, "libKelvora_QOR.so")]
    assert got["outcome"] == (
        "libKelvora_QOR.so is already loaded from another file; the stand-in %s cannot take its "
        "place in this process" % os.path.join(STANDIN, "libKelvora_QOR.so")
    )


@pytest.mark.parametrize(
    "preloaded,why",
    [
        ("Kelvora_QOR", "libKelvora_QOR.so is already loaded from another file"),
        # Another name, exporting the same entry points: the modules' calls reach it first.
        ("Interposer", "nbobjects of pykel._pykelqor did not reach the stand-in"),
    ],
)
def test_a_test_run_bound_to_another_engine_stops_at_once(preloaded, why, standin_builder):
    lib = os.path.join(standin_builder(preloaded), "lib%s.so" % preloaded)
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), lib]))
    out = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "tests/test_frame.py"],
        capture_output=True,
        text=True,
        env=clean_env(LD_PRELOAD=preload),
        cwd=ROOT,
    )
    assert out.returncode == pytest.ExitCode.USAGE_ERROR, out.stdout + out.stderr
    assert "the tests run on the package's stand-in engine only: " + why in out.stderr
    assert "passed" not in out.stdout
