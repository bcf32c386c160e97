"""Integers and paths handed to the engine: none is ever wrapped or cut.
Positions and values outside their range raise OverflowError (a position
outside the records IndexError) and change nothing; any integer-like is
taken; paths are str, bytes or os.PathLike, and a NUL in one raises
ValueError, as open() does."""

import os
import pathlib

import vek
from support import TableTest

BIG = 1 << 32

# (label, call on the people table, the exception): each leaves the table as
# it was. 2**32 + 2 wrapped to 32 bits would be position 2, a record there.
RANGE_CASES = [
    ("delete at 2**32 + 2", lambda t: t.delete(BIG + 2), OverflowError),
    ("put at 2**32 + 1", lambda t: t.put(BIG + 1, ("X", 1, True)), OverflowError),
    ("get in index 2**40", lambda t: t.get(1, 1 << 40), OverflowError),
    ("get at -2**31 - 1", lambda t: t.get(-(1 << 31) - 1), OverflowError),
    ("delete in index 2**32 + 1", lambda t: t.delete(1, BIG + 1), OverflowError),
    ("records from 2**32 + 1", lambda t: next(t.records(start=BIG + 1)), OverflowError),
    ("find in index 2**32 + 1", lambda t: t.find(BIG + 1, "Ada"), OverflowError),
    ("view get at 2**32 + 1", lambda t: t.view([("age", ">", 0)]).get(BIG + 1), OverflowError),
    ("view delete at 2**32 + 1", lambda t: t.view([("age", ">", 0)]).delete(BIG + 1), OverflowError),
    ("byte value 256", lambda t: t.add(("X", 256, True)), OverflowError),
    ("byte value -1", lambda t: t.add(("X", -1, True)), OverflowError),
    ("byte value 2**32 + 30", lambda t: t.add(("X", BIG + 30, True)), OverflowError),
    ("put of byte value 2**8 + 30", lambda t: t.put(1, ("X", 256 + 30, True)), OverflowError),
    ("find with byte key 2**8 + 30", lambda t: t.find("by_age_name", (256 + 30,)), OverflowError),
    ("view value 2**8 + 30", lambda t: t.view([("age", "=", 256 + 30)]), OverflowError),
    ("get at 0", lambda t: t.get(0), IndexError),
    ("get at 4", lambda t: t.get(4), IndexError),
    ("delete at -1", lambda t: t.delete(-1), IndexError),
    ("put at 4 of an index", lambda t: t.put(4, ("X", 1, True), "by_name"), IndexError),
    ("view get at 3 of 2", lambda t: t.view([("age", "=", 30)]).get(3), IndexError),
    ("table[3]", lambda t: t[3], IndexError),
    ("table[-4]", lambda t: t[-4], IndexError),
    ("table[2**64]", lambda t: t[1 << 64], IndexError),
    ("position 1.0", lambda t: t.get(1.0), TypeError),
    ("position '1'", lambda t: t.delete("1"), TypeError),
    ("index 1.0", lambda t: t.get(1, 1.0), TypeError),
    ("table[1.0]", lambda t: t[1.0], TypeError),
]

# (label, field type, value, the exception) of values that never reach the
# engine: ranges of every integer type, and floats.
VALUE_CASES = [
    ("short 2**15", "short", 1 << 15, OverflowError),
    ("short -2**15 - 1", "short", -(1 << 15) - 1, OverflowError),
    ("long 2**31", "long", 1 << 31, OverflowError),
    ("long 2**32 + 1", "long", BIG + 1, OverflowError),
    ("int64 2**63", "int64", 1 << 63, OverflowError),
    ("int64 -2**63 - 1", "int64", -(1 << 63) - 1, OverflowError),
    ("word 2**16", "word", 1 << 16, OverflowError),
    ("longword 2**32", "longword", BIG, OverflowError),
    ("longword -1", "longword", -1, OverflowError),
    ("uint64 2**64", "uint64", 1 << 64, OverflowError),
    ("single 1e39", "single", 1e39, OverflowError),
    ("single from the integer 2**200", "single", 1 << 200, OverflowError),
    ("double from the integer 2**1024", "double", 1 << 1024, OverflowError),
    ("single from the integer 2**24 + 1, not exact", "single", (1 << 24) + 1, ValueError),
    ("double from the integer 2**53 + 1, not exact", "double", (1 << 53) + 1, ValueError),
    ("long from a float", "long", 2.0, TypeError),
    ("long from a bool", "long", True, TypeError),
    ("boolean from an int", "boolean", 1, TypeError),
    ("double from a bool", "double", False, TypeError),
    ("double from a str", "double", "1.5", TypeError),
]


