"""What the module's tests share: a table folder per test, the edge values
of every field type, and equality that tells -0.0 from 0.0 and bytes from
str."""

import math
import os
import struct
import subprocess
import tempfile
import unittest

import vek

# Edge values of every field type: what goes in and what the engine gives
# back (None: the same value).
EDGE_VALUES = {
    "string": [("", None), ("a", None), ("Grüße, 日本, 🙂", None), ("a\0b", None),
               ("x" * 70000, None), (b"\xff\xfe not UTF-8", None), (b"plain", "plain")],
    "char": [("\0", None), ("A", None), ("\x7f", None), ("é", None), ("\xff", None)],
    "short": [(-32768, None), (-1, None), (0, None), (32767, None)],
    "long": [(-(1 << 31), None), (0, None), ((1 << 31) - 1, None)],
    "int64": [(-(1 << 63), None), (-1, None), ((1 << 63) - 1, None)],
    "byte": [(0, None), (255, None)],
    "word": [(0, None), (65535, None)],
    "longword": [(0, None), ((1 << 32) - 1, None)],
    "uint64": [(0, None), ((1 << 63), None), ((1 << 64) - 1, None)],
    "single": [(0.0, None), (-0.0, None), (1.5, None), (3.4028234663852886e38, None),
               (1.401298464324817e-45, None), (-math.inf, None), (math.inf, None),
               (0.1, struct.unpack("<f", struct.pack("<f", 0.1))[0]), (7, 7.0)],
    "double": [(0.0, None), (-0.0, None), (5e-324, None), (1.7976931348623157e308, None),
               (-math.inf, None), (math.inf, None), (0.1, None)],
    "boolean": [(False, None), (True, None)],
}


def same(a, b):
    """Equal, telling -0.0 from 0.0 and bytes from str."""
    if isinstance(a, float) and isinstance(b, float):
        return a == b and math.copysign(1, a) == math.copysign(1, b)
    return type(a) is type(b) and a == b


class TableTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def path(self, name="t.vek"):
        return os.path.join(self.folder.name, name)

    def people(self):
        vek.create(self.path(), [("name", "string"), ("age", "byte"), ("member", "boolean")],
                   [("by_name", ["name"]), ("by_age_name", ["age", "name"])])
        table = vek.open(self.path())
        self.addCleanup(table.close)
        for record in [("Cleo", 30, True), ("Ada", 36, False), ("Bert", 30, True)]:
            table.add(record)
        return table

    def assert_refused_values(self, cases):
        """Each case, (label, field type, value, exception), raises its
        exception on adding the value to a table of one field of the type,
        which stays empty."""
        for label, type_name, value, error in cases:
            with self.subTest(label):
                path = self.path(type_name + ".vek")
                if not os.path.exists(path):
                    vek.create(path, [("v", type_name)])
                with vek.open(path) as table:
                    with self.assertRaises(error):
                        table.add((value,))
                    self.assertEqual(len(table), 0)

    def read_only_people(self):
        """The people table, closed, made read-only and opened again: a
        table that could only be opened for reading."""
        self.people().close()
        self.read_only(self.path())
        table = vek.open(self.path())
        self.addCleanup(table.close)
        self.assertFalse(table.can_write)
        return table

    def read_only(self, path):
        """Makes the file at path one that cannot be written: by its mode,
        or, for root, who may write any file, as immutable (chattr +i)."""
        os.chmod(path, 0o444)
        if not os.access(path, os.W_OK):
            return
        if subprocess.run(["chattr", "+i", path], capture_output=True, check=False).returncode:
            self.skipTest("running as a user who may write any file, and chattr +i fails here")
        self.addCleanup(subprocess.run, ["chattr", "-i", path], check=False)
