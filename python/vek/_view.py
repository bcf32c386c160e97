"""Views of a table (Table.view): the records that satisfy conditions, in
one of the table's orders, with positions of their own."""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Any, Iterator, Literal, Sequence, SupportsIndex, overload

from ._errors import Error, refusal
from ._library import ViewCondition, last_reason, lib
from ._reading import AnyRecord, DictRecord, Record, RecordValues, Records, iterate

if TYPE_CHECKING:
    import pandas

    from ._table import Progress, Table

# Operators of view conditions, by the names they go by here, and their
# codes: each spelling that vektool's --where takes. The words are read in
# any case, with any blanks between them.
OPERATORS = {"=": 1, "!=": 2, "<": 3, "<=": 4, ">": 5, ">=": 6, "contains": 7, "~": 7, "starts with": 8,
             "^": 8, "is empty": 9, "empty": 9}
_IS_EMPTY = 9
_SPELLING = {1: "=", 2: "!=", 3: "<", 4: "<=", 5: ">", 6: ">=", 7: "contains", 8: "starts with", 9: "is empty"}


def _operator_code(operator: object) -> int | None:
    """The code of an operator as OPERATORS names it, else None."""
    if not isinstance(operator, str):
        return None
    return OPERATORS.get(" ".join(operator.split()).lower())


def open_view(table: Table, conditions: list[Sequence[Any]], number: int, progress: Progress | None) -> View:
    """Opens the view of table's records in the order number that satisfy
    every one of conditions (as Table.view takes them)."""
    keep = []
    rows = (ViewCondition * max(1, len(conditions)))()
    described = []
    for row, condition in zip(rows, conditions):
        condition = tuple(condition)
        if len(condition) not in (2, 3):
            raise ValueError("a condition is (field, operator, value) or (field, \"is empty\")")
        name, operator = condition[0], condition[1]
        field = table._field_number(name)  # pylint: disable=protected-access
        if field is None:
            raise ValueError("the table has no field %r; the fields are: %s"
                             % (name, ", ".join(f.name for f in table.fields)))
        code = _operator_code(operator)
        if code is None:
            raise ValueError("unknown operator %r (one of %s)" % (operator, ", ".join(OPERATORS)))
        if (code == _IS_EMPTY) != (len(condition) == 2):
            raise ValueError("%r takes %s" % (operator, "no value" if code == _IS_EMPTY else "a value"))
        row.Field = field + 1
        row.Op = code
        text = "%s %s" % (table.fields[field].name, _SPELLING[code])
        if len(condition) == 3:
            encode = table._encoders[field]  # pylint: disable=protected-access
            buffer = ctypes.create_string_buffer(encode(condition[2]))
            keep.append(buffer)
            row.Value = ctypes.addressof(buffer)
            text += " %r" % (condition[2],)
        described.append(text)
    opened = table._open_view(number, rows, len(conditions), progress)  # pylint: disable=protected-access
    return View(table, opened, number, described)


class View(Records):
    """The records of a table that satisfy conditions, in the order of one
    of its orders, with positions 1..len(view) of their own (Table.view).
    It stays exact while the table changes through its Table; close it
    with close() or by leaving a with block. Positions given to get, put
    and delete are the view's; as a sequence (len, view[i], slices,
    iteration) it counts from 0, as a Table does."""

    def __init__(self, table: Table, number: int, index: int, conditions: list[str]) -> None:
        self._owner = table
        self._number = number
        self._index = index  # the order of the view: 0 or an index number
        self.conditions = conditions  # as text, for repr

    def _source(self) -> Table:
        return self._owner

    def _order(self) -> int:
        if not self._number:
            raise Error("the view is closed")
        return self._number

    def _count(self) -> int:
        count = lib.VEKViewCount(self._owner._live(), self._order())  # pylint: disable=protected-access
        if count < 0:
            raise refusal(last_reason())
        return int(count)

    def close(self) -> None:
        """Closes the view; closing a closed view does nothing."""
        with self._owner._lock:  # pylint: disable=protected-access
            if self._number and not self._owner.closed:
                lib.VEKCloseView(self._owner._live(), self._number)  # pylint: disable=protected-access
            self._number = 0

    def __enter__(self) -> View:
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    @property
    def closed(self) -> bool:
        return not self._number or self._owner.closed

    @property
    def table(self) -> Table:
        return self._owner

    @property
    def index(self) -> str | None:
        """The name of the index whose order the view has; None for the
        order of adding."""
        return self._owner.indexes[self._index - 1].name if self._index else None

    def __repr__(self) -> str:
        order = "the order of adding" if not self._index else "the order of %s" % self.index
        return "<vek.View of %r: %s in %s; %s>" % (self._owner.path, self._count_text(), order,
                                                   ", ".join(self.conditions) or "every record")

    @overload
    def get(self, position: SupportsIndex, as_dict: Literal[False] = False) -> Record: ...

    @overload
    def get(self, position: SupportsIndex, as_dict: Literal[True]) -> DictRecord: ...

    @overload
    def get(self, position: SupportsIndex, as_dict: bool = False) -> AnyRecord: ...

    def get(self, position: SupportsIndex, as_dict: bool = False) -> AnyRecord:
        """The record at position (1..len(view)) of the view."""
        return self._get(self._order(), position, as_dict)

    @overload
    def records(self, start: SupportsIndex = 1, as_dict: Literal[False] = False) -> Iterator[Record]: ...

    @overload
    def records(self, start: SupportsIndex = 1, *, as_dict: Literal[True]) -> Iterator[DictRecord]: ...

    @overload
    def records(self, start: SupportsIndex = 1, as_dict: bool = False) -> Iterator[AnyRecord]: ...

    def records(self, start: SupportsIndex = 1, as_dict: bool = False) -> Iterator[AnyRecord]:
        """Iterates the view's records from position start on (a change of
        the table meanwhile raises RuntimeError at the next step)."""
        return iterate(self._owner, self._order(), start, as_dict, self._count)

    def find(self, key: Any) -> int:
        """The position (1..len + 1) of the view's first record whose key in
        the view's index is not less than key (as Table.find takes it)."""
        if not 1 <= self._index <= len(self._owner.indexes):
            raise ValueError("find needs a view in the order of an index")
        encoded = self._owner._key(self._index, key)  # pylint: disable=protected-access
        return self._owner._find(self._order(), encoded)  # pylint: disable=protected-access

    def put(self, position: SupportsIndex, record: RecordValues) -> None:
        """Replaces the record at position of the view."""
        self._owner.put(position, record, self._order())

    def delete(self, position: SupportsIndex) -> None:
        """Removes the record at position of the view."""
        self._owner.delete(position, self._order())

    def to_pandas(self) -> pandas.DataFrame:
        """The view's records as a pandas DataFrame, as Table.to_pandas."""
        from ._pandas import to_frame  # pylint: disable=import-outside-toplevel
        return to_frame(self._owner, self._order(), self._count)


View.__module__ = "vek"
