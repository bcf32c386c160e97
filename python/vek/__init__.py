"""The VEK table engine (libvek.so.1) for Python.

Tables, fields and indexes go by name; a record is a tuple of Python
values in field order, or a dict by field name.

    import vek
    vek.create("people.vek", [("name", "string"), ("age", "byte")],
               [("by_name", ["name"])])
    with vek.open("people.vek") as table:
        with table.batch():
            table.add(("Ada", 36))
            table.add({"name": "Alan", "age": 41})
        for record in table.records("by_name"):
            print(record)
        print(len(table), table[0], table[-1])  # ('Ada', 36) ('Alan', 41)
        position = table.find("by_name", {"name": "Alan"})
        with table.view([("age", ">=", 40)], "by_name") as view:
            print(len(view), list(view))
        if table.refresh():  # another program changed the table
            print(len(table))

Functions: vek.open(path) opens a table (a Table); create(path, fields,
indexes) makes a table file, alter(path, fields, indexes, sources)
changes one. vek.open stays out of __all__, so that ``from vek import *``
leaves the built-in open alone. Paths are str, bytes or os.PathLike; a
NUL in a path raises ValueError, as open() does.

Records and positions

- table.get(position, index) and every method that takes a position count
  from 1, in an order: None (the order of adding), an index's name, or
  its number (1..); a view has positions 1..len(view) of its own.
- As a sequence a table is its records in the order of adding, a view its
  own: len(), iteration, and indexes from 0 as Python's sequences count
  (table[0] is table.get(1), table[-1] the last record, table[a:b] a
  list of records). records(index, start) iterates any order.
- Positions and index numbers are integers (any, numpy's included:
  operator.index); one outside the engine's 32 bits raises OutOfRange (an
  OverflowError), one outside the records PositionError (an IndexError).

Values, by field type

- string: str when the stored bytes are UTF-8, bytes when they are not;
  either is accepted (a str is stored as UTF-8).
- char: a str of one character with a code of 0..255 (the byte is the
  code, as the program shows it; "\\x00" is the zero character).
- short, long, int64, byte, word, longword, uint64: int, or any integer
  (numpy's too), in the type's range; not a bool.
- single, double: float, or any real number (numpy's floats too); a
  single keeps the nearest binary32 value. An integer is taken only when
  the type holds it exactly (16777217 is no single: ValueError), as the
  engine's own conversions take integers. Not a number round trips.
- boolean: bool (numpy's too); not an int. Any stored byte other than 0
  reads as True.

A value of the wrong Python type raises TypeError, an integer or float
outside its type's range OutOfRange (an OverflowError, and a ValueError as
before), another bad value ValueError: none of them reaches the engine.

Changes during an iteration

Changing the table (add, put, delete, a batch, a refresh that moved it)
while an iteration over it or one of its views is under way makes the
iteration raise RuntimeError at its next step, as a dict's does: it never
skips or repeats records silently. Collect first (list(table)) to change
what you read; closing the table ends the iteration with an Error.

Threads

Every Table (and its views) may be shared between threads: each call
holds the table's lock (table.lock, reentrant) while it runs, so the
engine's calls on one table never overlap, and a read of several engine
calls (a page of records, an iteration's step, to_pandas) reads one
state. A batch holds the lock until it ends: other threads' calls wait,
so its changes are all its own thread's. Hold ``with table.lock:`` around
several calls that no other thread may come between. Different tables
are independent: their calls run in parallel (ctypes lets go of the
interpreter's lock during each engine call).
Another thread's change during an iteration raises RuntimeError as above.
A progress function must not use the table it reports on. A second
vek.open of a file that the process has open is refused (Busy): threads
share the one Table.

Errors

Every refusal of the engine raises Error, whose reason is the engine's
sentence (str(error) too); its kinds are also Python's own exceptions:
NotFound (FileNotFoundError: the file or its folder does not exist),
NoPermission (PermissionError: no permission, or a table that could only
be opened for reading), PositionError (IndexError), Busy (the table is
open here or needed alone by another program, or another program's
change did not end in time), Changed (another program changed the table
since its snapshot: refresh and find the record again) and Damaged.
``except vek.Error`` catches them all.

pandas

table.to_pandas(index) and view.to_pandas() give a DataFrame, a column per
field: int16, int32, int64, uint8, uint16, uint32, uint64 for the integer
types, float32 (single), float64 (double), bool (boolean), and objects
(str, or bytes) for strings and chars; its index counts from 0 as
table[i] does. table.from_pandas(frame) adds a frame's rows, all or none,
a column per field by name (numpy's values are taken, as above). A table
holds no missing values: in a single or double field None, NaN and
pandas.NA store not a number (which to_pandas gives back as NaN); in any
other field a missing value (None, NaN, NA, NaT) raises ValueError naming
its row, and nothing is added. pandas is imported only when these are
used; it is no dependency of this module.

The library is loaded from the file that the environment variable
VEK_LIBRARY names, else as libvek.so.1 through the system's dynamic
loader (Debian's libvek1, or a library that ldconfig or LD_LIBRARY_PATH
makes known). ``pip install`` of the module's folder installs it into a
virtual environment; Debian's python3-vek into the system's Python.
"""

from ._errors import Busy, Changed, Damaged, Error, NoPermission, NotFound, OutOfRange, PositionError
from ._schema import Field, Index
from ._files import alter, create, open  # noqa: F401  # pylint: disable=redefined-builtin
from ._table import Table
from ._values import TYPES
from ._view import OPERATORS, View

__version__ = "1.2"

__all__ = ["Error", "NotFound", "NoPermission", "PositionError", "Busy", "Changed", "Damaged", "OutOfRange",
           "Field", "Index", "Table", "View", "create", "alter", "TYPES", "OPERATORS"]
