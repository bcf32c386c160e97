/* A table of people through libvek: create it, add records in one batch,
 * read a page in the order of an index, find a name, and print the reason
 * of a call the engine refuses.
 *
 * Build: cc people.c $(pkg-config --cflags --libs vek) -o people
 * Run:   ./people /tmp/people.vek */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vek/uVek.h>

/* A string value buffer: its length, then the bytes, no NUL. Each kind of
 * value has its C type in <vek/VekTypes.h>: vek_byte_t for a byte field,
 * vek_long_t (32 bits, not a C long) for a long one, ... */
struct string_value {
  vek_string_length_t length;
  char bytes[64];
};

static void set_string(struct string_value* value, const char* text) {
  value->length = (vek_string_length_t)strlen(text);
  memcpy(value->bytes, text, (size_t)value->length);
}

int main(int argc, char** argv) {
  static TFieldDefBlock fields; /* large (64 KiB); static, so zero-filled */
  static TIndexDefBlock indexes;
  static const char* const names[] = {"Mira", "Anton", "Zoe", "Bela", "Karl", "Ida"};
  static const vek_byte_t ages[] = {34, 51, 19, 51, 28, 42};
  const char* path = argc > 1 ? argv[1] : "people.vek";
  struct string_value name;
  vek_byte_t age;
  void* values[2] = {&name, &age}; /* one buffer per field, in field order */
  TTableRec* table;
  int32_t position, last, i;

  /* Fields: name (string) and age (byte). Index 1, by_age, sorts by age,
   * then name; index 2, by_name, by name. Field numbers start at 1. */
  fields.Count = 2;
  strcpy(fields.Fields[0].Name, "name");
  fields.Fields[0].Kind = fkString;
  strcpy(fields.Fields[1].Name, "age");
  fields.Fields[1].Kind = fkByte;
  indexes.Count = 2;
  strcpy(indexes.Indexes[0].Name, "by_age");
  indexes.Indexes[0].Keys[0] = 2;
  indexes.Indexes[0].Keys[1] = 1;
  strcpy(indexes.Indexes[1].Name, "by_name");
  indexes.Indexes[1].Keys[0] = 1;

  if (!VEKCreate(path, &fields, &indexes)) {
    fprintf(stderr, "cannot create the table: %s\n", VEKLastError());
    return 1;
  }
  table = VEKOpen(path);
  if (table == NULL) {
    fprintf(stderr, "cannot open the table: %s\n", VEKLastError());
    return 1;
  }

  /* All records in one batch: kept together when it commits. */
  if (!VEKBeginBatch(table)) goto failed;
  for (i = 0; i < 6; ++i) {
    set_string(&name, names[i]);
    age = ages[i];
    if (!VEKAdd(table, 0, values)) {
      VEKEndBatch(table, 0);
      goto failed;
    }
  }
  if (!VEKEndBatch(table, 1)) goto failed;
  printf("%d records\n", table->RecordCount);

  /* The first page of 4 records in the order of by_age. VEKGet fills the
   * table's own ReadBuffers; read their pointers after every call. */
  last = table->RecordCount < 4 ? table->RecordCount : 4;
  for (position = 1; position <= last; ++position) {
    vek_string_length_t length;
    if (!VEKGet(table, 1, position, table->ReadBuffers, 0)) goto failed;
    memcpy(&length, table->ReadBuffers[0], sizeof length);
    printf("%d. %.*s, %u\n", position, (int)length, (const char*)table->ReadBuffers[0] + sizeof length,
           *(const vek_byte_t*)table->ReadBuffers[1]);
  }

  /* Where "Karl" stands in the order of by_name: only the key is read. */
  set_string(&name, "Karl");
  if (!VEKFind(table, 2, values, &position)) goto failed;
  printf("Karl is at position %d of by_name\n", position);

  /* A refused call changes nothing and says why. */
  if (!VEKGet(table, 2, 7, table->ReadBuffers, 0)) printf("refused: %s\n", VEKLastError());

  VEKClose(table);
  return 0;

failed:
  fprintf(stderr, "%s\n", VEKLastError());
  VEKClose(table);
  return 1;
}
