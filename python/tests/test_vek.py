"""The Python module vek against the engine library: values of every field
type round trip, orders, find, changes, batches, views, another program's
changes and the engine's refusals."""

import math
import subprocess
import sys
import unittest

import vek
from support import EDGE_VALUES, TableTest, same

# Values that never reach the engine, and the exception they raise.
BAD_VALUES = [
    ("byte", 256, ValueError), ("byte", -1, ValueError), ("short", 32768, ValueError),
    ("word", -1, ValueError), ("long", 1 << 31, ValueError), ("longword", 1 << 32, ValueError),
    ("int64", 1 << 63, ValueError), ("uint64", -1, ValueError), ("uint64", 1 << 64, ValueError),
    ("single", 1e39, ValueError), ("char", "Ā", ValueError), ("char", "ab", TypeError),
    ("char", "", TypeError), ("string", 5, TypeError), ("long", 1.0, TypeError),
    ("long", True, TypeError), ("boolean", 1, TypeError), ("double", "1", TypeError),
]


class ValuesTest(TableTest):
    def test_edge_values_of_every_type_round_trip(self):
        for type_name, cases in EDGE_VALUES.items():
            with self.subTest(type=type_name):
                path = self.path(type_name + ".vek")
                vek.create(path, [("v", type_name)], [("by_v", ["v"])])
                with vek.open(path) as table:
                    for value, _ in cases:
                        table.add((value,))
                with vek.open(path) as table:  # read back from the file
                    table.check()
                    got = [record[0] for record in table.records()]
                    for (value, expected), back in zip(cases, got):
                        expected = value if expected is None else expected
                        self.assertTrue(same(back, expected), "%r came back as %r" % (value, back))
                    # The index orders them as the values compare.
                    ordered = [record[0] for record in table.records("by_v")]
                    self.assertEqual(sorted(ordered, key=lambda v: v if not isinstance(v, (str, bytes))
                                            else (v.encode("utf-8") if isinstance(v, str) else v)),
                                     ordered)

    def test_not_a_number_round_trips(self):
        path = self.path()
        vek.create(path, [("s", "single"), ("d", "double")])
        with vek.open(path) as table:
            table.add((math.nan, -math.nan))
            single, double = table.get(1)
        self.assertTrue(math.isnan(single) and math.isnan(double), (single, double))

    def test_bad_values_raise_before_the_engine(self):
        self.assert_refused_values([("%s %r" % (type_name, value), type_name, value, error)
                                    for type_name, value, error in BAD_VALUES])

    def test_records_as_dicts_and_tuples(self):
        table = self.people()
        self.assertEqual(table.fields, [("name", "string"), ("age", "byte"), ("member", "boolean")])
        self.assertEqual(table.indexes, [("by_name", ["name"]), ("by_age_name", ["age", "name"])])
        table.add({"member": False, "name": "Dora", "age": 5})
        self.assertEqual(table.get(4, as_dict=True), {"name": "Dora", "age": 5, "member": False})
        for record in ({"name": "X"}, {"name": "X", "age": 1, "member": True, "extra": 1}, ("X", 1)):
            with self.subTest(record=record), self.assertRaises(ValueError):
                table.add(record)
        self.assertEqual(len(table), 4)


