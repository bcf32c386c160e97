"""The reading of records, which a table and its views share: a page of
records at consecutive positions of an order (the one place that asks the
engine for records), iteration that notices changes, and the sequence
protocol."""

from __future__ import annotations

import operator
from typing import TYPE_CHECKING, Any, Iterator, Mapping, Sequence, SupportsIndex, Union, overload

from ._errors import Error, PositionError, refusal
from ._library import FIRST_VIEW, last_reason, lib
from ._values import int32

if TYPE_CHECKING:
    from ._table import Table

Record = tuple[Any, ...]
RecordValues = Union[Sequence[Any], Mapping[str, Any]]  # in field order, or by field name
Order = Union[str, SupportsIndex, None]  # an index's name or number; None, the order of adding
DictRecord = dict[str, Any]
AnyRecord = Union[Record, DictRecord]

PAGE = 256  # records read at once by iterations, slices and to_pandas


def read_page(table: Table, number: int, start: int, count: int, as_dict: bool = False) -> list[Any]:
    """The records at positions start..start + count - 1 of the order number
    (0, an index number, or a view's), as tuples (or dicts by field name),
    with the table's lock held."""
    handle = table._live()  # pylint: disable=protected-access
    rec = handle.contents
    decoders = table._decoders  # pylint: disable=protected-access
    get = lib.VEKGet
    records: list[Any] = []
    for position in range(start, start + count):
        if not get(handle, number, position, rec.ReadBuffers, 0):
            raise refused_at(table, number, position)
        buffers = rec.ReadBuffers  # the engine may have replaced a string's buffer
        records.append(tuple([decode(buffers[i]) for i, decode in enumerate(decoders)]))
    if as_dict:
        names = table._names  # pylint: disable=protected-access
        return [dict(zip(names, record)) for record in records]
    return records


def refused_at(table: Table, number: int, position: int | None = None, reason: str | None = None) -> Error:
    """The exception of a call refused at position of the order number: of
    the kind its words tell, else a PositionError when the position is
    outside the order; the reason is read before anything else is asked of
    the engine."""
    if reason is None:
        reason = last_reason()
    error = refusal(reason)
    if position is None or type(error) is not Error:
        return error
    handle = table._handle  # pylint: disable=protected-access
    if number >= FIRST_VIEW:
        count = lib.VEKViewCount(handle, number)
    elif 0 <= number <= len(table.indexes):
        count = handle.contents.RecordCount
    else:
        count = -1
    if count >= 0 and not 1 <= position <= count:
        return PositionError(reason)
    return error


def _check_step(table: Table, changes: int) -> None:
    if table.closed:
        raise Error("the table is closed")
    if table._changes != changes:  # pylint: disable=protected-access
        raise RuntimeError("the table changed during iteration")


def iterate(table: Table, number: int, start: Any, as_dict: bool, count: Any) -> Iterator[Any]:
    """The records of the order number from position start on, a page at a
    time, each page read with the lock held; count() gives the order's
    count then. A change of the table after the call raises RuntimeError
    at the next step, as a dict's iteration does."""
    position = int32(start, "start position")
    changes = table._changes  # pylint: disable=protected-access

    def records() -> Iterator[Any]:
        nonlocal position
        while True:
            with table._lock:  # pylint: disable=protected-access
                _check_step(table, changes)
                total = count()
                if position > total:
                    return
                page = read_page(table, number, position, min(PAGE, total - position + 1), as_dict)
            for record in page:
                _check_step(table, changes)
                yield record
            position += len(page)
    return records()


class Records:
    """A sequence of records in an order: a table's in the order of adding,
    a view's in its own. 0-based as Python's sequences are (negative from
    the end, slices give lists); positions of get() and the engine's are
    1-based."""

    __slots__ = ()

    def _source(self) -> Table:
        raise NotImplementedError

    def _order(self) -> int:
        raise NotImplementedError

    def _count(self) -> int:
        """The number of records, with the table's lock held."""
        raise NotImplementedError

    def __len__(self) -> int:
        with self._source()._lock:  # pylint: disable=protected-access
            return self._count()

    def __iter__(self) -> Iterator[Record]:
        return iterate(self._source(), self._order(), 1, False, self._count)

    @overload
    def __getitem__(self, key: int) -> Record: ...

    @overload
    def __getitem__(self, key: slice) -> list[Record]: ...

    def __getitem__(self, key: int | slice) -> Record | list[Record]:
        table, number = self._source(), self._order()
        with table._lock:  # pylint: disable=protected-access
            total = self._count()
            if isinstance(key, slice):
                positions = range(total)[key]
                if positions.step == 1:
                    return read_page(table, number, positions.start + 1, len(positions))
                return [read_page(table, number, p + 1, 1)[0] for p in positions]
            try:
                i = operator.index(key)
            except TypeError:
                raise TypeError("record indices must be integers or slices, not %s" % type(key).__name__) from None
            if not -total <= i < total:
                raise PositionError("record %d is outside the %d records (0..%d, or -%d..-1 from the end)"
                                    % (i, total, total - 1, total))
            record: Record = read_page(table, number, i % total + 1, 1)[0]
            return record

    def _get(self, number: int, position: Any, as_dict: bool) -> AnyRecord:
        table = self._source()
        position = int32(position, "position")
        with table._lock:  # pylint: disable=protected-access
            record: AnyRecord = read_page(table, number, position, 1, as_dict)[0]
            return record

    def _count_text(self) -> str:
        """The number of records for a repr, which waits for no other
        thread: "closed", or "busy" while another thread holds the lock."""
        table = self._source()
        if not table._lock.acquire(blocking=False):  # pylint: disable=protected-access
            return "busy"
        try:
            count = self._count()
        except Error:
            return "closed"
        finally:
            table._lock.release()  # pylint: disable=protected-access
        return "1 record" if count == 1 else "%d records" % count
