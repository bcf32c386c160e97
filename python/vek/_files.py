"""The functions on table files: open, create and alter."""

from __future__ import annotations

import ctypes
import os
from typing import Any, Iterable, Sequence

from ._errors import NotFound, refusal
from ._library import ProgressCallback, last_reason, lib
from ._schema import definition_blocks, find_name
from ._table import PathLike, Progress, Table
from ._values import int32, path_bytes


def open(path: PathLike) -> Table:  # pylint: disable=redefined-builtin
    """Opens the table file at path (str, bytes or os.PathLike); a Table, to
    close (or use in a with block). A file that this process has open
    already is refused (Busy): threads share one Table."""
    data = path_bytes(path)
    handle = lib.VEKOpen(data)
    if not handle:
        reason = last_reason()
        raise refusal(reason, NotFound if not os.path.lexists(data) else None)
    try:
        return Table(handle, path)
    except BaseException:
        lib.VEKClose(handle)  # else the file would stay open in this process
        raise


def create(path: PathLike, fields: Iterable[Any], indexes: Iterable[Any] = ()) -> None:
    """Creates the table file at path (replacing one that is there, once the
    new one is complete) with fields, (name, type name) pairs in table
    order, and indexes, (name, [key field names or numbers]) pairs."""
    data = path_bytes(path)
    field_block, index_block = definition_blocks(fields, indexes)
    if not lib.VEKCreate(data, ctypes.byref(field_block), ctypes.byref(index_block)):
        raise refusal(last_reason())


def alter(path: PathLike, fields: Iterable[Any], indexes: Iterable[Any] = (),
          sources: Sequence[str | int | None] | None = None, progress: Progress | None = None) -> None:
    """Changes the fields and indexes of the table file at path, which must
    not be open. sources has one entry per new field: the name or 1-based
    number of the old field whose values it takes, or None for a new
    field; by default every field takes the old one of its name.
    progress(done, total), when given, returning False cancels."""
    data = path_bytes(path)
    fields = [tuple(f) for f in fields]
    if sources is None:
        sources = [name for name, _ in fields]
    if len(sources) != len(fields):
        raise ValueError("sources needs one entry per field")
    with open(path) as table:
        old = [f.name for f in table.fields]
    numbers = (ctypes.c_int32 * max(1, len(fields)))()
    for i, source in enumerate(sources):
        if isinstance(source, str):
            found = find_name(old, source)
            numbers[i] = 0 if found is None else found + 1
        else:
            numbers[i] = 0 if source is None else int32(source, "source field number")
    field_block, index_block = definition_blocks(fields, indexes)
    callback = ProgressCallback(progress)
    done = lib.VEKAlter(data, ctypes.byref(field_block), ctypes.byref(index_block), numbers, callback.function,
                        None)
    reason = last_reason() if not done else ""
    callback.raise_kept()
    if not done:
        raise refusal(reason)
