"""The VEK table engine (libvek.so.1) for Python.

Tables, fields and indexes go by name; a record is a tuple of Python
values in field order, or a dict by field name. Every refusal of the
engine raises Error, whose ``reason`` is the engine's sentence.

Values, by field type:

- string: ``str`` when the stored bytes are UTF-8, ``bytes`` when they are
  not; either is accepted (a ``str`` is stored as UTF-8).
- char: a ``str`` of one character with a code of 0..255 (the byte is
  the code, as the program shows it; ``"\\x00"`` is the zero character).
- short, long, int64, byte, word, longword, uint64: ``int``, in the
  type's range.
- single, double: ``float`` (an ``int`` is accepted); a single keeps the
  nearest binary32 value.
- boolean: ``bool`` (any stored byte other than 0 reads as True).

A value of the wrong Python type raises TypeError, one outside its type's
range ValueError: neither reaches the engine.

    import vek
    vek.create("people.vek", [("name", "string"), ("age", "byte")],
               [("by_name", ["name"])])
    with vek.open("people.vek") as table:
        with table.batch():
            table.add(("Ada", 36))
            table.add({"name": "Alan", "age": 41})
        for record in table.records("by_name"):
            print(record)
        position = table.find("by_name", {"name": "Alan"})
        with table.view([("age", ">=", 40)], "by_name") as view:
            print(len(view), list(view.records()))
        if table.refresh():  # another program changed the table
            print(len(table))

The library is loaded from the file that the environment variable
VEK_LIBRARY names, else as libvek.so.1 from the system's library path.
"""

import contextlib
import ctypes
import os
import struct

__all__ = ["Error", "Field", "Index", "Table", "View", "create", "open", "alter", "TYPES", "OPERATORS"]

# Type names in the order of their codes (1..12), as vektool names them.
TYPES = ("string", "char", "short", "long", "int64", "byte", "word",
         "longword", "uint64", "single", "double", "boolean")

# Operators of view conditions, by the names they go by here, and their
# codes: each spelling that vektool's --where takes. The words are read in
# any case, with any blanks between them.
OPERATORS = {"=": 1, "!=": 2, "<": 3, "<=": 4, ">": 5, ">=": 6, "contains": 7, "~": 7, "starts with": 8,
             "^": 8, "is empty": 9, "empty": 9}
_IS_EMPTY = 9


def _operator_code(operator):
    """The code of an operator as OPERATORS names it, else None."""
    if not isinstance(operator, str):
        return None
    return OPERATORS.get(" ".join(operator.split()).lower())

_NAME_SIZE = 256
_SLOTS = 256

# struct formats and ranges of the fixed-size types, by code.
_FIXED = {
    3: ("<h", -(1 << 15), (1 << 15) - 1),
    4: ("<i", -(1 << 31), (1 << 31) - 1),
    5: ("<q", -(1 << 63), (1 << 63) - 1),
    6: ("<B", 0, (1 << 8) - 1),
    7: ("<H", 0, (1 << 16) - 1),
    8: ("<I", 0, (1 << 32) - 1),
    9: ("<Q", 0, (1 << 64) - 1),
}


class Error(Exception):
    """A call the engine refused or that failed; ``reason`` is its sentence."""

    def __init__(self, reason):
        super().__init__(reason)
        self.reason = reason


