"""The module as Python programmers expect it: a change during an iteration
raises RuntimeError, tables and views are sequences with a repr, the
engine's refusals are also Python's own exceptions, and the module's
names, version, help and type marker."""

import builtins
import os
import pydoc
import re
import sqlite3
import subprocess
import sys

import vek
from support import TableTest

ANOTHER_PROGRAM_ADDS = "import sys, vek\nwith vek.open(sys.argv[1]) as t:\n    t.add(('Eve', 25, True))\n"


def another_program_adds(path):
    subprocess.run([sys.executable, "-c", ANOTHER_PROGRAM_ADDS, path], check=True)


class IterationTest(TableTest):
    def numbered(self):
        """The people table with 10 records more."""
        table = self.people()
        with table.batch():
            for n in range(10):
                table.add(("n%02d" % n, n, n % 2 == 0))
        return table

    ITERATIONS = [
        ("the table", lambda t: iter(t)),
        ("records of the order of adding", lambda t: t.records()),
        ("records by name, as dicts", lambda t: t.records("by_name", as_dict=True)),
        ("records of an index from a position", lambda t: t.records(2, start=3)),
        ("a view", lambda t: iter(t.view([("age", "<", 50)]))),
        ("a view's records by name", lambda t: t.view([("age", "<", 50)], "by_name").records()),
    ]
    CHANGES = [
        ("delete", lambda t: t.delete(1)),
        ("add", lambda t: t.add(("Zed", 1, True))),
        ("put", lambda t: t.put(2, ("Zoe", 2, False))),
        ("batch", lambda t: IterationTest.batch_add(t)),
    ]

    @staticmethod
    def batch_add(table):
        with table.batch():
            table.add(("Zed", 1, True))

    def test_a_change_during_an_iteration_raises_at_the_next_step(self):
        for label, iteration in self.ITERATIONS:
            for change_label, change in self.CHANGES:
                with self.subTest(iteration=label, change=change_label):
                    table = self.numbered()
                    records = iteration(table)
                    next(records)
                    change(table)
                    with self.assertRaises(RuntimeError) as caught:
                        next(records)
                    self.assertIn("changed during iteration", str(caught.exception))
                    table.close()

    def test_an_iteration_begun_before_a_change_raises_at_its_first_step(self):
        table = self.numbered()
        records = table.records()
        table.delete(1)
        with self.assertRaises(RuntimeError):
            next(records)

    def test_deleting_while_iterating_never_skips_silently(self):
        table = self.numbered()
        seen = []
        with self.assertRaises(RuntimeError):
            for record in table.records():
                seen.append(record)
                table.delete(1)
        self.assertEqual(len(seen), 1)
        self.assertEqual(len(table), 12)
        for _record in list(table):  # collected first: every record goes
            table.delete(1)
        self.assertEqual(len(table), 0)

    def test_a_refresh_that_moves_the_table_ends_an_iteration(self):
        table = self.numbered()
        records = iter(table)
        next(records)
        another_program_adds(self.path())
        self.assertEqual(next(records), ("Ada", 36, False), "a refresh that was not asked for")
        self.assertTrue(table.refresh())
        with self.assertRaises(RuntimeError):
            next(records)

    def test_reads_and_refused_changes_leave_an_iteration_going(self):
        table = self.numbered()
        seen = []
        for record in table:
            seen.append(record)
            table.get(1)
            self.assertFalse(table.refresh())
            with self.assertRaises(vek.PositionError):
                table.delete(99)  # refused: changed nothing
        self.assertEqual(seen, table[:])

    def test_closing_the_table_ends_an_iteration_with_an_error(self):
        table = self.numbered()
        records = iter(table)
        next(records)
        table.close()
        with self.assertRaises(vek.Error) as caught:
            next(records)
        self.assertIn("closed", caught.exception.reason)


class SequenceTest(TableTest):
    def test_a_table_is_the_sequence_of_its_records_in_the_order_of_adding(self):
        table = self.people()
        records = [("Cleo", 30, True), ("Ada", 36, False), ("Bert", 30, True)]
        self.assertEqual(len(table), 3)
        self.assertEqual(list(table), records)
        for i in range(-3, 3):
            with self.subTest(index=i):
                self.assertEqual(table[i], records[i])
        for key in [slice(None), slice(1, None), slice(None, -1), slice(None, None, -1), slice(0, 3, 2),
                    slice(5, 9), slice(-10, 10), slice(2, 1)]:
            with self.subTest(slice=key):
                self.assertEqual(table[key], records[key])
        with self.assertRaises(TypeError):
            table["Ada"]  # pylint: disable=pointless-statement

    def test_a_view_is_the_sequence_of_its_records_in_its_order(self):
        table = self.people()
        with table.view([("age", "=", 30)], "by_name") as view:
            self.assertEqual(len(view), 2)
            self.assertEqual(list(view), [("Bert", 30, True), ("Cleo", 30, True)])
            self.assertEqual((view[0], view[-1], view[1:]),
                             (("Bert", 30, True), ("Cleo", 30, True), [("Cleo", 30, True)]))
            self.assertEqual(view.get(1), view[0])
            with self.assertRaises(vek.PositionError):
                view[2]  # pylint: disable=pointless-statement
        with self.assertRaises(vek.Error):
            list(view)

    def test_a_with_block_closes_the_table(self):
        self.people().close()
        with vek.open(self.path()) as table:
            self.assertFalse(table.closed)
        self.assertTrue(table.closed)
        with self.assertRaises(vek.Error):
            table[0]  # pylint: disable=pointless-statement

    def test_repr_shows_the_path_records_fields_and_order(self):
        table = self.people()
        view = table.view([("age", ">=", 31), ("name", "starts with", "A")], "by_name")
        cases = [
            ("table", table, "<vek.Table %r: 3 records; fields name string, age byte, member boolean; indexes "
                             "by_name (name), by_age_name (age, name)>" % self.path()),
            ("view", view, "<vek.View of %r: 1 record in the order of by_name; age >= 31, name starts with 'A'>"
                           % self.path()),
            ("view of every record", table.view(), "<vek.View of %r: 3 records in the order of adding; "
                                                   "every record>" % self.path()),
        ]
        for label, thing, text in cases:
            with self.subTest(label):
                self.assertEqual(repr(thing), text)
        table.close()
        self.assertIn("closed", repr(table))
        self.assertIn("closed", repr(view))


