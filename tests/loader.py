"""What the tests of how a module finds its engine share: child processes with an environment of
the test's making and what they bind, engine libraries built elsewhere from the stand-in's
sources, and loader caches of the test's own, which a child sees in a private mount namespace.

Nothing here assumes what the machine has installed: a child that must find no engine is given
a loader cache without the machine's engine folders, and the tests check what its loader finds
before they rely on it."""

import functools
import glob
import json
import os
import shlex
import subprocess
import sys
import textwrap

import pykel
from deliverables import DELIVERABLES

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import namespace  # noqa: E402  (the runner the project's tools use, and what they share)

ldconfig = functools.lru_cache(maxsize=None)(namespace.ldconfig)
PKG = os.path.dirname(pykel.__file__)
STANDIN = os.path.join(PKG, "standin")
ENGINE_SONAMES = sorted({"lib%s.so" % lib for _, lib, _ in DELIVERABLES})

# What a child process keeps of this one's environment: how it finds the package under test
# and, in the sanitizer build, the runtimes and options it must start with. Nothing that names
# where engine libraries lie.
KEPT = ("PATH", "HOME", "PYTHONPATH", "PYTHONMALLOC", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")


def clean_env(**extra):
    env = {k: os.environ[k] for k in KEPT if k in os.environ}
    env.update(extra)
    return env


# The files a process has mapped under an engine library's name: the library it binds; the
# stand-in libraries it has loaded.
PRELUDE = """
import importlib, json, os, sys
def bound(soname):
    return sorted({l.split()[-1] for l in open('/proc/self/maps') if l.rstrip().endswith('/' + soname)})
def standins():
    return sorted({l.split()[-1] for l in open('/proc/self/maps') if %r in l})
""" % (STANDIN + os.sep)

IMPORT_AND_OPEN = """
m = importlib.import_module('pykel.' + sys.argv[1])
print(json.dumps({'bound': bound(sys.argv[2]), 'open': int(m.inivdr())}))
"""


def run(code, env, *args, prefix=()):
    """Runs `code` (after PRELUDE) in a new interpreter with exactly the environment `env`,
    behind the command `prefix` if any."""
    return subprocess.run(
        list(prefix) + [sys.executable, "-c", PRELUDE + textwrap.dedent(code)] + list(args),
        capture_output=True,
        text=True,
        env=env,
        cwd=ROOT,
    )


def child(code, env, *args, prefix=()):
    """run(), which must succeed; its standard output, read as JSON."""
    out = run(code, env, *args, prefix=prefix)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


class StandinBuilder:
    """Builds engine libraries from the stand-in's sources elsewhere: libraries that are not the
    package's stand-in, exporting every entry point, all but some, or only some."""

    def __init__(self, tmp_path_factory):
        self.tmp = tmp_path_factory
        sources = glob.glob(os.path.join(ROOT, "standin", "*.cpp"))
        objects_dir = tmp_path_factory.mktemp("standin-objects")
        self.objects = []
        for src in sources:
            obj = objects_dir / (os.path.basename(src) + ".o")
            subprocess.run(
                ["g++", "-std=c++17", "-O0", "-fPIC", "-fvisibility=hidden", "-c", src,
                 "-o", str(obj)],
                check=True,
            )  # fmt: skip
            self.objects.append(str(obj))

    def build(self, name, hide=(), only=None):
        """A folder holding lib<name>.so, with the entry points `hide` kept local, or with
        only the entry points `only` exported."""
        out = self.tmp.mktemp("engine")
        script = out / "exports.map"
        if only is not None:
            script.write_text("{ global: %s; local: *; };\n" % "; ".join(only))
        elif hide:
            script.write_text("{ global: *; local: %s; };\n" % "; ".join(hide))
        else:
            script.write_text("{ global: *; };\n")
        subprocess.run(
            ["g++", "-shared", "-o", str(out / ("lib%s.so" % name)), "-Wl,-soname,lib%s.so" % name,
             "-Wl,--version-script=" + str(script)] + self.objects,
            check=True,
        )  # fmt: skip
        return str(out)


@functools.lru_cache(maxsize=None)
def no_mount_namespace():
    """Why no private mount namespace can be made here, or None where one can."""
    why = namespace.unavailable()
    return None if why is None else "no mount namespace here: %s" % why


def no_private_cache():
    """Why a child cannot be given a loader cache of the test's own here, or None where it can."""
    if no_mount_namespace() is not None:
        return no_mount_namespace()
    if ldconfig() is None:
        return "needs ldconfig, found neither on PATH nor in %s" % ", ".join(namespace.SBIN)
    if not os.path.exists(namespace.LOADER_CACHE):
        # There is no file to mount a cache over, and the loader may not read one there.
        return "the loader of this machine has no cache (%s is missing)" % namespace.LOADER_CACHE
    return None


def machine_folders_without_engines():
    """The folders the machine's loader cache lists, but those that hold a library of an engine
    library's name: a cache made of them finds everything else as before."""
    return namespace.folders_without(ENGINE_SONAMES)


def loader_cache(tmp_path, folders):
    """A loader cache of `folders` (the loader's default directories are always in it) made
    without touching the machine's links."""
    conf = tmp_path / "ld.so.conf"
    conf.write_text("".join(f + "\n" for f in folders))
    cache = tmp_path / "ld.so.cache"
    subprocess.run([ldconfig(), "-X", "-f", str(conf), "-C", str(cache)], check=True)
    return str(cache)


def with_cache(cache):
    """The command prefix that runs a command in private namespaces (tools/namespace.py) in which
    `cache` is the loader's cache."""
    return namespace.command("mount --bind %s %s" % (shlex.quote(cache), namespace.LOADER_CACHE))
