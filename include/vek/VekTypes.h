/*
 * Memory formats shared by the program and the table engine.
 *
 * Plain C so that the engine's C interface (uVek.h) can be used from C.
 * Every layout is packed and little-endian; sizes and offsets are checked
 * at compile time below.
 */
#ifndef VEK_TYPES_H
#define VEK_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Field type code, one byte. The code is the position in the type list of
 * the dialogs plus one. */
typedef uint8_t TFieldKind;
enum {
  fkString = 1,   /* int32 length N, then N bytes, no terminator */
  fkChar = 2,     /* 1 byte */
  fkShort = 3,    /* int16 */
  fkLong = 4,     /* int32 */
  fkInt64 = 5,    /* int64 */
  fkByte = 6,     /* uint8 */
  fkWord = 7,     /* uint16 */
  fkLongWord = 8, /* uint32 */
  fkUInt64 = 9,   /* uint64 */
  fkSingle = 10,  /* IEEE 754 binary32 */
  fkDouble = 11,  /* IEEE 754 binary64 */
  fkBoolean = 12  /* 1 byte, 0 false, anything else true */
};
#define VEK_FIELD_KIND_COUNT 12

/* The C type of each kind's value, as a value buffer holds it. A string's
 * buffer is its length N as a vek_string_length_t, then the N bytes, no
 * terminator. fkLong is 32 bits, while a C long is 64 bits here: a long
 * passed for an fkLong value gives its low 32 bits (705032704 for
 * 5000000000) without a warning; declare such values vek_long_t. */
typedef int32_t vek_string_length_t; /* fkString: the length before the bytes */
typedef char vek_char_t;             /* fkChar: one byte */
typedef int16_t vek_short_t;         /* fkShort */
typedef int32_t vek_long_t;          /* fkLong */
typedef int64_t vek_int64_t;         /* fkInt64 */
typedef uint8_t vek_byte_t;          /* fkByte */
typedef uint16_t vek_word_t;         /* fkWord */
typedef uint32_t vek_longword_t;     /* fkLongWord */
typedef uint64_t vek_uint64_t;       /* fkUInt64 */
typedef float vek_single_t;          /* fkSingle: IEEE 754 binary32 */
typedef double vek_double_t;         /* fkDouble: IEEE 754 binary64 */
typedef uint8_t vek_boolean_t;       /* fkBoolean: 0 false, anything else true */

#define VEK_NAME_SIZE 256 /* a name slot: at most 255 bytes and a NUL */
#define VEK_KEYS_SIZE 256 /* a key list: at most 255 field numbers and a 0 */
#define VEK_MAX_FIELDS 255
#define VEK_MAX_INDEXES 255
#define VEK_SLOTS 256

#pragma pack(push, 1)

/* One field definition, 257 bytes. */
typedef struct TFieldDefRec {
  char Name[VEK_NAME_SIZE]; /* NUL-terminated */
  TFieldKind Kind;          /* 1..12 */
} TFieldDefRec;

/* All field definitions of a table; only the first Count slots mean anything. */
typedef struct TFieldDefBlock {
  uint8_t Count;
  TFieldDefRec Fields[VEK_SLOTS];
} TFieldDefBlock;

/* One index definition, 512 bytes. */
typedef struct TIndexDefRec {
  char Name[VEK_NAME_SIZE];    /* NUL-terminated */
  uint8_t Keys[VEK_KEYS_SIZE]; /* 1-based field numbers in key order, then 0 */
} TIndexDefRec;

/* All index definitions of a table; only the first Count slots mean anything. */
typedef struct TIndexDefBlock {
  uint8_t Count;
  TIndexDefRec Indexes[VEK_SLOTS];
} TIndexDefBlock;

/* The record of an open table. Owned by the engine from VEKOpen until
 * VEKClose; the program only reads it. */
typedef struct TTableRec {
  TFieldDefBlock* FieldDefs;
  TIndexDefBlock* IndexDefs;
  int32_t RecordCount;
  void** ReadBuffers; /* FieldDefs->Count value buffers, filled by VEKGet */
} TTableRec;

/* The operator of a view's condition, one byte. Comparisons apply to every
 * type and compare as the orders sort (numbers by value, -0.0 equal to
 * +0.0, NaN after every number and equal to itself; strings bytewise, a
 * prefix first; booleans false before true). Contains and starts with
 * apply to strings and chars and compare bytes; a char's value is its one
 * byte, so for a char both mean equal. Is empty applies to strings (length
 * 0) and chars (the zero character) and reads no value.
 * vektool's --where conditions and the Python module's views spell each
 * operator the same ways, given after its code below (words in any case). */
typedef uint8_t TViewOp;
enum {
  voEqual = 1,          /* = */
  voNotEqual = 2,       /* != */
  voLess = 3,           /* < */
  voLessOrEqual = 4,    /* <= */
  voGreater = 5,        /* > */
  voGreaterOrEqual = 6, /* >= */
  voContains = 7,       /* ~ or contains */
  voStartsWith = 8,     /* ^ or starts with */
  voIsEmpty = 9         /* empty or is empty */
};
#define VEK_VIEW_OP_COUNT 9

