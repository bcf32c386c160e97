"""The module installed as Python programmers install things: pip install of
its folder into a virtual environment (no index reached), editable too,
and uninstalled whole; the engine library found through VEK_LIBRARY or the
system's dynamic loader."""

import os
import subprocess
import sys
import tempfile
import unittest

import vek

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))  # python/: pyproject.toml and vek/
LIBRARY = os.path.abspath(os.environ["VEK_LIBRARY"]) if os.environ.get("VEK_LIBRARY") else ""

USE = """import os, sys, vek
print(vek.__file__)
path = os.path.join(sys.argv[1], "t.vek")
vek.create(path, [("name", "string")], [("by_name", ["name"])])
with vek.open(path) as table:
    table.add(("b",))
    table.add(("a",))
    print(list(table.records("by_name")), table[0])
"""


def environment(**changes):
    """The environment of a process that finds the module only where it was
    installed: no PYTHONPATH."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VEK_LIBRARY", "PYTHONHOME")}
    env.update({k: v for k, v in changes.items() if v is not None})
    return env


@unittest.skipUnless(LIBRARY, "VEK_LIBRARY names no engine library to install the module beside")
class PipTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()  # pylint: disable=consider-using-with
        cls.venv = os.path.join(cls.folder.name, "venv")
        made = subprocess.run([sys.executable, "-m", "venv", cls.venv], capture_output=True, text=True, check=False)
        if made.returncode:
            cls.folder.cleanup()
            raise unittest.SkipTest("python3 -m venv makes no environment with pip here (Debian: python3-venv): "
                                    + (made.stdout + made.stderr).strip().splitlines()[-1])
        cls.python = os.path.join(cls.venv, "bin", "python")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def run_in_venv(self, *arguments, **env):
        done = subprocess.run([self.python, *arguments], capture_output=True, text=True, check=False,
                              cwd=self.folder.name, env=environment(**env))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout

    def pip(self, *arguments):
        return self.run_in_venv("-m", "pip", "--disable-pip-version-check", "--no-input", *arguments)

    def installed(self):
        """The files of the package in the environment's site-packages."""
        found = self.run_in_venv("-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])").strip()
        folder = os.path.join(found, "vek")
        return sorted(n for n in os.listdir(folder) if n != "__pycache__") if os.path.isdir(folder) else []

    def test_pip_installs_the_package_and_uninstalls_it_whole(self):
        self.pip("install", "--no-index", SOURCE)
        expected = sorted(n for n in os.listdir(os.path.join(SOURCE, "vek")) if n.endswith(".py") or n == "py.typed")
        self.assertEqual(self.installed(), expected)
        with tempfile.TemporaryDirectory() as work:
            out = self.run_in_venv("-c", USE, work, VEK_LIBRARY=LIBRARY).splitlines()
        self.assertTrue(out[0].startswith(self.venv), out)
        self.assertEqual(out[1], "[('a',), ('b',)] ('b',)")
        listed = self.pip("show", "vek")
        self.assertIn("Version: %s" % vek.__version__, listed)
        self.pip("uninstall", "--yes", "vek")
        self.assertEqual(self.installed(), [])
        self.assertNotIn("vek", self.pip("list"))

    def test_an_editable_install_imports_the_source_folder(self):
        self.pip("install", "--no-index", "--editable", SOURCE)
        self.addCleanup(self.pip, "uninstall", "--yes", "vek")
        out = self.run_in_venv("-c", "import vek; print(vek.__file__)", VEK_LIBRARY=LIBRARY)
        self.assertEqual(out.strip(), os.path.join(SOURCE, "vek", "__init__.py"))
        self.run_in_venv("-c", "import importlib.util as u; assert u.find_spec('tests') is None")


@unittest.skipUnless(LIBRARY, "VEK_LIBRARY names no engine library")
class LibraryTest(unittest.TestCase):
    def import_vek(self, **env):
        script = "import vek, vek._library as l; print(l.lib._name)"
        return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=False,
                              env=environment(PYTHONPATH=SOURCE, **env))

    def test_the_library_is_found_as_ctypes_users_expect(self):
        named = self.import_vek(VEK_LIBRARY=LIBRARY)
        self.assertEqual(named.stdout.strip(), LIBRARY, named.stderr)
        loader = self.import_vek(LD_LIBRARY_PATH=os.path.dirname(LIBRARY))
        self.assertEqual(loader.stdout.strip(), "libvek.so.1", loader.stderr)

    def test_a_library_not_found_is_an_import_error_that_says_what_is_needed(self):
        missing = self.import_vek(VEK_LIBRARY=os.path.join(os.path.dirname(LIBRARY), "none", "libvek.so.1"))
        self.assertNotEqual(missing.returncode, 0)
        self.assertIn("ImportError: the module vek needs the engine library", missing.stderr)
        self.assertIn("VEK_LIBRARY", missing.stderr)
