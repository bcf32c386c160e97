"""The engine library libvek.so.1 through ctypes: the memory formats of
<vek/VekTypes.h> and the signatures of the operations of <vek/uVek.h>."""

from __future__ import annotations

import ctypes
import os
from typing import Callable

NAME_SIZE = 256  # VEK_NAME_SIZE: at most 255 bytes and a NUL
SLOTS = 256  # VEK_SLOTS: the slots of a definition block
FIRST_VIEW = 256  # VEK_FIRST_VIEW: view numbers start here, index numbers end below
INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1
SONAME = "libvek.so.1"


class FieldDefRec(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Name", ctypes.c_char * NAME_SIZE), ("Kind", ctypes.c_uint8)]


class FieldDefBlock(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Count", ctypes.c_uint8), ("Fields", FieldDefRec * SLOTS)]


class IndexDefRec(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Name", ctypes.c_char * NAME_SIZE), ("Keys", ctypes.c_uint8 * 256)]


class IndexDefBlock(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Count", ctypes.c_uint8), ("Indexes", IndexDefRec * SLOTS)]


class TableRec(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("FieldDefs", ctypes.POINTER(FieldDefBlock)),
                ("IndexDefs", ctypes.POINTER(IndexDefBlock)),
                ("RecordCount", ctypes.c_int32),
                ("ReadBuffers", ctypes.POINTER(ctypes.c_void_p))]


class ViewCondition(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Field", ctypes.c_int32), ("Op", ctypes.c_uint8), ("Reserved", ctypes.c_uint8 * 3),
                ("Value", ctypes.c_void_p)]


assert ctypes.sizeof(FieldDefBlock) == 1 + 256 * 257
assert ctypes.sizeof(IndexDefBlock) == 1 + 256 * 512
assert ctypes.sizeof(ViewCondition) == 16
assert ctypes.sizeof(TableRec) == 28

PROGRESS = ctypes.CFUNCTYPE(ctypes.c_uint8, ctypes.c_void_p, ctypes.c_int64, ctypes.c_int64)


class ProgressCallback:
    """A progress function as the engine calls it back: returning False
    cancels; an exception it raises cancels too, and is raised again once
    the engine's call has returned (raise_kept)."""

    def __init__(self, progress: Callable[[int, int], object] | None) -> None:
        self._progress = progress
        self._error: BaseException | None = None
        self.function = PROGRESS(self._call) if progress else PROGRESS()  # type: ignore[call-overload]

    def _call(self, _context: object, done: int, total: int) -> int:
        try:
            return 0 if self._progress(done, total) is False else 1  # type: ignore[misc]
        except BaseException as error:  # pylint: disable=broad-except
            self._error = error
            return 0

    def raise_kept(self) -> None:
        if self._error is not None:
            error, self._error = self._error, None
            raise error


def _signatures(library: ctypes.CDLL) -> ctypes.CDLL:
    table_p = ctypes.POINTER(TableRec)
    values = ctypes.POINTER(ctypes.c_void_p)
    u8, i32 = ctypes.c_uint8, ctypes.c_int32
    signatures = {
        "VEKCreate": (u8, [ctypes.c_char_p, ctypes.POINTER(FieldDefBlock), ctypes.POINTER(IndexDefBlock)]),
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
        "VEKAlter": (u8, [ctypes.c_char_p, ctypes.POINTER(FieldDefBlock), ctypes.POINTER(IndexDefBlock),
                          ctypes.POINTER(i32), PROGRESS, ctypes.c_void_p]),
        "VEKOpenView": (i32, [table_p, i32, ctypes.POINTER(ViewCondition), i32, PROGRESS, ctypes.c_void_p]),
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


def load() -> ctypes.CDLL:
    """The engine library: the file that VEK_LIBRARY names, else libvek.so.1
    as the system's dynamic loader finds it (the libvek1 package's, or one
    in LD_LIBRARY_PATH or in a folder that ldconfig knows). The soname is
    asked for rather than ctypes.util.find_library("vek"), which on Linux
    gives back a soname for the loader to find all the same, and could give
    one of another major version."""
    named = os.environ.get("VEK_LIBRARY")
    try:
        return _signatures(ctypes.CDLL(named or SONAME))
    except (OSError, AttributeError) as error:
        where = ("the file that VEK_LIBRARY names, %s" % named) if named else \
            ("%s (Debian's package libvek1; after installing it under another prefix, run ldconfig, "
             "or name the file in the environment variable VEK_LIBRARY)" % SONAME)
        raise ImportError("the module vek needs the engine library %s: %s" % (where, error)) from None


lib = load()


def last_reason() -> str:
    """The reason of this thread's last failed engine call, read right after
    it (VEKLastError keeps one per thread)."""
    return (lib.VEKLastError() or b"").decode("utf-8", "replace")
