"""An open table: Table."""

from __future__ import annotations

import contextlib
import ctypes
import os
import threading
from collections.abc import Mapping
from typing import TYPE_CHECKING, Any, Callable, Iterable, Iterator, Literal, Sequence, SupportsIndex, Union, overload

from ._errors import Error, NoPermission, refusal
from ._library import ProgressCallback, last_reason, lib
from ._reading import AnyRecord, DictRecord, Order, Record, RecordValues, Records, iterate, refused_at
from ._schema import Field, Index, definitions, find_name
from ._values import decoder, encoder, int32, type_code, value_pointers, zero

if TYPE_CHECKING:
    import pandas

    from ._view import View

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Progress = Callable[[int, int], object]
Condition = Sequence[Any]


class Table(Records):
    """An open table (vek.open). Close it with close() or by leaving a with
    block. Safe to share between threads: each call holds the table's lock
    (the lock property), a batch holds it until it ends.

    As a sequence, a table is its records in the order of adding:
    ``len(table)``, ``table[0]`` the first record, ``table[-1]`` the last,
    ``table[a:b]`` a list of records, ``for record in table``. get() and
    every method that takes a position count from 1, as the engine does."""

    def __init__(self, handle: Any, path: PathLike) -> None:
        self._lock = threading.RLock()
        self._handle = handle
        self.path = os.fspath(path)
        self.fields: list[Field]
        self.indexes: list[Index]
        self.fields, self.indexes = definitions(handle.contents)
        self._names = [f.name for f in self.fields]
        self._codes = [type_code(f.type) for f in self.fields]
        self._encoders = [encoder(code, f.name) for code, f in zip(self._codes, self.fields)]
        self._decoders = [decoder(code) for code in self._codes]
        self._writable = bool(lib.VEKCanWrite(handle))  # fixed while it is open
        self._changes = 0  # counts the changes that iterations must not miss
        self._in_batch = False
        self._calling_back = False  # inside an engine call that calls a progress function

    # -- the table as a whole

    def close(self) -> None:
        """Closes the table (a batch under way is rolled back). Closing a
        closed table does nothing."""
        with self._lock:
            if self._calling_back:
                raise Error("a progress function cannot close the table it reports on")
            if self._handle:
                lib.VEKClose(self._handle)
                self._handle = None

    def __enter__(self) -> Table:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        # A table left open is closed when it is collected; at the
        # interpreter's exit the library may be gone already.
        try:
            self.close()
        except Exception:  # pylint: disable=broad-except
            pass

    @property
    def closed(self) -> bool:
        return not self._handle

    @property
    def lock(self) -> threading.RLock:
        """The table's lock (reentrant): every call holds it while it runs.
        Hold it (``with table.lock:``) around several calls that no other
        thread's call may come between."""
        return self._lock

    def _live(self) -> Any:
        """The engine's table record, with the lock held."""
        if self._calling_back:
            raise Error("a progress function cannot use the table it reports on")
        if not self._handle:
            raise Error("the table is closed")
        return self._handle

    def _source(self) -> Table:
        return self

    def _order(self) -> int:
        return 0

    def _count(self) -> int:
        return int(self._live().contents.RecordCount)

    def __repr__(self) -> str:
        fields = ", ".join("%s %s" % (f.name, f.type) for f in self.fields)
        indexes = ", ".join("%s (%s)" % (i.name, ", ".join(i.keys)) for i in self.indexes) or "none"
        return "<vek.Table %r: %s; fields %s; indexes %s>" % (self.path, self._count_text(), fields, indexes)

    @property
    def format_version(self) -> int:
        with self._lock:
            return int(lib.VEKFormatVersion(self._live()))

    @property
    def can_write(self) -> bool:
        """Whether changes can be written: False for a table that could only
        be opened for reading."""
        with self._lock:
            self._live()
            return self._writable

    def check(self) -> None:
        """Checks the whole file; raises Error (Damaged for damage) naming
        the first thing that disagrees."""
        with self._lock:
            if not lib.VEKCheck(self._live()):
                raise refusal(last_reason())

    def refresh(self) -> bool:
        """Moves the table to the newest state other programs committed;
        True when it now shows another state than before (len, positions
        and records may all differ, and views must be opened again)."""
        with self._lock:
            moved = lib.VEKRefresh(self._live())
            if moved < 0:
                raise refusal(last_reason())
            if moved == 1:
                self._changes += 1
            return bool(moved == 1)

    def view(self, conditions: Iterable[Condition] = (), index: Order = None,
             progress: Progress | None = None) -> View:
        """Opens a view: the records that satisfy every condition, in the
        order of index (a name, a number, or None for the order of adding),
        with positions 1..len(view) of their own. A condition is (field,
        operator, value), or (field, "is empty"); field is a name, operator
        one of OPERATORS, spelled as vektool's --where spells them: = != <
        <= > >=, contains or ~, starts with or ^, is empty or empty (the
        words in any case). Any number of conditions may be given.
        progress(done, total), when given, returning False cancels; it must
        not use the table."""
        from ._view import open_view  # pylint: disable=import-outside-toplevel
        return open_view(self, list(conditions), self.index_number(index), progress)

    def _open_view(self, number: int, rows: Any, count: int, progress: Progress | None) -> int:
        callback = ProgressCallback(progress)
        with self._lock:
            handle = self._live()
            self._calling_back = True
            try:
                opened = lib.VEKOpenView(handle, number, rows, count, callback.function, None)
                reason = last_reason() if not opened else ""
            finally:
                self._calling_back = False
        callback.raise_kept()
        if not opened:
            raise refusal(reason)
        return int(opened)

    # -- names, values and records

    def index_number(self, index: Order) -> int:
        """The engine's number of an index given by name, number, or None
        for the order of adding (0)."""
        if index is None:
            return 0
        if isinstance(index, str):
            found = find_name([i.name for i in self.indexes], index)
            if found is None:
                raise ValueError("the table has no index %r" % index)
            return found + 1
        return int32(index, "index number")

    def _field_number(self, name: object) -> int | None:
        """The 0-based number of the field of this name, else None."""
        return find_name(self._names, name)

    def _encode(self, record: RecordValues, partial: bool = False) -> list[bytes]:
        """The value buffers of a record given as a sequence in field order
        or a mapping by name; with partial, missing fields get zero
        values."""
        if isinstance(record, Mapping):
            values: list[Any] = [None] * len(self.fields)
            given = [False] * len(self.fields)
            unknown = []
            for name, value in record.items():
                number = self._field_number(name)
                if number is None:
                    unknown.append(repr(name))
                elif given[number]:
                    raise ValueError("field %s is given twice" % self._names[number])
                else:
                    values[number], given[number] = value, True
            if unknown:
                raise ValueError("the table has no field %s" % ", ".join(sorted(unknown)))
            missing = [repr(name) for name, present in zip(self._names, given) if not present]
            if missing and not partial:
                raise ValueError("no value for field %s" % ", ".join(missing))
            values = [v if present else zero(code) for v, present, code in zip(values, given, self._codes)]
        else:
            values = list(record)
            if partial and len(values) < len(self.fields):
                values += [zero(code) for code in self._codes[len(values):]]
            if len(values) != len(self.fields):
                raise ValueError("a record has %d values, not %d" % (len(self.fields), len(values)))
        return [encode(value) for encode, value in zip(self._encoders, values)]

    def _key(self, number: int, key: Any) -> list[bytes]:
        """Value buffers of a key of index number: a mapping by field name,
        a sequence of the index's key values in key order, or one value."""
        if not isinstance(key, Mapping):
            key = list(key) if isinstance(key, (list, tuple)) else [key]
            names = self.indexes[number - 1].keys
            if len(key) > len(names):
                raise ValueError("index %s has %d key fields" % (self.indexes[number - 1].name, len(names)))
            key = dict(zip(names, key))
        return self._encode(key, partial=True)

    @overload
    def get(self, position: SupportsIndex, index: Order = None, as_dict: Literal[False] = False) -> Record: ...

    @overload
    def get(self, position: SupportsIndex, index: Order = None, *, as_dict: Literal[True]) -> DictRecord: ...

    @overload
    def get(self, position: SupportsIndex, index: Order = None, as_dict: bool = False) -> AnyRecord: ...

    def get(self, position: SupportsIndex, index: Order = None, as_dict: bool = False) -> AnyRecord:
        """The record at position (1..len) of an order: an index's name or
        number, or None for the order of adding; a tuple in field order, or
        with as_dict a dict by field name."""
        return self._get(self.index_number(index), position, as_dict)

    @overload
    def records(self, index: Order = None, start: SupportsIndex = 1,
                as_dict: Literal[False] = False) -> Iterator[Record]: ...

    @overload
    def records(self, index: Order = None, start: SupportsIndex = 1, *,
                as_dict: Literal[True]) -> Iterator[DictRecord]: ...

    @overload
    def records(self, index: Order = None, start: SupportsIndex = 1,
                as_dict: bool = False) -> Iterator[AnyRecord]: ...

    def records(self, index: Order = None, start: SupportsIndex = 1, as_dict: bool = False) -> Iterator[AnyRecord]:
        """Iterates the records of an order from position start on (a
        change of the table meanwhile raises RuntimeError at the next
        step)."""
        return iterate(self, self.index_number(index), start, as_dict, self._count)

    def find(self, index: str | SupportsIndex, key: Any) -> int:
        """The position (1..len + 1) of the first record of the index's
        order whose key is not less than key (len + 1: every key is
        smaller). key is a dict by field name, a sequence of key values in
        key order, or a single value for a one-field key."""
        number = self.index_number(index)
        if not 1 <= number <= len(self.indexes):
            raise ValueError("find needs an index of the table, not %r" % (index,))
        return self._find(number, self._key(number, key))

    def _find(self, number: int, encoded: list[bytes]) -> int:
        pointers, _block = value_pointers(encoded)
        position = ctypes.c_int32(0)
        with self._lock:
            if not lib.VEKFind(self._live(), number, pointers, ctypes.byref(position)):
                raise refusal(last_reason())
        return position.value

    def _refused_change(self, number: int = 0, position: int | None = None) -> Error:
        """The exception of a refused change, its reason read first. A table
        open for reading only refuses every change so."""
        reason = last_reason()
        if not self._writable:
            return refusal(reason, NoPermission)
        return refused_at(self, number, position, reason)

    def _changed(self, done: bool) -> None:
        # A failed change outside a batch changed nothing; inside one it may
        # have rolled the batch back.
        if done or self._in_batch:
            self._changes += 1

    def _add(self, encoded: list[bytes], number: int = 0) -> None:
        pointers, _block = value_pointers(encoded)
        with self._lock:
            done = lib.VEKAdd(self._live(), number, pointers)
            self._changed(done)
            if not done:
                raise self._refused_change(number)

    def add(self, record: RecordValues, index: Order = None) -> None:
        """Adds a record (a sequence in field order or a dict by name)."""
        self._add(self._encode(record), self.index_number(index))

    def put(self, position: SupportsIndex, record: RecordValues, index: Order = None) -> None:
        """Replaces the record at position of an order."""
        number, position = self.index_number(index), int32(position, "position")
        pointers, _block = value_pointers(self._encode(record))
        with self._lock:
            done = lib.VEKPut(self._live(), number, position, pointers)
            self._changed(done)
            if not done:
                raise self._refused_change(number, position)

    def delete(self, position: SupportsIndex, index: Order = None) -> None:
        """Removes the record at position of an order."""
        number, position = self.index_number(index), int32(position, "position")
        with self._lock:
            done = lib.VEKDel(self._live(), number, position)
            self._changed(done)
            if not done:
                raise self._refused_change(number, position)

    @contextlib.contextmanager
    def batch(self) -> Iterator[Table]:
        """The adds, puts and deletes inside the with block form one change:
        committed when the block ends, rolled back when it raises. The batch
        holds the table's lock: other threads' calls wait until it ends."""
        with self._lock:
            handle = self._live()
            if not lib.VEKBeginBatch(handle):
                raise self._refused_change()
            self._in_batch = True
            try:
                try:
                    yield self
                except BaseException:
                    if self._handle is handle:
                        lib.VEKEndBatch(handle, 0)
                    raise
                if self._handle is not handle:
                    raise Error("the table was closed inside the batch, which undid its changes")
                if not lib.VEKEndBatch(handle, 1):
                    raise refusal(last_reason())
            finally:
                self._in_batch = False
                self._changes += 1

    def to_pandas(self, index: Order = None) -> pandas.DataFrame:
        """The records of an order (index: a name, a number, or None for the
        order of adding) as a pandas DataFrame: a column per field, a row
        per record (see help(vek) for the column types)."""
        from ._pandas import to_frame  # pylint: disable=import-outside-toplevel
        return to_frame(self, self.index_number(index))

    def from_pandas(self, frame: pandas.DataFrame) -> int:
        """Adds the rows of a pandas DataFrame, a column per field by name,
        all or none; returns how many (see help(vek) for missing values)."""
        from ._pandas import add_frame  # pylint: disable=import-outside-toplevel
        return add_frame(self, frame)


Table.__module__ = "vek"
