"""Python values to the engine's value buffers and back, by field type; the
integers and paths handed to the engine."""

from __future__ import annotations

import ctypes
import operator
import os
import struct
from typing import Any, Callable, Sequence

from ._errors import OutOfRange
from ._library import INT32_MAX, INT32_MIN

# Type names in the order of their codes (1..12), as vektool names them.
TYPES = ("string", "char", "short", "long", "int64", "byte", "word",
         "longword", "uint64", "single", "double", "boolean")
STRING, CHAR, SINGLE, DOUBLE, BOOLEAN = 1, 2, 10, 11, 12

# struct formats and ranges of the integer types, by code.
_INTEGERS = {
    3: ("<h", -(1 << 15), (1 << 15) - 1),
    4: ("<i", -(1 << 31), (1 << 31) - 1),
    5: ("<q", -(1 << 63), (1 << 63) - 1),
    6: ("<B", 0, (1 << 8) - 1),
    7: ("<H", 0, (1 << 16) - 1),
    8: ("<I", 0, (1 << 32) - 1),
    9: ("<Q", 0, (1 << 64) - 1),
}
_FLOATS = {SINGLE: struct.Struct("<f"), DOUBLE: struct.Struct("<d")}
_LENGTH = struct.Struct("<i")

Encoder = Callable[[Any], bytes]
Decoder = Callable[[int], Any]


def type_code(type_name: str | int) -> int:
    """The code (1..12) of a type name, or of a code given as a number."""
    if isinstance(type_name, int) and not isinstance(type_name, bool) and 1 <= type_name <= len(TYPES):
        return type_name
    try:
        return TYPES.index(type_name) + 1
    except ValueError:
        raise ValueError("unknown field type %r (one of %s)" % (type_name, ", ".join(TYPES))) from None


def _is_bool(value: Any) -> bool:
    """A bool, or numpy's bool (which is no int), told without numpy."""
    kind = type(value)
    return isinstance(value, bool) or (kind.__module__ == "numpy" and kind.__name__ in ("bool_", "bool"))


def _as_int(value: Any, what: str) -> int:
    """value as an int, for any integer-like (operator.index: numpy's ints
    too, bools as 0 and 1)."""
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError("%s must be an integer, not %s" % (what, type(value).__name__)) from None


def integer(value: Any, low: int, high: int, what: str) -> int:
    """An integer-like as an int; OutOfRange outside low..high."""
    number = _as_int(value, what)
    if not low <= number <= high:
        raise OutOfRange("%s %d is outside %d..%d" % (what, number, low, high))
    return number


def int32(value: Any, what: str) -> int:
    """An int that the engine takes as an int32_t (a position, an index or
    view number), never wrapped: OutOfRange beyond it."""
    number = _as_int(value, what)
    if number > INT32_MAX:
        raise OutOfRange("%s %d is beyond the engine's 32 bits (at most %d)" % (what, number, INT32_MAX))
    if number < INT32_MIN:
        raise OutOfRange("%s %d is beyond the engine's 32 bits (at least %d)" % (what, number, INT32_MIN))
    return number


def path_bytes(path: Any) -> bytes:
    """A path as the engine takes it: str, bytes or os.PathLike
    (os.fsencode); ValueError for a NUL in it, as open() gives."""
    data = os.fsencode(path)
    if b"\0" in data:
        raise ValueError("embedded null byte")
    return data


def _string_encoder(field: str) -> Encoder:
    def encode(value: Any) -> bytes:
        if isinstance(value, str):
            data = value.encode("utf-8", "surrogateescape")
        elif isinstance(value, (bytes, bytearray, memoryview)):
            data = bytes(value)
        else:
            raise TypeError("field %s takes str or bytes, not %s" % (field, type(value).__name__))
        if len(data) > INT32_MAX:
            raise ValueError("field %s: the string is longer than 2 GiB" % field)
        return _LENGTH.pack(len(data)) + data
    return encode


def _char_encoder(field: str) -> Encoder:
    def encode(value: Any) -> bytes:
        if not isinstance(value, str) or len(value) != 1:
            raise TypeError("field %s takes a str of one character" % field)
        if ord(value) > 255:
            raise ValueError("field %s: %r has a code above 255" % (field, value))
        return bytes((ord(value),))
    return encode