class Integer:
    """An integer-like that is no int (as numpy's integers are)."""

    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class PathBytes:
    """An os.PathLike that gives bytes."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


class RangeTest(TableTest):
    def test_numbers_outside_their_range_raise_and_change_nothing(self):
        table = self.people()
        before = list(table)
        for label, call, error in RANGE_CASES:
            with self.subTest(label):
                with self.assertRaises(error) as caught:
                    call(table)
                if error is IndexError:
                    self.assertIsInstance(caught.exception, vek.PositionError)
                self.assertEqual(list(table), before)
        table.check()

    def test_values_outside_their_type_raise_before_the_engine(self):
        self.assert_refused_values(VALUE_CASES)

    def test_out_of_range_is_an_overflow_error_and_a_value_error(self):
        table = self.people()
        with self.assertRaises(vek.OutOfRange) as caught:
            table.add(("X", 300, True))
        self.assertIsInstance(caught.exception, OverflowError)
        self.assertIsInstance(caught.exception, ValueError)
        self.assertIn("300", str(caught.exception))

    def test_integer_likes_are_taken_as_positions_indexes_and_values(self):
        table = self.people()
        table.add(("Dora", Integer(41), True))
        self.assertEqual(table.get(Integer(4)), ("Dora", 41, True))
        self.assertEqual(table.get(Integer(1), Integer(1)), ("Ada", 36, False))
        self.assertEqual(table[Integer(-1)], ("Dora", 41, True))
        table.put(Integer(4), ("Dora", Integer(42), False))
        table.delete(Integer(1), "by_name")  # Ada
        self.assertEqual(list(table), [("Cleo", 30, True), ("Bert", 30, True), ("Dora", 42, False)])
        path = self.path("floats.vek")
        vek.create(path, [("s", "single"), ("d", "double")])
        with vek.open(path) as floats:
            floats.add((Integer(1 << 24), Integer(1 << 53)))
            floats.add((16777216, -(1 << 60)))
            self.assertEqual(list(floats), [(16777216.0, 9007199254740992.0), (16777216.0, -1.152921504606847e18)])

    def test_numpys_integers_floats_and_bools_are_taken(self):
        try:
            import numpy  # pylint: disable=import-outside-toplevel
        except ImportError:
            self.skipTest("numpy is not installed")
        path = self.path("numpy.vek")
        vek.create(path, [("i", "int64"), ("u", "byte"), ("f", "single"), ("d", "double"), ("b", "boolean")])
        with vek.open(path) as table:
            table.add((numpy.int64(-5), numpy.uint8(200), numpy.float32(0.5), numpy.float64(0.25), numpy.bool_(True)))
            self.assertEqual(table.get(numpy.int32(1)), (-5, 200, 0.5, 0.25, True))
            self.assertEqual(table[numpy.int64(0)], (-5, 200, 0.5, 0.25, True))
            with self.assertRaises(OverflowError):
                table.add((numpy.uint64(1 << 63), 0, 0.0, 0.0, False))
            with self.assertRaises(OverflowError):
                table.get(numpy.int64(BIG + 1))
            with self.assertRaises(TypeError):
                table.add((numpy.bool_(True), 0, 0.0, 0.0, False))
            self.assertEqual(len(table), 1)


class PathTest(TableTest):
    def test_a_nul_in_a_path_raises_value_error_and_touches_no_file(self):
        notes = self.path("notes.txt")
        with open(notes, "w", encoding="utf-8") as file:
            file.write("kept")
        self.people().close()
        with_nul = notes + "\0.vek"
        cases = [
            ("create str", lambda: vek.create(with_nul, [("a", "long")])),
            ("create bytes", lambda: vek.create(os.fsencode(with_nul), [("a", "long")])),
            ("create PathLike", lambda: vek.create(PathBytes(os.fsencode(with_nul)), [("a", "long")])),
            ("open str", lambda: vek.open(notes + "\0x")),
            ("open a table's path and more", lambda: vek.open(self.path() + "\0x")),
            ("open bytes", lambda: vek.open(os.fsencode(self.path()) + b"\0")),
            ("alter", lambda: vek.alter(self.path() + "\0x", [("name", "string")])),
        ]
        for label, call in cases:
            with self.subTest(label):
                with self.assertRaises(ValueError) as caught:
                    call()
                self.assertIn("null byte", str(caught.exception))
        with open(notes, encoding="utf-8") as file:
            self.assertEqual(file.read(), "kept")
        with self.assertRaises(ValueError):
            open(notes + "\0x", encoding="utf-8")  # as Python's own open() does
        with vek.open(self.path()) as table:
            self.assertEqual(len(table), 3)

    def test_paths_may_be_str_bytes_or_path_like(self):
        self.people().close()
        paths = [("str", self.path()), ("bytes", os.fsencode(self.path())), ("pathlib", pathlib.Path(self.path())),
                 ("PathLike of bytes", PathBytes(os.fsencode(self.path())))]
        for label, path in paths:
            with self.subTest(label):
                with vek.open(path) as table:
                    self.assertEqual(len(table), 3)
                    self.assertEqual(table.path, os.fspath(path))
        created = pathlib.Path(self.folder.name) / "made.vek"
        vek.create(created, [("a", "long")])
        vek.alter(created, [("a", "long"), ("b", "string")])
        with vek.open(created) as table:
            self.assertEqual(table.fields, [("a", "long"), ("b", "string")])
        with self.assertRaises(TypeError):
            vek.open(3)  # a file descriptor is no table path
