"""One table shared between threads: two readers, and a reader beside a
writer, for many rounds, end with no crash, no false damage and a sound
file; a batch is its thread's alone; a progress function cannot use the
table it reports on."""

import random
import threading

import vek
from support import TableTest

RECORDS = 300
ROUNDS = 400


def well_formed(record):
    return (isinstance(record, tuple) and len(record) == 2 and isinstance(record[0], str)
            and record[0][:1] in ("r", "w", "p", "b") and isinstance(record[1], int))


class ThreadsTest(TableTest):
    def shared_table(self):
        vek.create(self.path(), [("name", "string"), ("n", "long")], [("by_name", ["name"])])
        table = vek.open(self.path())
        self.addCleanup(table.close)
        with table.batch():
            for n in range(RECORDS):
                table.add(("r%05d" % n, n))
        return table

    def run_threads(self, *targets):
        """Runs each target on a thread of its own; raises the first
        exception that one of them raised."""
        errors = []

        def guarded(target):
            try:
                target()
            except BaseException as error:  # pylint: disable=broad-except
                errors.append(error)

        threads = [threading.Thread(target=guarded, args=(target,)) for target in targets]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        self.assertFalse([t for t in threads if t.is_alive()], "a thread did not end")
        if errors:
            raise errors[0]

    def assert_sound(self, table, expected):
        self.assertEqual(list(table), expected)
        table.check()
        table.close()
        with vek.open(self.path()) as again:
            again.check()
            self.assertEqual(list(again), expected)

    def test_two_readers_read_what_the_table_holds(self):
        table = self.shared_table()
        expected = list(table)
        by_name = sorted(expected)

        def reader(seed):
            chance = random.Random(seed)
            for _ in range(ROUNDS // 4):
                self.assertEqual(list(table), expected)
                self.assertEqual(list(table.records("by_name")), by_name)
                for _ in range(20):
                    position = chance.randint(1, RECORDS)
                    self.assertEqual(table.get(position), expected[position - 1])
                    self.assertEqual(table[-position], expected[-position])
                self.assertEqual(table[10:20], expected[10:20])
                with table.view([("n", "<", 50)], "by_name") as view:
                    self.assertEqual(list(view), by_name[:50])
                self.assertEqual(table.find("by_name", "r00042"), 43)

        self.run_threads(lambda: reader(1), lambda: reader(2))
        self.assert_sound(table, expected)

    def test_a_reader_beside_a_writer_sees_only_states_the_writer_made(self):
        table = self.shared_table()
        model = list(table)
        states = {tuple(model)}  # every state the writer left the table in
        seen = []  # the states the reader read whole
        writing = threading.Event()
        writing.set()

        def writer():
            chance = random.Random(7)

            def change(call, *arguments):
                call(*arguments)
                states.add(tuple(model))

            try:
                for k in range(ROUNDS):
                    model.append(("w%05d" % k, k))
                    change(table.add, model[-1])
                    if k % 3 == 0:
                        position = chance.randint(1, len(model))
                        model[position - 1] = ("p%05d" % k, -k)
                        change(table.put, position, model[position - 1])
                    if k % 4 == 0:
                        position = chance.randint(1, len(model))
                        del model[position - 1]
                        change(table.delete, position)
                    if k % 50 == 0:
                        with table.batch():  # its changes show only whole
                            for b in range(10):
                                model.append(("b%05d%02d" % (k, b), b))
                                table.add(model[-1])
                            table.delete(1)
                            del model[0]
                        states.add(tuple(model))
            finally:
                writing.clear()

        def reader():
            chance = random.Random(8)
            while True:  # one round at least, then until the writer is done
                done = not writing.is_set()
                try:
                    seen.append(tuple(table))
                except RuntimeError as error:  # the writer changed it meanwhile
                    self.assertIn("changed during iteration", str(error))
                count = len(table)
                try:
                    self.assertTrue(well_formed(table.get(chance.randint(1, count))))
                    self.assertTrue(well_formed(table.get(chance.randint(1, count), "by_name")))
                except vek.PositionError:
                    pass  # the writer deleted a record after len()
                with table.lock:  # no change between these calls
                    whole = tuple(table)
                    self.assertEqual(len(whole), len(table))
                seen.append(whole)
                try:
                    with table.view([("n", ">=", 0)], "by_name") as view:
                        self.assertTrue(all(r[1] >= 0 for r in view))
                except RuntimeError:
                    pass  # the writer changed the table meanwhile
                if done:
                    return

        self.run_threads(writer, reader)
        self.assertTrue(seen, "the reader read no state whole")
        for state in seen:
            self.assertIn(state, states, "a state the writer never made")
        self.assert_sound(table, model)

    def test_a_batch_holds_the_table_for_its_thread(self):
        table = self.shared_table()
        other_waiting = threading.Event()
        other_done = threading.Event()

        def other():
            other_waiting.set()
            table.add(("w-other", 1))  # waits for the batch to end
            other_done.set()

        thread = threading.Thread(target=other)
        with self.assertRaises(KeyError):
            with table.batch():
                table.add(("b-batch", 2))
                thread.start()
                other_waiting.wait(10)
                self.assertFalse(other_done.wait(0.2), "another thread's change went into the batch")
                raise KeyError("undo the batch")
        thread.join(10)
        self.assertTrue(other_done.is_set())
        self.assertEqual(table[-1], ("w-other", 1))
        self.assertEqual(len(table), RECORDS + 1)

    def test_a_progress_function_cannot_use_its_table(self):
        table = self.shared_table()
        calls = [lambda: table.get(1), lambda: len(table), table.close, lambda: table.add(("x", 1))]
        for call in calls:
            with self.subTest(call=call):
                with self.assertRaises(vek.Error) as caught:
                    table.view([("name", "contains", "1")], progress=lambda done, total, call=call: call())
                self.assertIn("progress function", caught.exception.reason)
        self.assertFalse(table.closed)
        self.assertEqual(len(table), RECORDS)
        with table.view([("name", "contains", "1")]) as view:
            self.assertTrue(len(view) > 0)
