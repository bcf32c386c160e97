/* The engine's interface used from plain C: create, open, add, read in two
 * orders, delete, put, batches, the check, finding a key and close, and the
 * reason of a failed call. Prints what
 * went wrong and exits nonzero. */
#define _POSIX_C_SOURCE 200809L /* mkdtemp under strict C11 */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "uVek.h"

/* Counts failed checks over the whole run; main turns a nonzero count into exit status 1. */
static int failures = 0;

/* A failed check is printed and counted but does not stop the run, so later checks still report.
   That is why main tests table for NULL again after checking it. The do/while makes the macro one
   statement. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    if (!(condition)) {                                                       \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                             \
    }                                                                         \
  } while (0)

/* A string value buffer: length word, then the bytes. */
static void* string_value(const char* text) {
  /* The length leaves out the terminating zero, which is not copied either: "fig" gives a buffer
     of 4 + 3 = 7 bytes. The caller frees it. */
  const int32_t length = (int32_t)strlen(text);
  char* buffer = malloc(4 + (size_t)length);
  if (buffer == NULL) abort();
  memcpy(buffer, &length, 4);
  memcpy(buffer + 4, text, (size_t)length);
  return buffer;
}

/* Passes one buffer per field, in field order. Both live only for the call: the string is freed
   right after it and the number is this function's own parameter. */
static int add(TTableRec* table, const char* name, int32_t number) {
  void* values[2];
  uint8_t result;
  values[0] = string_value(name);
  values[1] = &number;
  result = VEKAdd(table, 0, values);
  free(values[0]);
  return result != 0;
}

/* Reads the record at position of index; 1 when it has this name and number. */
static int read_is(TTableRec* table, int32_t index, int32_t position, const char* name, int32_t number) {
  int32_t length, value;
  if (!VEKGet(table, index, position, table->ReadBuffers, 0)) return 0;
  memcpy(&length, table->ReadBuffers[0], 4);
  memcpy(&value, table->ReadBuffers[1], 4);
  /* Comparing the lengths first keeps memcmp within both strings. */
  return length == (int32_t)strlen(name) &&
         memcmp((const char*)table->ReadBuffers[0] + 4, name, (size_t)length) == 0 && value == number;
}

