"""How a deliverable binds its engine library: by soname, through the loader's search with the
package's stand-in folder as fallback, every entry point bound at load time."""

import glob
import os
import shutil
import subprocess
import sys

import pytest

import pykel

PKG = os.path.dirname(pykel.__file__)
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def module_file(name):
    return glob.glob(os.path.join(PKG, name + ".*.so"))[0]


def dynamic_section(path):
    return subprocess.run(
        ["readelf", "-d", path], capture_output=True, text=True, check=True
    ).stdout


def test_module_links_its_engine_by_soname_with_runpath_fallback():
    section = dynamic_section(module_file("_pykelqor"))
    assert "Shared library: [libKelvora_QOR.so]" in section
    assert "Library runpath: [$ORIGIN/standin]" in section
    assert "(RPATH)" not in section
    assert "BIND_NOW" in section or "Flags: NOW" in section
    standin = os.path.join(PKG, "standin", "libKelvora_QOR.so")
    assert "Library soname: [libKelvora_QOR.so]" in dynamic_section(standin)


@pytest.fixture(scope="module")
def standin_builder(tmp_path_factory):
    """Builds stand-in engine libraries from the project's sources, optionally hiding
    entry points."""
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


def run_import(module, env_extra):
    env = dict(os.environ, **env_extra)
    code = (
        "import pykel.%s as m\n"
        "print([l.split()[-1] for l in open('/proc/self/maps') if 'libKelvora' in l or 'libVdr' in l][0])"
        % module
    )
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)


def test_a_missing_entry_point_fails_the_import(standin_builder):
    lib = standin_builder("Kelvora_QOR", hide=["VersionVandrel"])
    out = run_import("_pykelqor", {"LD_LIBRARY_PATH": lib})
    assert out.returncode != 0
    assert "ImportError" in out.stderr and "VersionVandrel" in out.stderr


def test_an_entry_point_of_a_later_level_is_not_needed(standin_builder):
    lib = standin_builder("VdrWin32", hide=["VersionVandrel", "Get_HResults_AtPos"])
    out = run_import("_pykelqor2021", {"LD_LIBRARY_PATH": lib})
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip().startswith(lib)  # the search path's library, not the fallback


def test_the_search_path_wins_over_the_fallback(standin_builder):
    lib = standin_builder("Kelvora_QOR")
    out = run_import("_pykelqor", {"LD_LIBRARY_PATH": lib})
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == os.path.join(lib, "libKelvora_QOR.so")


def test_a_missing_engine_library_fails_the_import(tmp_path):
    pkg = tmp_path / "pykel"
    pkg.mkdir()
    shutil.copy(os.path.join(PKG, "__init__.py"), pkg)
    shutil.copy(module_file("_pykelqor"), pkg)
    env = dict(os.environ, PYTHONPATH=str(tmp_path))
    env.pop("LD_LIBRARY_PATH", None)
    out = subprocess.run(
        [sys.executable, "-c", "import pykel._pykelqor"],
        capture_output=True,
        text=True,
        env=env,
        cwd=str(tmp_path),
    )
    assert out.returncode != 0
    assert "ImportError" in out.stderr and "libKelvora_QOR.so" in out.stderr
