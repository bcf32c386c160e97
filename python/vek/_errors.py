"""The exceptions of the module: Error for whatever the engine refused, its
kinds that are also Python's own exceptions, and OutOfRange for a number
that does not fit where it goes."""

from __future__ import annotations


class Error(Exception):
    """A call the engine refused or that failed; ``reason`` is its sentence
    (also the exception's text). The kinds below are subclasses, so that
    ``except vek.Error`` catches every one of them."""

    def __init__(self, reason: str) -> None:
        super().__init__(reason)
        self.reason = reason


class NotFound(Error, FileNotFoundError):
    """The table file (or a folder of its path) does not exist."""


class NoPermission(Error, PermissionError):
    """No permission to read or write the file, or a change to a table that
    could only be opened for reading."""


class PositionError(Error, IndexError):
    """A position outside the records of the order (1..len) or of the view."""


class Busy(Error):
    """The table is open in this process already, or another program has it
    (or needs it alone); or another program's change did not end in time.
    Trying again later may succeed."""


class Changed(Error):
    """Another program changed the table since this one's snapshot: call
    refresh(), find the record again and try again (an open view must be
    opened again)."""


class Damaged(Error):
    """The engine found the file damaged (check() says where)."""


class OutOfRange(OverflowError, ValueError):
    """A number outside the range of where it goes: a field's type, or the
    engine's 32-bit positions and index numbers. Raised before the engine
    is called; also a ValueError, as out-of-range values always were."""


for _kind in (Error, NotFound, NoPermission, PositionError, Busy, Changed, Damaged, OutOfRange):
    _kind.__module__ = "vek"

# The kinds that only the engine's sentence can tell, by the words its
# contract gives them; where the module can tell a kind from the facts (a
# missing file, a position outside the order, a table open for reading
# only), its caller names the kind.
_KINDS_BY_WORDS = (
    ("being changed by another program", Busy),  # before the words of Changed, which it holds
    ("changed by another program", Changed),
    ("is damaged", Damaged),
    ("no permission", NoPermission),
    ("does not exist", NotFound),
    ("open in this program", Busy),
    ("open in another program", Busy),
)


def refusal(reason: str, kind: type[Error] | None = None) -> Error:
    """The exception of a refusal with this reason: of the kind given, else
    of the kind its words tell, else an Error."""
    if kind is None:
        kind = next((k for words, k in _KINDS_BY_WORDS if words in reason), Error)
    return kind(reason)