class _FieldDefRec(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Name", ctypes.c_char * _NAME_SIZE), ("Kind", ctypes.c_uint8)]


class _FieldDefBlock(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Count", ctypes.c_uint8), ("Fields", _FieldDefRec * _SLOTS)]


class _IndexDefRec(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Name", ctypes.c_char * _NAME_SIZE), ("Keys", ctypes.c_uint8 * 256)]


class _IndexDefBlock(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Count", ctypes.c_uint8), ("Indexes", _IndexDefRec * _SLOTS)]


class _TableRec(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("FieldDefs", ctypes.POINTER(_FieldDefBlock)),
                ("IndexDefs", ctypes.POINTER(_IndexDefBlock)),
                ("RecordCount", ctypes.c_int32),
                ("ReadBuffers", ctypes.POINTER(ctypes.c_void_p))]


assert ctypes.sizeof(_FieldDefBlock) == 1 + 256 * 257
class _ViewCondition(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Field", ctypes.c_int32), ("Op", ctypes.c_uint8), ("Reserved", ctypes.c_uint8 * 3),
                ("Value", ctypes.c_void_p)]


assert ctypes.sizeof(_IndexDefBlock) == 1 + 256 * 512
assert ctypes.sizeof(_ViewCondition) == 16
assert ctypes.sizeof(_TableRec) == 28

_PROGRESS = ctypes.CFUNCTYPE(ctypes.c_uint8, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64)


def _load():
    library = ctypes.CDLL(os.environ.get("VEK_LIBRARY") or "libvek.so.1")
    table_p = ctypes.POINTER(_TableRec)
    values = ctypes.POINTER(ctypes.c_void_p)
    u8, i32 = ctypes.c_uint8, ctypes.c_int32
    signatures = {
        "VEKCreate": (u8, [ctypes.c_char_p, ctypes.POINTER(_FieldDefBlock), ctypes.POINTER(_IndexDefBlock)]),
        "VEKOpen": (table_p, [ctypes.c_char_p]),
        "VEKGet": (u8, [table_p, i32, i32, values, i32]),
        "VEKAdd": (u8, [table_p, i32, values]),
        "VEKDel": (u8, [table_p, i32, i32]),
        "VEKPut": (u8, [table_p, i32, i32, values]),
        "VEKBeginBatch": (u8, [table_p]),
        "VEKEndBatch": (u8, [table_p, u8]),
        "VEKCheck": (u8, [table_p]),
        "VEKFind": (u8, [table_p, i32, values, ctypes.POINTER(i32)]),
        "VEKFormatVersion": (i32, [table_p]),
        "VEKCanWrite": (u8, [table_p]),
        "VEKAlter": (u8, [ctypes.c_char_p, ctypes.POINTER(_FieldDefBlock), ctypes.POINTER(_IndexDefBlock),
                          ctypes.POINTER(i32), _PROGRESS, ctypes.c_void_p]),
        "VEKOpenView": (i32, [table_p, i32, ctypes.POINTER(_ViewCondition), i32, _PROGRESS, ctypes.c_void_p]),
        "VEKViewCount": (i32, [table_p, i32]),
        "VEKCloseView": (u8, [table_p, i32]),
        "VEKRefresh": (i32, [table_p]),
        "VEKClose": (None, [table_p]),
        "VEKLastError": (ctypes.c_char_p, []),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library


_lib = _load()


def _refused():
    reason = _lib.VEKLastError() or b""
    return Error(reason.decode("utf-8", "replace"))


def _path(path):
    return os.fsencode(path)


def _type_code(type_name):
    if isinstance(type_name, int) and 1 <= type_name <= len(TYPES):
        return type_name
    try:
        return TYPES.index(type_name) + 1
    except ValueError:
        raise ValueError("unknown field type %r (one of %s)" % (type_name, ", ".join(TYPES))) from None


def _name_bytes(name, what):
    if not isinstance(name, str):
        raise TypeError("%s must be a str, not %s" % (what, type(name).__name__))
    data = name.encode("utf-8")
    if len(data) >= _NAME_SIZE or b"\0" in data:
        raise ValueError("%s %r is longer than 255 bytes or holds a NUL" % (what, name))
    return data


class Field:
    """A field of a table: its name and type name."""

    __slots__ = ("name", "type")

    def __init__(self, name, type):  # pylint: disable=redefined-builtin
        self.name = name
        self.type = type

    def __iter__(self):
        return iter((self.name, self.type))

    def __eq__(self, other):
        return tuple(self) == tuple(other)

    def __repr__(self):
        return "Field(%r, %r)" % (self.name, self.type)


class Index:
    """An index of a table: its name and the names of its key fields."""

    __slots__ = ("name", "keys")

    def __init__(self, name, keys):
        self.name = name
        self.keys = list(keys)

    def __iter__(self):
        return iter((self.name, self.keys))

    def __eq__(self, other):
        return tuple(self) == (other[0], list(other[1]))

    def __repr__(self):
        return "Index(%r, %r)" % (self.name, self.keys)


def _definition_blocks(fields, indexes):
    """Fills the engine's definition blocks from (name, type) and
    (name, [field names or 1-based numbers]) pairs."""
    fields = [tuple(f) for f in fields]
    indexes = [tuple(i) for i in indexes]
    if len(fields) >= _SLOTS or len(indexes) >= _SLOTS:
        raise ValueError("at most 255 fields and 255 indexes")
    field_block = _FieldDefBlock()
    index_block = _IndexDefBlock()
    field_block.Count = len(fields)
    names = []
    for slot, (name, type_name) in zip(field_block.Fields, fields):
        slot.Name = _name_bytes(name, "field name")
        slot.Kind = _type_code(type_name)
        names.append(name)
    index_block.Count = len(indexes)
    for slot, (name, keys) in zip(index_block.Indexes, indexes):
        slot.Name = _name_bytes(name, "index name")
        keys = list(keys)
        if len(keys) >= _SLOTS:
            raise ValueError("index %r has more than 255 key fields" % name)
        for k, key in enumerate(keys):
            if isinstance(key, str):
                if key not in names:
                    raise ValueError("index %r names no field %r" % (name, key))
                key = names.index(key) + 1
            slot.Keys[k] = key
    return field_block, index_block


def create(path, fields, indexes=()):
    """Creates the table file at path (replacing one that is there, once the
    new one is complete) with fields, (name, type name) pairs in table
    order, and indexes, (name, [key field names or numbers]) pairs."""
    field_block, index_block = _definition_blocks(fields, indexes)
    if not _lib.VEKCreate(_path(path), ctypes.byref(field_block), ctypes.byref(index_block)):
        raise _refused()


def alter(path, fields, indexes=(), sources=None, progress=None):
    """Changes the fields and indexes of the table file at path, which must
    not be open. sources has one entry per new field: the name or 1-based
    number of the old field whose values it takes, or None for a new
    field; by default every field takes the old one of its name.
    progress(done, total), when given, returning False cancels."""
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
            source = old.index(source) + 1 if source in old else None
        numbers[i] = source or 0
    field_block, index_block = _definition_blocks(fields, indexes)
    callback = _PROGRESS(lambda _context, done, total: 1 if progress(done, total) is not False else 0) \
        if progress else _PROGRESS()
    if not _lib.VEKAlter(_path(path), ctypes.byref(field_block), ctypes.byref(index_block),
                         numbers, callback, None):
        raise _refused()


def open(path):  # pylint: disable=redefined-builtin
    """Opens the table file at path; a Table, to close (or use in a with)."""
    handle = _lib.VEKOpen(_path(path))
    if not handle:
        raise _refused()
    return Table(handle)


def _encode(code, value, field):
    """The engine's value buffer of value for a field of type code."""
    if code == 1:
        if isinstance(value, str):
            data = value.encode("utf-8", "surrogateescape")
        elif isinstance(value, (bytes, bytearray)):
            data = bytes(value)
        else:
            raise TypeError("field %s takes str or bytes, not %s" % (field, type(value).__name__))
        if len(data) > (1 << 31) - 1:
            raise ValueError("field %s: the string is longer than 2 GiB" % field)
        return struct.pack("<i", len(data)) + data
    if code == 2:
        if not isinstance(value, str) or len(value) != 1:
            raise TypeError("field %s takes a str of one character" % field)
        if ord(value) > 255:
            raise ValueError("field %s: %r has a code above 255" % (field, value))
        return bytes((ord(value),))
    if code == 12:
        if not isinstance(value, bool):
            raise TypeError("field %s takes a bool, not %s" % (field, type(value).__name__))
        return b"\1" if value else b"\0"
    if code in (10, 11):
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise TypeError("field %s takes a float, not %s" % (field, type(value).__name__))
        try:
            return struct.pack("<f" if code == 10 else "<d", value)
        except OverflowError:
            raise ValueError("field %s: %r is out of the range of single" % (field, value)) from None
    form, low, high = _FIXED[code]
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError("field %s takes an int, not %s" % (field, type(value).__name__))
    if not low <= value <= high:
        raise ValueError("field %s: %d is outside %s's range %d..%d" % (field, value, TYPES[code - 1], low, high))
    return struct.pack(form, value)


def _zero(code):
    return {1: "", 2: "\0", 10: 0.0, 11: 0.0, 12: False}.get(code, 0)


def _decode(code, address):
    if code == 1:
        length = struct.unpack("<i", ctypes.string_at(address, 4))[0]
        data = ctypes.string_at(address + 4, length)
        try:
            return data.decode("utf-8")
        except UnicodeDecodeError:
            return data
    if code == 2:
        return chr(ctypes.string_at(address, 1)[0])
    if code == 12:
        return ctypes.string_at(address, 1)[0] != 0
    if code in (10, 11):
        return struct.unpack("<f" if code == 10 else "<d", ctypes.string_at(address, 4 if code == 10 else 8))[0]
    form = _FIXED[code][0]
    return struct.unpack(form, ctypes.string_at(address, struct.calcsize(form)))[0]


class Table:
    """An open table. Close it with close() or by leaving a with block."""

    def __init__(self, handle):
        self._handle = handle
        definitions = handle.contents
        self.fields = [Field(f.Name.decode("utf-8", "surrogateescape"), TYPES[f.Kind - 1])
                       for f in definitions.FieldDefs.contents.Fields[:definitions.FieldDefs.contents.Count]]
        names = [f.name for f in self.fields]
        block = definitions.IndexDefs.contents
        self.indexes = []
        for rec in block.Indexes[:block.Count]:
            keys = []
            for key in rec.Keys:
                if key == 0:
                    break
                keys.append(names[key - 1])
            self.indexes.append(Index(rec.Name.decode("utf-8", "surrogateescape"), keys))
        self._codes = [TYPES.index(f.type) + 1 for f in self.fields]
        self._in_batch = False

    # -- the table as a whole

    def close(self):
        """Closes the table (a batch under way is rolled back)."""
        if self._handle:
            _lib.VEKClose(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        # A table left open is closed when it is collected; at the
        # interpreter's exit the library may be gone already.
        try:
            self.close()
        except Exception:  # pylint: disable=broad-except
            pass

    @property
    def closed(self):
        return not self._handle

    def _table(self):
        if not self._handle:
            raise Error("the table is closed")
        return self._handle

    def __len__(self):
        return self._table().contents.RecordCount

    @property
    def format_version(self):
        return _lib.VEKFormatVersion(self._table())

    @property
    def can_write(self):
        return bool(_lib.VEKCanWrite(self._table()))

    def check(self):
        """Checks the whole file; raises Error naming what disagrees."""
        if not _lib.VEKCheck(self._table()):
            raise _refused()

    def refresh(self):
        """Moves the table to the newest state other programs committed;
        True when it now shows another state than before (len, positions
        and records may all differ, and views must be opened again)."""
        moved = _lib.VEKRefresh(self._table())
        if moved < 0:
            raise _refused()
        return moved == 1

    def view(self, conditions=(), index=None, progress=None):
        """Opens a view: the records that satisfy every condition, in the
        order of index (a name, a number, or None for the order of adding),
        with positions 1..len(view) of their own. A condition is (field,
        operator, value), or (field, "is empty"); field is a name, operator
        one of OPERATORS, spelled as vektool's --where spells them: = != <
        <= > >=, contains or ~, starts with or ^, is empty or empty (the
        words in any case). Any number of conditions may be given.
        progress(done, total), when given, returning False cancels."""
        number = self.index_number(index)
        keep = []
        rows = (_ViewCondition * max(1, len(conditions)))()
        names = [f.name for f in self.fields]
        for row, condition in zip(rows, conditions):
            condition = tuple(condition)
            if len(condition) not in (2, 3):
                raise ValueError("a condition is (field, operator, value) or (field, \"is empty\")")
            name, operator = condition[0], condition[1]
            if name not in names:
                raise ValueError("the table has no field %r; the fields are: %s" % (name, ", ".join(names)))
            code = _operator_code(operator)
            if code is None:
                raise ValueError("unknown operator %r (one of %s)" % (operator, ", ".join(OPERATORS)))
            if (code == _IS_EMPTY) != (len(condition) == 2):
                raise ValueError("%r takes %s" % (operator, "no value" if code == _IS_EMPTY else "a value"))
            row.Field = names.index(name) + 1
            row.Op = code
            if len(condition) == 3:
                buffer = ctypes.create_string_buffer(_encode(self._codes[row.Field - 1], condition[2], name))
                keep.append(buffer)
                row.Value = ctypes.addressof(buffer)
        callback = _PROGRESS(lambda _context, done, total: 1 if progress(done, total) is not False else 0) \
            if progress else _PROGRESS()
        opened = _lib.VEKOpenView(self._table(), number, rows, len(conditions), callback, None)
        if not opened:
            raise _refused()
        return View(self, opened, number)

    # -- names, values and records

    def index_number(self, index):
        """The engine's number of an index given by name, number, or None
        for the order of adding (0)."""
        if index is None:
            return 0
        if isinstance(index, str):
            for number, known in enumerate(self.indexes, 1):
                if known.name == index:
                    return number
            raise ValueError("the table has no index %r" % index)
        return int(index)

    def _buffers(self, record, partial=False):
        """ctypes buffers of a record given as a sequence in field order or
        a dict by name; with partial, missing fields get zero values."""
        if isinstance(record, dict):
            unknown = set(record) - {f.name for f in self.fields}
            if unknown:
                raise ValueError("the table has no field %s" % ", ".join(sorted(map(repr, unknown))))
            missing = [f.name for f in self.fields if f.name not in record]
            if missing and not partial:
                raise ValueError("no value for field %s" % ", ".join(map(repr, missing)))
            values = [record.get(f.name, _zero(code)) for f, code in zip(self.fields, self._codes)]
        else:
            values = list(record)
            if partial and len(values) < len(self.fields):
                values += [_zero(code) for code in self._codes[len(values):]]
            if len(values) != len(self.fields):
                raise ValueError("a record has %d values, not %d" % (len(self.fields), len(values)))
        keep = [ctypes.create_string_buffer(_encode(code, value, field.name))
                for code, value, field in zip(self._codes, values, self.fields)]
        pointers = (ctypes.c_void_p * max(1, len(keep)))(*[ctypes.addressof(b) for b in keep])
        return pointers, keep

    def _key_buffers(self, index, key):
        """Value buffers for VEKFind: key as a dict by field name, or a
        sequence of the index's key values in key order."""
        number = self.index_number(index)
        if not 1 <= number <= len(self.indexes):
            raise ValueError("find needs an index of the table, not %r" % (index,))
        return number, self._key_values(number, key)

    def _key_values(self, number, key):
        """Value buffers of a key of index number."""
        if not isinstance(key, dict):
            key = list(key) if isinstance(key, (list, tuple)) else [key]
            names = self.indexes[number - 1].keys
            if len(key) > len(names):
                raise ValueError("index %s has %d key fields" % (self.indexes[number - 1].name, len(names)))
            key = dict(zip(names, key))
        return self._buffers(key, partial=True)

    def get(self, position, index=None, as_dict=False):
        """The record at position (1..len) of an order: an index's name or
        number, or None for the order of adding."""
        table = self._table()
        if not _lib.VEKGet(table, self.index_number(index), position, table.contents.ReadBuffers, 0):
            raise _refused()
        buffers = table.contents.ReadBuffers
        values = tuple(_decode(code, buffers[i]) for i, code in enumerate(self._codes))
        if as_dict:
            return {f.name: v for f, v in zip(self.fields, values)}
        return values

    def records(self, index=None, start=1, as_dict=False):
        """Iterates the records of an order from position start on."""
        position = start
        while position <= len(self):
            yield self.get(position, index, as_dict)
            position += 1

    def find(self, index, key):
        """The position (1..len + 1) of the first record of the index's
        order whose key is not less than key (len + 1: every key is
        smaller). key is a dict by field name, a sequence of key values in
        key order, or a single value for a one-field key."""
        number, (pointers, _keep) = self._key_buffers(index, key)
        position = ctypes.c_int32(0)
        if not _lib.VEKFind(self._table(), number, pointers, ctypes.byref(position)):
            raise _refused()
        return position.value

    def add(self, record, index=None):
        """Adds a record (a sequence in field order or a dict by name)."""
        pointers, _keep = self._buffers(record)
        if not _lib.VEKAdd(self._table(), self.index_number(index), pointers):
            raise _refused()

    def put(self, position, record, index=None):
        """Replaces the record at position of an order."""
        pointers, _keep = self._buffers(record)
        if not _lib.VEKPut(self._table(), self.index_number(index), position, pointers):
            raise _refused()

    def delete(self, position, index=None):
        """Removes the record at position of an order."""
        if not _lib.VEKDel(self._table(), self.index_number(index), position):
            raise _refused()

    @contextlib.contextmanager
    def batch(self):
        """The adds, puts and deletes inside the with block form one change:
        committed when the block ends, rolled back when it raises."""
        table = self._table()
        if not _lib.VEKBeginBatch(table):
            raise _refused()
        try:
            yield self
        except BaseException:
            if self._handle:
                _lib.VEKEndBatch(table, 0)
            raise
        if not _lib.VEKEndBatch(table, 1):
            raise _refused()


class View:
    """The records of a table that satisfy conditions, in the order of one
    of its orders, with positions 1..len(view) of their own (Table.view).
    It stays exact while the table changes through its Table; close it
    with close() or by leaving a with block. Positions given to get, put
    and delete are the view's."""

    def __init__(self, table, number, index):
        self._owner = table
        self._number = number
        self._index = index  # the order of the view: 0 or an index number

    def close(self):
        if self._number and not self._owner.closed:
            _lib.VEKCloseView(self._owner._table(), self._number)  # pylint: disable=protected-access
        self._number = 0

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def closed(self):
        return not self._number or self._owner.closed

    def _view(self):
        if not self._number:
            raise Error("the view is closed")
        return self._number

    def __len__(self):
        count = _lib.VEKViewCount(self._owner._table(), self._view())  # pylint: disable=protected-access
        if count < 0:
            raise _refused()
        return count

    def get(self, position, as_dict=False):
        return self._owner.get(position, self._view(), as_dict)

    def records(self, start=1, as_dict=False):
        """Iterates the view's records from position start on."""
        position = start
        while position <= len(self):
            yield self.get(position, as_dict)
            position += 1

    def find(self, key):
        """The position (1..len + 1) of the view's first record whose key in
        the view's index is not less than key (as Table.find takes it)."""
        if not 1 <= self._index <= len(self._owner.indexes):
            raise ValueError("find needs a view in the order of an index")
        pointers, _keep = self._owner._key_values(self._index, key)  # pylint: disable=protected-access
        position = ctypes.c_int32(0)
        if not _lib.VEKFind(self._owner._table(), self._view(), pointers,  # pylint: disable=protected-access
                            ctypes.byref(position)):
            raise _refused()
        return position.value

    def put(self, position, record):
        self._owner.put(position, record, self._view())

    def delete(self, position):
        self._owner.delete(position, self._view())