int main(void) {
  static TFieldDefBlock fields; /* large: static, zero-filled */
  static TIndexDefBlock indexes;
  char folder[] = "/tmp/vek-c-XXXXXX";
  char path[64];
  char missing[64];
  TTableRec* table;

  /* mkdtemp writes the unique name over the X's, so folder has to be a writable array. Exit status
     2 tells a failed setup from failed checks. */
  if (mkdtemp(folder) == NULL) {
    perror("mkdtemp");
    return 2;
  }
  snprintf(path, sizeof path, "%s/c.vek", folder);
  snprintf(missing, sizeof missing, "%s/none.vek does not exist", folder);

  fields.Count = 2;
  strcpy(fields.Fields[0].Name, "name");
  fields.Fields[0].Kind = fkString;
  strcpy(fields.Fields[1].Name, "number");
  fields.Fields[1].Kind = fkLong;
  indexes.Count = 1;
  strcpy(indexes.Indexes[0].Name, "by_name");
  /* Fields are numbered from 1 here, so key 1 is "name"; the remaining keys stay zero from the
     static block. */
  indexes.Indexes[0].Keys[0] = 1;

  CHECK(strcmp(VEKLastError(), "") == 0); /* no call has failed yet */
  CHECK(VEKCreate(path, &fields, &indexes) != 0);
  table = VEKOpen(path);
  CHECK(table != NULL);
  if (table != NULL) {
    CHECK(table->FieldDefs->Count == 2 && table->IndexDefs->Count == 1);
    CHECK(strcmp(table->FieldDefs->Fields[1].Name, "number") == 0);
    CHECK(table->RecordCount == 0);
    CHECK(add(table, "pear", 1));
    CHECK(add(table, "apple", 2));
    CHECK(add(table, "fig", 3));
    CHECK(table->RecordCount == 3);
    /* Positions start at 1. Index 0 gives the order of adding (pear, apple, fig), index 1 the
       order by name (apple, fig, pear), so pear is first in one and third in the other. */
    CHECK(read_is(table, 0, 1, "pear", 1));
    CHECK(read_is(table, 1, 1, "apple", 2));
    CHECK(read_is(table, 1, 3, "pear", 1));
    CHECK(VEKGet(table, 0, 4, table->ReadBuffers, 0) == 0);
    CHECK(strcmp(VEKLastError(), "position 4 is outside 1..3") == 0);
    CHECK(VEKDel(table, 1, 2) != 0); /* fig */
    CHECK(table->RecordCount == 2);
    /* Shows that the delete took its position from index 1: position 2 of index 0 was apple, and
       removing that would have left fig here. */
    CHECK(read_is(table, 0, 2, "apple", 2));
    CHECK(strcmp(VEKLastError(), "position 4 is outside 1..3") == 0); /* kept through successes */
    CHECK(VEKBeginBatch(table) != 0);
    CHECK(add(table, "kiwi", 4));
    /* The count includes the batch's add before it is committed, and falls back to 2 on rollback. */
    CHECK(table->RecordCount == 3);
    CHECK(VEKEndBatch(table, 0) != 0); /* rolled back */
    CHECK(table->RecordCount == 2);
    CHECK(VEKBeginBatch(table) != 0);
    /* A refused second begin leaves the first batch under way, so the add and commit below still
       succeed. */
    CHECK(VEKBeginBatch(table) == 0);
    CHECK(strcmp(VEKLastError(), "a batch is under way already") == 0);
    CHECK(add(table, "kiwi", 4));
    CHECK(VEKEndBatch(table, 1) != 0); /* committed */
    CHECK(VEKEndBatch(table, 1) == 0);
    CHECK(strcmp(VEKLastError(), "no batch is under way") == 0);
    CHECK(VEKCheck(table) != 0);
    VEKClose(table);
  }
  VEKClose(NULL);
  CHECK(VEKFormatVersion(NULL) == 0);
  CHECK(strcmp(VEKLastError(), "no table was given") == 0);
  CHECK(VEKCanWrite(NULL) == 0);
  CHECK(strcmp(VEKLastError(), "no table was given") == 0);
  fields.Fields[1].Kind = 13;
  /* The path holds the table made above. A create refused for its definitions must leave that file
     alone, which the three records found on reopening confirm. */
  CHECK(VEKCreate(path, &fields, &indexes) == 0);
  CHECK(strcmp(VEKLastError(), "field 2 has type code 13, outside 1..12") == 0);

  table = VEKOpen(path);
  CHECK(table != NULL);
  if (table != NULL) {
    CHECK(table->RecordCount == 3);
    CHECK(VEKFormatVersion(table) == 4);
    CHECK(VEKCanWrite(table) != 0);
    CHECK(read_is(table, 1, 2, "kiwi", 4));
    CHECK(read_is(table, 1, 3, "pear", 1));
    CHECK(VEKCheck(table) != 0);
    {
      void* key[2];
      int32_t number = 0, position = 0;
      key[0] = string_value("kiwi");
      key[1] = &number;
      /* The index's only key is the name, so number 0 does not keep the record (kiwi, 4) from
         being found. */
      CHECK(VEKFind(table, 1, key, &position) != 0 && position == 2);
      /* A failed find leaves position as it was. */
      CHECK(VEKFind(table, 0, key, &position) == 0 && position == 2);
      CHECK(strcmp(VEKLastError(), "index 0 is the order of adding, which has no key to find") == 0);
      free(key[0]);
      key[0] = string_value("banana");
      /* key[1] still points at number, so this sets the second field of the record that is put
         next. */
      number = 5;
      CHECK(VEKPut(table, 1, 2, key) != 0); /* kiwi becomes banana: second by name, third added */
      CHECK(table->RecordCount == 3);
      CHECK(read_is(table, 1, 2, "banana", 5));
      CHECK(read_is(table, 0, 3, "banana", 5));
      CHECK(VEKPut(table, 1, 4, key) == 0);
      CHECK(strcmp(VEKLastError(), "position 4 is outside 1..3") == 0);
      free(key[0]);
    }
    /* The table is still open here, so a second open of the same path is refused. */
    CHECK(VEKOpen(path) == NULL);
    CHECK(strstr(VEKLastError(), "is already open in this program") != NULL);
    VEKClose(table);
  }
  snprintf(path, sizeof path, "%s/none.vek", folder);
  CHECK(VEKOpen(path) == NULL);
  CHECK(strcmp(VEKLastError(), missing) == 0);
  /* Points path back at the table file, so that unlink removes it and rmdir finds the folder
     empty. */
  snprintf(path, sizeof path, "%s/c.vek", folder);

  unlink(path);
  rmdir(folder);
  if (failures) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  puts("all checks passed");
  return 0;
}
