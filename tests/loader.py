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
import shutil
import subprocess
import sys
import textwrap

import pykel
from deliverables import DELIVERABLES

PKG = os.path.dirname(pykel.__file__)
STANDIN = os.path.join(PKG, "standin")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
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


# Where ldconfig lies when PATH does not name it: a user's PATH often leaves out the sbin folders.
SBIN = ("/usr/local/sbin", "/usr/sbin", "/sbin")
# The loader's cache, which a machine may lack (NixOS-style systems, some minimal images).
MACHINE_CACHE = "/etc/ld.so.cache"


@functools.lru_cache(maxsize=None)
def ldconfig():
    """ldconfig's path, from PATH or else the sbin folders; None where the machine has none."""
    return shutil.which("ldconfig") or shutil.which("ldconfig", path=os.pathsep.join(SBIN))


def in_namespace(setup):
    """The command prefix that runs a command in a private mount namespace, after the shell code
    `setup` (given the prefix's first argument as $0) has run there as the root of a user
    namespace. The command itself runs in a user namespace nested in it that maps this process's
    user and group back: it has the identity this process has (its files, its temporary folders)."""
    return ["unshare", "--mount", "--map-root-user", "sh", "-c",
            '%s && exec unshare --user --map-user=%d --map-group=%d "$@"'
            % (setup, os.getuid(), os.getgid())]  # fmt: skip


@functools.lru_cache(maxsize=None)
def no_mount_namespace():
    """Why no private mount namespace can be made here, or None where one can."""
    if shutil.which("unshare") is None:
        return "needs unshare"
    probe = subprocess.run(in_namespace("true") + ["sh", "true"], capture_output=True)
    if probe.returncode != 0:
        return "no mount namespace here: %s" % probe.stderr.decode().strip()
    return None


def no_private_cache():
    """Why a child cannot be given a loader cache of the test's own here, or None where it can."""
    if no_mount_namespace() is not None:
        return no_mount_namespace()
    if ldconfig() is None:
        return "needs ldconfig, found neither on PATH nor in %s" % ", ".join(SBIN)
    if not os.path.exists(MACHINE_CACHE):
        # There is no file to mount a cache over, and the loader may not read one there.
        return "the loader of this machine has no cache (%s is missing)" % MACHINE_CACHE
    return None


def machine_folders_without_engines():
    """The folders the machine's loader cache lists, but those that hold a library of an engine
    library's name: a cache made of them finds everything else as before."""
    listed = subprocess.run([ldconfig(), "-p"], capture_output=True, text=True).stdout
    folders, engines = set(), set()
    for line in listed.splitlines():
        if "=>" not in line:
            continue
        name, path = line.split()[0], line.rsplit("=>", 1)[1].strip()
        folders.add(os.path.dirname(path))
        if name in ENGINE_SONAMES:
            engines.add(os.path.dirname(path))
    return sorted(folders - engines)


def loader_cache(tmp_path, folders):
    """A loader cache of `folders` (the loader's default directories are always in it) made
    without touching the machine's links."""
    conf = tmp_path / "ld.so.conf"
    conf.write_text("".join(f + "\n" for f in folders))
    cache = tmp_path / "ld.so.cache"
    subprocess.run([ldconfig(), "-X", "-f", str(conf), "-C", str(cache)], check=True)
    return str(cache)


def with_cache(cache):
    """The command prefix that runs a command in a private mount namespace in which `cache` is
    the loader's cache."""
    return in_namespace('mount --bind "$0" %s' % MACHINE_CACHE) + [cache]