class ErrorsTest(TableTest):
    def damaged(self):
        self.people().close()
        with sqlite3.connect(self.path()) as connection:
            connection.execute("UPDATE vek_meta SET record_count = record_count + 1")
        connection.close()
        table = vek.open(self.path())
        self.addCleanup(table.close)
        table.check()

    def read_only_add(self):
        table = self.read_only_people()
        with self.assertRaises(vek.NoPermission):
            table.delete(99)  # outside the records too: refused first for the permission
        table.add(("Gil", 1, True))

    def changed_elsewhere(self):
        table = self.people()
        table.get(1)  # the snapshot: after its own change a table moves to the newest state at its next call
        another_program_adds(self.path())
        table.delete(1)

    def test_each_refusal_is_its_kind_and_python_own_exception(self):
        def twice():
            self.people()
            vek.open(self.path())

        missing = self.path("none.vek")
        cases = [
            ("a missing file", lambda: vek.open(missing), vek.NotFound, FileNotFoundError, "does not exist"),
            ("a missing folder", lambda: vek.create(self.path("none/t.vek"), [("a", "long")]), vek.NotFound,
             FileNotFoundError, "does not exist"),
            ("a table open already", twice, vek.Busy, vek.Error, "open in this program"),
            ("a position outside", lambda: self.people().get(4), vek.PositionError, IndexError,
             "position 4 is outside 1..3"),
            ("a change by another program", self.changed_elsewhere, vek.Changed, vek.Error,
             "changed by another program"),
            ("a damaged file", self.damaged, vek.Damaged, vek.Error, "damaged"),
            ("a table open for reading only", self.read_only_add, vek.NoPermission, PermissionError, "permission"),
        ]
        for label, call, kind, builtin, words in cases:
            with self.subTest(label):
                self.doCleanups()
                self.setUp()
                with self.assertRaises(kind) as caught:
                    call()
                self.assertIsInstance(caught.exception, builtin)
                self.assertIsInstance(caught.exception, vek.Error)
                self.assertIn(words, caught.exception.reason)
                self.assertEqual(str(caught.exception), caught.exception.reason)

    def test_an_exception_of_a_progress_function_comes_through(self):
        table = self.people()
        with self.assertRaises(ZeroDivisionError):
            table.view([("name", "contains", "e")], progress=lambda done, total: 1 / 0)
        table.close()
        with self.assertRaises(ZeroDivisionError):
            vek.alter(self.path(), [("name", "string"), ("age", "long"), ("member", "boolean")],
                      progress=lambda done, total: 1 / 0)
        with vek.open(self.path()) as again:
            self.assertEqual(again.fields[1], ("age", "byte"))

    def test_a_table_closed_inside_a_batch_undoes_it_and_says_so(self):
        table = self.people()
        with self.assertRaises(vek.Error) as caught:
            with table.batch():
                table.add(("Eve", 1, True))
                table.close()
        self.assertIn("closed inside the batch", caught.exception.reason)
        with vek.open(self.path()) as again:
            self.assertEqual(len(again), 3)
            again.check()


class ModuleTest(TableTest):
    def test_star_import_leaves_the_builtin_open_alone(self):
        names = {}
        exec("from vek import *", names)  # pylint: disable=exec-used
        self.assertNotIn("open", names)
        self.assertIn("Table", names)
        for name in vek.__all__:
            with self.subTest(name=name):
                self.assertTrue(hasattr(vek, name))
        self.assertIsNot(vek.open, builtins.open)

    def test_version(self):
        self.assertRegex(vek.__version__, r"^\d+\.\d+(\.\d+)?$")
        if os.environ.get("VEKDEMO_VERSION"):
            self.assertEqual(vek.__version__, os.environ["VEKDEMO_VERSION"])

    def test_help_says_what_a_programmer_needs(self):
        text = pydoc.render_doc(vek, renderer=pydoc.plaintext)
        for words in ["Threads", "table.lock", "RuntimeError", "OverflowError", "IndexError", "FileNotFoundError",
                      "NUL", "to_pandas", "NaN", "VEK_LIBRARY", "vek.open(path)", "class Table"]:
            with self.subTest(words=words):
                self.assertIn(words, text)
        self.assertTrue(re.search(r"class NotFound\(Error, builtins.FileNotFoundError\)", text), text[:200])

    def test_type_hints_are_marked(self):
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(vek.__file__), "py.typed")))
        self.assertIn("position", vek.Table.get.__annotations__)