/* One condition of a view, 16 bytes: field Field (1-based) Op Value, where
 * Value is a value buffer in the field's memory format (null for
 * voIsEmpty). */
typedef struct TViewCondition {
  int32_t Field;
  TViewOp Op;
  uint8_t Reserved[3]; /* 0 */
  const void* Value;
} TViewCondition;

/* View numbers start here, above every index number, so that one number
 * names either an order or a view. */
#define VEK_FIRST_VIEW 256

#pragma pack(pop)

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#define VEK_STATIC_ASSERT static_assert
#else
#define VEK_STATIC_ASSERT _Static_assert
#endif
#include <float.h>
#include <stddef.h>

VEK_STATIC_ASSERT(sizeof(TFieldKind) == 1, "TFieldKind is one byte");
VEK_STATIC_ASSERT(sizeof(vek_string_length_t) == 4, "a string's length is 4 bytes");
VEK_STATIC_ASSERT(sizeof(vek_char_t) == 1, "fkChar is 1 byte");
VEK_STATIC_ASSERT(sizeof(vek_short_t) == 2, "fkShort is 2 bytes");
VEK_STATIC_ASSERT(sizeof(vek_long_t) == 4, "fkLong is 4 bytes");
VEK_STATIC_ASSERT(sizeof(vek_int64_t) == 8, "fkInt64 is 8 bytes");
VEK_STATIC_ASSERT(sizeof(vek_byte_t) == 1, "fkByte is 1 byte");
VEK_STATIC_ASSERT(sizeof(vek_word_t) == 2, "fkWord is 2 bytes");
VEK_STATIC_ASSERT(sizeof(vek_longword_t) == 4, "fkLongWord is 4 bytes");
VEK_STATIC_ASSERT(sizeof(vek_uint64_t) == 8, "fkUInt64 is 8 bytes");
VEK_STATIC_ASSERT(sizeof(vek_single_t) == 4 && FLT_RADIX == 2 && FLT_MANT_DIG == 24, "fkSingle is binary32");
VEK_STATIC_ASSERT(sizeof(vek_double_t) == 8 && DBL_MANT_DIG == 53, "fkDouble is binary64");
VEK_STATIC_ASSERT(sizeof(vek_boolean_t) == 1, "fkBoolean is 1 byte");
VEK_STATIC_ASSERT(sizeof(TFieldDefRec) == 257, "TFieldDefRec size");
VEK_STATIC_ASSERT(offsetof(TFieldDefRec, Name) == 0, "TFieldDefRec.Name");
VEK_STATIC_ASSERT(offsetof(TFieldDefRec, Kind) == 256, "TFieldDefRec.Kind");
VEK_STATIC_ASSERT(sizeof(TFieldDefBlock) == 1 + 256 * 257, "TFieldDefBlock size");
VEK_STATIC_ASSERT(offsetof(TFieldDefBlock, Count) == 0, "TFieldDefBlock.Count");
VEK_STATIC_ASSERT(offsetof(TFieldDefBlock, Fields) == 1, "TFieldDefBlock.Fields");
VEK_STATIC_ASSERT(sizeof(TIndexDefRec) == 512, "TIndexDefRec size");
VEK_STATIC_ASSERT(offsetof(TIndexDefRec, Name) == 0, "TIndexDefRec.Name");
VEK_STATIC_ASSERT(offsetof(TIndexDefRec, Keys) == 256, "TIndexDefRec.Keys");
VEK_STATIC_ASSERT(sizeof(TIndexDefBlock) == 1 + 256 * 512, "TIndexDefBlock size");
VEK_STATIC_ASSERT(offsetof(TIndexDefBlock, Count) == 0, "TIndexDefBlock.Count");
VEK_STATIC_ASSERT(offsetof(TIndexDefBlock, Indexes) == 1, "TIndexDefBlock.Indexes");
VEK_STATIC_ASSERT(sizeof(void*) == 8, "the layouts assume 64-bit pointers");
VEK_STATIC_ASSERT(offsetof(TTableRec, FieldDefs) == 0, "TTableRec.FieldDefs");
VEK_STATIC_ASSERT(offsetof(TTableRec, IndexDefs) == 8, "TTableRec.IndexDefs");
VEK_STATIC_ASSERT(offsetof(TTableRec, RecordCount) == 16, "TTableRec.RecordCount");
VEK_STATIC_ASSERT(offsetof(TTableRec, ReadBuffers) == 20, "TTableRec.ReadBuffers");
VEK_STATIC_ASSERT(sizeof(TTableRec) == 28, "TTableRec size");
VEK_STATIC_ASSERT(sizeof(TViewOp) == 1, "TViewOp is one byte");
VEK_STATIC_ASSERT(offsetof(TViewCondition, Field) == 0, "TViewCondition.Field");
VEK_STATIC_ASSERT(offsetof(TViewCondition, Op) == 4, "TViewCondition.Op");
VEK_STATIC_ASSERT(offsetof(TViewCondition, Value) == 8, "TViewCondition.Value");
VEK_STATIC_ASSERT(sizeof(TViewCondition) == 16, "TViewCondition size");

#endif /* VEK_TYPES_H */
