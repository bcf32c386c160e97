"""A table's fields and indexes: Field and Index, the engine's definition
blocks built from them and read back, and the lookup of names."""

from __future__ import annotations

from typing import Any, Iterable, Iterator, Sequence, cast

from ._library import NAME_SIZE, SLOTS, FieldDefBlock, IndexDefBlock, TableRec
from ._values import TYPES, integer, type_code


class Field:
    """A field of a table: its name and type name. Compares equal to the
    pair (name, type)."""

    __slots__ = ("name", "type")

    def __init__(self, name: str, type: str) -> None:  # pylint: disable=redefined-builtin
        self.name = name
        self.type = type

    def __iter__(self) -> Iterator[str]:
        return iter((self.name, self.type))

    def __eq__(self, other: object) -> bool:
        try:
            return tuple(self) == tuple(other)  # type: ignore[arg-type]
        except TypeError:
            return NotImplemented

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return "Field(%r, %r)" % (self.name, self.type)


class Index:
    """An index of a table: its name and the names of its key fields.
    Compares equal to the pair (name, [key field names])."""

    __slots__ = ("name", "keys")

    def __init__(self, name: str, keys: Iterable[str]) -> None:
        self.name = name
        self.keys = list(keys)

    def __iter__(self) -> Iterator[Any]:
        return iter((self.name, self.keys))

    def __eq__(self, other: object) -> bool:
        try:
            other_name, other_keys = cast(Any, other)
            return (self.name, self.keys) == (other_name, list(other_keys))
        except (TypeError, ValueError):
            return NotImplemented

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        return "Index(%r, %r)" % (self.name, self.keys)


Field.__module__ = Index.__module__ = "vek"


def find_name(names: Sequence[str], name: object) -> int | None:
    """Where name stands in names (0-based), else None: the one lookup of
    field and index names given by the caller."""
    for position, known in enumerate(names):
        if known == name:
            return position
    return None


def _name_bytes(name: object, what: str) -> bytes:
    if not isinstance(name, str):
        raise TypeError("%s must be a str, not %s" % (what, type(name).__name__))
    data = name.encode("utf-8")
    if len(data) >= NAME_SIZE or b"\0" in data:
        raise ValueError("%s %r is longer than 255 bytes or holds a NUL" % (what, name))
    return data


def definition_blocks(fields: Iterable[Any], indexes: Iterable[Any]) -> tuple[FieldDefBlock, IndexDefBlock]:
    """Fills the engine's definition blocks from (name, type) and
    (name, [field names or 1-based numbers]) pairs."""
    fields = [tuple(f) for f in fields]
    indexes = [tuple(i) for i in indexes]
    if len(fields) >= SLOTS or len(indexes) >= SLOTS:
        raise ValueError("at most 255 fields and 255 indexes")
    field_block = FieldDefBlock()
    index_block = IndexDefBlock()
    field_block.Count = len(fields)
    names = []
    for slot, (name, type_name) in zip(field_block.Fields, fields):
        slot.Name = _name_bytes(name, "field name")
        slot.Kind = type_code(type_name)
        names.append(name)
    index_block.Count = len(indexes)
    for slot, (name, keys) in zip(index_block.Indexes, indexes):
        slot.Name = _name_bytes(name, "index name")
        keys = list(keys)
        if len(keys) >= SLOTS:
            raise ValueError("index %r has more than 255 key fields" % name)
        for k, key in enumerate(keys):
            if isinstance(key, str):
                found = find_name(names, key)
                if found is None:
                    raise ValueError("index %r names no field %r" % (name, key))
                key = found + 1
            else:  # a field number, which the engine checks; never wrapped to a byte
                key = integer(key, 1, SLOTS - 1, "index %r: key field number" % name)
            slot.Keys[k] = key
    return field_block, index_block


def definitions(table: TableRec) -> tuple[list[Field], list[Index]]:
    """The fields and indexes of an open table, from its definition blocks."""
    field_block = table.FieldDefs.contents
    fields = [Field(f.Name.decode("utf-8", "surrogateescape"), TYPES[f.Kind - 1])
              for f in field_block.Fields[:field_block.Count]]
    names = [f.name for f in fields]
    index_block = table.IndexDefs.contents
    indexes = []
    for rec in index_block.Indexes[:index_block.Count]:
        keys = []
        for key in rec.Keys:
            if key == 0:
                break
            keys.append(names[key - 1])
        indexes.append(Index(rec.Name.decode("utf-8", "surrogateescape"), keys))
    return fields, indexes
