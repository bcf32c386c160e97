"""Tables to pandas DataFrames and back: every field type round trips,
missing values follow the rules of help(vek), and pandas is imported only
when it is used."""

import math
import subprocess
import sys
import unittest
from unittest import mock

import vek
from support import EDGE_VALUES, TableTest, same

try:
    import pandas
except ImportError:
    pandas = None

DTYPES = {"string": "object", "char": "object", "short": "int16", "long": "int32", "int64": "int64",
          "byte": "uint8", "word": "uint16", "longword": "uint32", "uint64": "uint64", "single": "float32",
          "double": "float64", "boolean": "bool"}
NO_PANDAS = "pandas is not installed (Debian's python3-pandas): the DataFrame round trips are not tested"


def same_value(a, b):
    """same(), with not a number equal to itself."""
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return same(a, b)


class WithoutPandasTest(TableTest):
    def test_the_module_does_not_import_pandas(self):
        script = "import sys, vek\nprint('pandas' in sys.modules)\n"
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
        self.assertEqual(out.strip(), "False")

    def test_without_pandas_to_pandas_says_what_it_needs(self):
        table = self.people()
        with mock.patch.dict(sys.modules, {"pandas": None}):
            with self.assertRaises(ImportError) as caught:
                table.to_pandas()
        self.assertIn("need pandas", str(caught.exception))


@unittest.skipIf(pandas is None, NO_PANDAS)
class PandasTest(TableTest):
    def every_type(self, name="all.vek"):
        """A table with a field of every type and a row per edge value (each
        type's values in turn), not a number among the floats."""
        types = list(EDGE_VALUES)
        values = {t: [v for v, _ in cases] for t, cases in EDGE_VALUES.items()}
        values["single"].append(math.nan)
        values["double"].append(-math.nan)
        path = self.path(name)
        vek.create(path, [(t, t) for t in types], [("by_word", ["word", "string"])])
        table = vek.open(path)
        self.addCleanup(table.close)
        rows = max(len(v) for v in values.values())
        with table.batch():
            for row in range(rows):
                table.add(tuple(values[t][row % len(values[t])] for t in types))
        return table

    def assert_same_records(self, got, expected):
        self.assertEqual(len(got), len(expected))
        for row, (a, b) in enumerate(zip(got, expected)):
            for a_value, b_value in zip(a, b):
                self.assertTrue(same_value(a_value, b_value), "row %d: %r is not %r" % (row, a_value, b_value))

    def test_every_field_type_round_trips(self):
        table = self.every_type()
        frame = table.to_pandas()
        self.assertEqual(list(frame.columns), [f.name for f in table.fields])
        self.assertEqual({name: str(dtype) for name, dtype in frame.dtypes.items()}, DTYPES)
        self.assertEqual(list(frame.index), list(range(len(table))))
        self.assert_same_records([tuple(row) for row in frame.itertuples(index=False, name=None)], list(table))
        vek.create(self.path("copy.vek"), [tuple(f) for f in table.fields])
        with vek.open(self.path("copy.vek")) as copy:
            self.assertEqual(copy.from_pandas(frame), len(table))
            self.assert_same_records(list(copy), list(table))
            copy.check()

    def test_an_order_and_a_view_give_their_records(self):
        table = self.every_type()
        by_word = table.to_pandas("by_word")
        self.assert_same_records([tuple(r) for r in by_word.itertuples(index=False, name=None)],
                                 list(table.records("by_word")))
        with table.view([("boolean", "=", True)], "by_word") as view:
            frame = view.to_pandas()
            self.assert_same_records([tuple(r) for r in frame.itertuples(index=False, name=None)], list(view))
        empty = self.people()
        for _ in range(3):
            empty.delete(1)
        frame = empty.to_pandas()
        self.assertEqual((len(frame), [str(d) for d in frame.dtypes]), (0, ["object", "uint8", "bool"]))

    def test_missing_values_are_not_a_number_in_float_fields_and_refused_elsewhere(self):
        vek.create(self.path(), [("name", "string"), ("n", "long"), ("s", "single"), ("d", "double")])
        table = vek.open(self.path())
        self.addCleanup(table.close)
        table.from_pandas(pandas.DataFrame({"name": ["a", "b", "c"], "n": [1, 2, 3], "s": [1.5, None, math.nan],
                                            "d": pandas.array([pandas.NA, 0.5, None], dtype="Float64")}))
        self.assertEqual([r[0] for r in table], ["a", "b", "c"])
        self.assertTrue(all(math.isnan(v) for v in (table[1][2], table[2][2], table[0][3], table[2][3])))
        self.assertEqual((table[0][2], table[1][3]), (1.5, 0.5))
        refused = [
            ("None in a string field", {"name": ["x", None], "n": [1, 2]}, "row 1, field name"),
            ("NaN in a long field", {"name": ["x", "y"], "n": [math.nan, 2.0]}, "row 0, field n"),
            ("NA in a nullable integer", {"name": ["x", "y"], "n": pandas.array([pandas.NA, 2], dtype="Int64")},
             "row 0, field n"),
            ("NaT in a long field", {"name": ["x", "y"], "n": [pandas.NaT, 2]}, "row 0, field n"),
        ]
        for label, columns, words in refused:
            with self.subTest(label):
                frame = pandas.DataFrame(dict(columns, s=[0.0, 0.0], d=[0.0, 0.0]))
                with self.assertRaises(ValueError) as caught:
                    table.from_pandas(frame)
                self.assertIn(words, str(caught.exception))
                self.assertIn("missing value", str(caught.exception))
                self.assertEqual(len(table), 3)

    def test_a_frame_is_added_all_or_none_by_column_name(self):
        table = self.people()
        before = list(table)
        frame = pandas.DataFrame({"member": [True, False], "age": [7, 8], "name": ["Gus", "Hal"]})
        self.assertEqual(table.from_pandas(frame), 2)
        self.assertEqual(table[-2:], [("Gus", 7, True), ("Hal", 8, False)])
        bad = [
            ("an unknown column", frame.assign(height=[1, 2]), ValueError, "no field 'height'"),
            ("a missing column", frame.drop(columns=["age"]), ValueError, "no column for field age"),
            ("a value out of range", frame.assign(age=[9, 300]), OverflowError, "300"),
            ("a value of the wrong type", frame.assign(name=["Ida", 5]), TypeError, "str or bytes"),
        ]
        for label, rows, error, words in bad:
            with self.subTest(label):
                with self.assertRaises(error) as caught:
                    table.from_pandas(rows)
                self.assertIn(words, str(caught.exception))
                self.assertEqual(table[:], before + [("Gus", 7, True), ("Hal", 8, False)])
        with self.assertRaises(OverflowError) as caught:
            table.from_pandas(frame.assign(age=[9, 300]))
        self.assertIn("in row 1 of the frame", caught.exception.__notes__)

    def test_inside_a_batch_a_frame_joins_it(self):
        table = self.people()
        with self.assertRaises(KeyError):
            with table.batch():
                table.from_pandas(pandas.DataFrame({"name": ["Jo"], "age": [1], "member": [True]}))
                self.assertEqual(len(table), 4)
                raise KeyError("undo")
        self.assertEqual(len(table), 3)