class OrdersTest(TableTest):
    def test_iterate_orders_from_a_position(self):
        table = self.people()
        self.assertEqual([r[0] for r in table.records()], ["Cleo", "Ada", "Bert"])
        self.assertEqual([r[0] for r in table.records("by_name")], ["Ada", "Bert", "Cleo"])
        self.assertEqual([r[0] for r in table.records("by_age_name", start=2)], ["Cleo", "Ada"])
        self.assertEqual([r[0] for r in table.records(2, start=4)], [])
        self.assertEqual(table.get(1, "by_age_name", as_dict=True)["name"], "Bert")

    def test_find(self):
        table = self.people()
        cases = [("by_name", "Bert", 2), ("by_name", ("Bert",), 2), ("by_name", {"name": "B"}, 2),
                 ("by_name", "Zed", 4), ("by_name", "", 1), ("by_age_name", (30,), 1),
                 ("by_age_name", (30, "C"), 2), ("by_age_name", {"age": 31}, 3), (2, (36, "Ada"), 3)]
        for index, key, position in cases:
            with self.subTest(index=index, key=key):
                self.assertEqual(table.find(index, key), position)
        with self.assertRaises(ValueError):
            table.find(None, "Ada")  # the order of adding has no key

    def test_put_and_delete_by_position_of_an_order(self):
        table = self.people()
        table.put(1, ("Abe", 99, False), "by_name")  # was Ada
        self.assertEqual([r[0] for r in table.records()], ["Cleo", "Abe", "Bert"])
        self.assertEqual(table.get(3, "by_age_name"), ("Abe", 99, False))
        table.delete(3, "by_name")  # Cleo
        self.assertEqual([r[0] for r in table.records()], ["Abe", "Bert"])
        self.assertEqual(len(table), 2)


class BatchTest(TableTest):
    def test_an_exception_rolls_the_batch_back(self):
        table = self.people()
        before = list(table.records())
        with self.assertRaises(RuntimeError):
            with table.batch():
                table.add(("Eve", 1, True))
                table.delete(1)
                table.put(1, ("Zoe", 2, False))
                self.assertEqual(len(table), 3)  # reads see the batch
                raise RuntimeError("stop")
        self.assertEqual(list(table.records()), before)
        table.close()
        with vek.open(self.path()) as again:
            self.assertEqual(list(again.records()), before)
            again.check()

    def test_a_batch_commits_when_its_block_ends(self):
        table = self.people()
        with table.batch():
            for n in range(100):
                table.add(("n%03d" % n, n, n % 2 == 0))
        table.close()
        with vek.open(self.path()) as again:
            self.assertEqual(len(again), 103)
            self.assertEqual(again.get(103), ("n099", 99, False))

    def test_a_refused_change_inside_a_batch_raises_and_the_batch_goes_on(self):
        table = self.people()
        with table.batch():
            with self.assertRaises(vek.Error):
                table.delete(9)
            table.add(("Fay", 3, True))
        self.assertEqual(len(table), 4)


class RefusalsTest(TableTest):
    def test_refused_calls_raise_with_the_engines_reason(self):
        table = self.people()
        missing = self.path("none.vek")
        cases = [
            (lambda: vek.open(missing), missing + " does not exist"),
            (lambda: vek.open(self.path()), "open"),
            (lambda: table.get(4), "position 4 is outside 1..3"),
            (lambda: table.delete(0, "by_name"), "position 0 is outside 1..3"),
            (lambda: table.get(1, 7), "index 7"),
            (lambda: vek.create(self.path("bad.vek"), [("", "long")]), "field 1 has no name"),
            (lambda: vek.create(self.path(), [("a", "long")]), "open"),
        ]
        for call, words in cases:
            with self.subTest(words=words):
                with self.assertRaises(vek.Error) as caught:
                    call()
                self.assertIn(words, caught.exception.reason)
                self.assertEqual(str(caught.exception), caught.exception.reason)
        self.assertEqual(len(table), 3)

    def test_the_engine_refuses_two_fields_or_indexes_of_the_same_name(self):
        # The same name without regard to case, by full case folding, or not.
        pairs = [("\u03c2", "\u03c3", True), ("TI\u1ebeNG", "ti\u1ebfng", True), ("\u0531", "\u0561", True),
                 ("\u017f", "s", True), ("Gr\u00f6\u00dfe", "GR\u00d6SSE", True),
                 ("ti\u1ebfng", "tie\u0302\u0301ng", True), ("\u0131", "I", False), ("x\u00b2", "x2", False)]
        for a, b, same_name in pairs:
            with self.subTest(a=a, b=b):
                calls = [("fields", lambda: vek.create(self.path("f.vek"), [(a, "long"), (b, "long")])),
                         ("indexes", lambda: vek.create(self.path("i.vek"), [("k", "long")],
                                                        [(a, ["k"]), (b, ["k"])]))]
                for what, call in calls:
                    if not same_name:
                        call()
                        continue
                    with self.assertRaises(vek.Error) as caught:
                        call()
                    self.assertEqual(caught.exception.reason, '%s 1 and 2 are both named "%s"' % (what, b))

    def test_a_read_only_table_refuses_changes(self):
        table = self.read_only_people()
        with self.assertRaises(vek.Error):
            table.add(("Gil", 1, True))

    def test_a_closed_table_refuses_calls(self):
        table = self.people()
        table.close()
        with self.assertRaises(vek.Error):
            len(table)
        table.close()  # closing twice does nothing