def _boolean_encoder(field: str) -> Encoder:
    def encode(value: Any) -> bytes:
        if not _is_bool(value):
            raise TypeError("field %s takes a bool, not %s" % (field, type(value).__name__))
        return b"\1" if value else b"\0"
    return encode


def _float_encoder(code: int, field: str) -> Encoder:
    form = _FLOATS[code]
    type_name = TYPES[code - 1]

    def encode(value: Any) -> bytes:
        if _is_bool(value) or isinstance(value, (str, bytes)):
            raise TypeError("field %s takes a float, not %s" % (field, type(value).__name__))
        exact = None
        if not isinstance(value, float) and hasattr(type(value), "__index__"):
            exact = operator.index(value)  # an integer: kept only when exact
        try:
            number = float(value if exact is None else exact)
            data = form.pack(number)
        except OverflowError:
            raise OutOfRange("field %s: %r is outside the range of %s" % (field, value, type_name)) from None
        except TypeError:
            raise TypeError("field %s takes a float, not %s" % (field, type(value).__name__)) from None
        if exact is not None and form.unpack(data)[0] != exact:
            raise ValueError("field %s: %d is not exactly a %s" % (field, exact, type_name))
        return data
    return encode


def _integer_encoder(code: int, field: str) -> Encoder:
    form, low, high = _INTEGERS[code]
    packer = struct.Struct(form)
    type_name = TYPES[code - 1]

    def encode(value: Any) -> bytes:
        if _is_bool(value) or not hasattr(type(value), "__index__"):
            raise TypeError("field %s takes an int, not %s" % (field, type(value).__name__))
        number = operator.index(value)
        if not low <= number <= high:
            raise OutOfRange("field %s: %d is outside %s's range %d..%d" % (field, number, type_name, low, high))
        return packer.pack(number)
    return encode


def encoder(code: int, field: str) -> Encoder:
    """The function that turns a value for the field named field, of type
    code, into the engine's value buffer."""
    if code == STRING:
        return _string_encoder(field)
    if code == CHAR:
        return _char_encoder(field)
    if code == BOOLEAN:
        return _boolean_encoder(field)
    if code in _FLOATS:
        return _float_encoder(code, field)
    return _integer_encoder(code, field)


def _decode_string(address: int) -> str | bytes:
    length = ctypes.c_int32.from_address(address).value
    data = ctypes.string_at(address + 4, length)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data


def _fixed_decoder(form: struct.Struct) -> Decoder:
    size, unpack = form.size, form.unpack
    return lambda address: unpack(ctypes.string_at(address, size))[0]


def decoder(code: int) -> Decoder:
    """The function that reads a value of type code from the address of the
    engine's value buffer."""
    if code == STRING:
        return _decode_string
    if code == CHAR:
        return lambda address: chr(ctypes.string_at(address, 1)[0])
    if code == BOOLEAN:
        return lambda address: ctypes.string_at(address, 1)[0] != 0
    if code in _FLOATS:
        return _fixed_decoder(_FLOATS[code])
    return _fixed_decoder(struct.Struct(_INTEGERS[code][0]))


def zero(code: int) -> Any:
    """The value a new field holds: zero, the empty string, the zero
    character or False."""
    return {STRING: "", CHAR: "\0", SINGLE: 0.0, DOUBLE: 0.0, BOOLEAN: False}.get(code, 0)


def is_float(code: int) -> bool:
    return code in _FLOATS


def value_pointers(encoded: Sequence[bytes]) -> tuple[Any, Any]:
    """The engine's array of value pointers over one buffer that holds the
    encoded values, each at an offset that is a multiple of 8; both must
    live until the call returns."""
    padded = [data + bytes(-len(data) % 8) for data in encoded]
    block = ctypes.create_string_buffer(b"".join(padded) or b"\0")
    base = ctypes.addressof(block)
    addresses = []
    for data in padded:
        addresses.append(base)
        base += len(data)
    return (ctypes.c_void_p * max(1, len(addresses)))(*addresses), block
