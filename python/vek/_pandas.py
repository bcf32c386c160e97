"""Records to a pandas DataFrame and back. pandas is imported here only,
when one of them is first used; the module does not depend on it."""

from __future__ import annotations

import contextlib
import math
from typing import TYPE_CHECKING, Any, Callable

from ._reading import PAGE, read_page
from ._schema import find_name
from ._values import is_float

if TYPE_CHECKING:
    import pandas

    from ._table import Table

# The column type of each field type: numpy's integer and float types of
# the same width, bool, and Python objects (str, or bytes for a string that
# is not UTF-8) for strings and chars.
DTYPES = {"string": "object", "char": "object", "short": "int16", "long": "int32", "int64": "int64",
          "byte": "uint8", "word": "uint16", "longword": "uint32", "uint64": "uint64", "single": "float32",
          "double": "float64", "boolean": "bool"}


def _pandas() -> Any:
    try:
        import pandas  # pylint: disable=import-outside-toplevel
    except ImportError:
        raise ImportError("to_pandas and from_pandas need pandas (Debian's python3-pandas, or pip install pandas)"
                          ) from None
    return pandas


def to_frame(table: Table, number: int, count: Callable[[], int] | None = None) -> pandas.DataFrame:
    """The records of the order number (of the table, or a view's with its
    count) as a DataFrame, read with the table's lock held throughout, so
    that they are of one state."""
    pandas = _pandas()
    import numpy  # pylint: disable=import-outside-toplevel  # pandas's own dependency
    columns: list[list[Any]] = [[] for _ in table.fields]
    with table._lock:  # pylint: disable=protected-access
        total = count() if count else table._count()  # pylint: disable=protected-access
        for start in range(1, total + 1, PAGE):
            page = read_page(table, number, start, min(PAGE, total - start + 1))
            for column, values in zip(columns, zip(*page)):
                column.extend(values)
    data = {field.name: numpy.array(column, dtype=DTYPES[field.type]) for field, column in zip(table.fields, columns)}
    return pandas.DataFrame(data, columns=[field.name for field in table.fields])


def _missing(pandas: Any, value: Any) -> bool:
    """Whether value is one of pandas's markers of a missing value (None,
    NaN, NA, NaT)."""
    return value is None or (pandas.api.types.is_scalar(value) and bool(pandas.isna(value)))


def add_frame(table: Table, frame: pandas.DataFrame) -> int:
    """Adds the rows of frame to table, all or none, in a batch of their own
    (or in the batch under way); returns how many."""
    pandas = _pandas()
    names = table._names  # pylint: disable=protected-access
    found: list[int | None] = [None] * len(names)  # the frame's column of each field
    unknown = []
    for column, label in enumerate(frame.columns):
        field = find_name(names, label)
        if field is None:
            unknown.append(repr(label))
        elif found[field] is not None:
            raise ValueError("the frame has two columns for field %s" % names[field])
        else:
            found[field] = column
    if unknown:
        raise ValueError("the table has no field %s; the fields are: %s" % (", ".join(unknown), ", ".join(names)))
    missing = [name for name, column in zip(names, found) if column is None]
    if missing:
        raise ValueError("the frame has no column for field %s" % ", ".join(missing))
    source = [column for column in found if column is not None]
    encoders = table._encoders  # pylint: disable=protected-access
    floats = [is_float(code) for code in table._codes]  # pylint: disable=protected-access

    def encode(label: Any, row: tuple[Any, ...]) -> list[bytes]:
        encoded = []
        for field, (column, to_buffer) in enumerate(zip(source, encoders)):
            value = row[column]
            try:
                encoded.append(to_buffer(value))
            except (TypeError, ValueError) as error:
                if not _missing(pandas, value):
                    error.add_note("in row %r of the frame" % (label,))
                    raise
                if not floats[field]:
                    raise ValueError("row %r, field %s: a missing value (%r), which a table cannot hold: fill it "
                                     "(DataFrame.fillna) or drop the row" % (label, names[field], value)) from None
                encoded.append(to_buffer(math.nan))
        return encoded

    rows = zip(frame.index, frame.itertuples(index=False, name=None))
    added = 0
    with table._lock:  # pylint: disable=protected-access
        # Inside a batch under way the rows join it; else they form one.
        with contextlib.nullcontext() if table._in_batch else table.batch():  # pylint: disable=protected-access
            for label, row in rows:
                table._add(encode(label, row))  # pylint: disable=protected-access
                added += 1
    return added