class AlterTest(TableTest):
    def test_fields_change_by_name(self):
        self.people().close()
        vek.alter(self.path(), [("age", "long"), ("name", "string"), ("note", "string")],
                  [("by_age", ["age"])])
        with vek.open(self.path()) as table:
            self.assertEqual(list(table.records("by_age")),
                             [(30, "Cleo", ""), (30, "Bert", ""), (36, "Ada", "")])

    def test_a_refused_change_says_why_and_leaves_the_table(self):
        self.people().close()
        with self.assertRaises(vek.Error) as caught:
            vek.alter(self.path(), [("name", "string"), ("age", "boolean")])
        self.assertIn("age", caught.exception.reason)
        with vek.open(self.path()) as table:
            self.assertEqual(table.get(1), ("Cleo", 30, True))


class ViewTest(TableTest):
    def test_a_view_holds_the_records_that_satisfy_every_condition_in_its_order(self):
        table = self.people()
        table.add(("Dora", 41, False))
        table.add(("", 30, True))
        cases = [
            ([("age", "=", 30)], "by_name", [("", 30, True), ("Bert", 30, True), ("Cleo", 30, True)]),
            ([("age", ">=", 30), ("member", "=", False)], None, [("Ada", 36, False), ("Dora", 41, False)]),
            ([("name", "contains", "e")], "by_age_name", [("Bert", 30, True), ("Cleo", 30, True)]),
            ([("name", "starts with", "D")], None, [("Dora", 41, False)]),
            ([("name", "is empty")], None, [("", 30, True)]),
            ([("age", "!=", 30), ("age", "<", 40)], None, [("Ada", 36, False)]),
            ([], "by_name", [("", 30, True), ("Ada", 36, False), ("Bert", 30, True), ("Cleo", 30, True),
                             ("Dora", 41, False)]),
        ]
        for conditions, index, expected in cases:
            with self.subTest(conditions=conditions, index=index):
                with table.view(conditions, index) as view:
                    self.assertEqual(len(view), len(expected))
                    self.assertEqual(list(view.records()), expected)

    def test_every_spelling_of_an_operator_gives_the_same_view(self):
        table = self.people()
        table.add(("", 30, True))
        spellings = [
            ("contains", ["contains", "~", "CONTAINS"], "e"),
            ("starts with", ["starts with", "^", "Starts  With"], "C"),
            ("is empty", ["is empty", "empty", "IS EMPTY"], None),
            ("=", ["="], "Ada"),
            ("!=", ["!="], "Ada"),
            ("<", ["<"], "Bert"),
            ("<=", ["<="], "Bert"),
            (">", [">"], "Bert"),
            (">=", [">="], "Bert"),
        ]
        for canonical, names, value in spellings:
            def records(operator):
                condition = ("name", operator) if value is None else ("name", operator, value)
                with table.view([condition], "by_name") as view:
                    return list(view.records())
            expected = records(canonical)
            self.assertTrue(expected, canonical)
            for operator in names:
                with self.subTest(operator=operator):
                    self.assertEqual(records(operator), expected)

    def test_a_thousand_conditions_and_more_are_all_kept(self):
        table = self.people()
        with table.batch():
            for n in range(200):
                table.add(("p%03d" % n, n % 90, n % 3 == 0))
        rows = list(table.records())
        for count in (999, 1000, 1001, 40000):
            with self.subTest(count=count):
                # A filter first, in the middle and last; the rest hold for every record.
                conditions = [("age", "!=", 200 + n % 50) if n % 2 else ("name", "!=", "none %d" % n)
                              for n in range(count)]
                conditions[0] = ("age", ">=", 10)
                conditions[count // 2] = ("name", "starts with", "p1")
                conditions[-1] = ("member", "=", True)
                expected = sorted((r for r in rows if r[1] >= 10 and r[0].startswith("p1") and r[2]),
                                  key=lambda r: r[0].encode())
                with table.view(conditions, "by_name") as view:
                    self.assertEqual(list(view.records()), expected)
                with table.view(conditions) as view:
                    self.assertEqual(len(view), len(expected))

    def test_changes_through_a_view_and_through_the_table_keep_it_exact(self):
        table = self.people()
        view = table.view([("member", "=", True)], "by_name")
        self.assertEqual(view.find("C"), 2)
        view.delete(1)  # Bert
        self.assertEqual(len(table), 2)
        table.add(("Abe", 50, True))
        table.add(("Zed", 50, False))
        self.assertEqual(list(view.records(as_dict=True)),
                         [{"name": "Abe", "age": 50, "member": True}, {"name": "Cleo", "age": 30, "member": True}])
        view.put(2, ("Cleo", 31, False))  # no longer a member: leaves the view
        self.assertEqual(list(view.records()), [("Abe", 50, True)])
        self.assertEqual(table.get(3, "by_name"), ("Cleo", 31, False))
        view.close()
        with self.assertRaises(vek.Error):
            len(view)
        view.close()  # closing twice does nothing

    def test_bad_conditions_raise_and_the_engines_refusals_say_why(self):
        table = self.people()
        for condition, exception in [(("height", "=", 1), ValueError), (("age", "==", 1), ValueError),
                                     (("age", "<>", 1), ValueError), (("age", 7, 1), ValueError),
                                     (("age", "="), ValueError), (("name", "is empty", ""), ValueError),
                                     (("age", "=", 256), ValueError), (("age", "=", "1"), TypeError)]:
            with self.subTest(condition=condition):
                with self.assertRaises(exception):
                    table.view([condition])
        for operator in ("contains", "~"):
            with self.subTest(operator=operator):
                with self.assertRaises(vek.Error) as caught:
                    table.view([("age", operator, 3)])
                self.assertIn("contains does not apply to field age", caught.exception.reason)
        with self.assertRaises(ValueError) as caught:
            table.view([("height", "=", 1)])
        self.assertIn("the fields are: name, age, member", str(caught.exception))
        with self.assertRaises(vek.Error) as caught:
            table.view([("member", "=", True)], progress=lambda done, total: False)
        self.assertIn("cancelled", caught.exception.reason)


class OtherProgramsTest(TableTest):
    def test_refresh_shows_another_programs_change_once(self):
        table = self.people()
        self.assertFalse(table.refresh())
        script = "import sys, vek\nwith vek.open(sys.argv[1]) as t:\n    t.add(('Eve', 25, True))\n"
        subprocess.run([sys.executable, "-c", script, self.path()], check=True)
        self.assertEqual(len(table), 3, "the table kept its state until it looked")
        self.assertTrue(table.refresh())
        self.assertEqual(len(table), 4)
        self.assertEqual(table.get(1, "by_age_name"), ("Eve", 25, True))
        self.assertFalse(table.refresh())


if __name__ == "__main__":
    unittest.main()
