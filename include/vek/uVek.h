/*
 * uVek: the table engine's operations (libvek.so).
 *
 * Conventions
 * - A table file is created by VEKCreate and opened by VEKOpen. An open table
 *   is the TTableRec that VEKOpen returns. The engine owns that record and
 *   everything it points to (definition blocks, ReadBuffers and the buffers
 *   in it) until VEKClose; the caller only reads it and must not use any of
 *   it after VEKClose.
 * - The engine copies whatever it keeps out of the blocks and buffers it is
 *   given; the caller may free or reuse them as soon as a call returns.
 * - Booleans are one byte: nonzero means success, 0 means the call failed and
 *   changed nothing (inside a batch, a failed write may roll the whole batch
 *   back, as VEKBeginBatch says). A null TTableRec* from VEKOpen means the
 *   open failed.
 * - Index numbers: 0 is the order in which records were added; k (1..Count
 *   of IndexDefs) is the order of the k-th index. Positions are 1-based.
 *   VEKGet, VEKAdd, VEKDel, VEKPut and VEKFind also take the number of an
 *   open view (VEKOpenView) where they take an index: its positions are
 *   then 1..VEKViewCount.
 * - Bad arguments (null pointers, an index outside 0..Count, a position
 *   outside 1..RecordCount, a malformed definition or value buffer) are
 *   refused with 0 or null; they never crash and never change a file.
 * - A value buffer holds a field's value in the C type that VekTypes.h
 *   gives its kind (vek_long_t for fkLong, vek_double_t for fkDouble, ...).
 *   fkLong is 32 bits, while a C long is 64 bits here: a long passed for an
 *   fkLong value gives its low 32 bits, without a warning.
 * - Several programs may have one table open at once (this program only
 *   once): any number read while one changes it. A change waits for
 *   another program's change to end, 5 seconds at most; then it fails
 *   with a reason that says another program is changing the table. A batch
 *   holds the right to write until it ends. VEKCreate over an existing
 *   table and VEKAlter need the table to themselves: open in no program,
 *   this one included. On a network file system (NFS, SMB and the like),
 *   where programs cannot share a table safely, one program at a time has
 *   it open; another is refused with a reason that says so.
 * - An open table shows one committed state of its file, its snapshot:
 *   RecordCount, every position and every VEKGet agree with that state,
 *   whatever other programs commit meanwhile. VEKRefresh moves it to the
 *   newest state. A successful VEKAdd, VEKDel, VEKPut or VEKEndBatch of the
 *   table itself moves it too (the next call sees the newest state, its
 *   own change in it). Once another program has changed the table since
 *   the snapshot was taken, VEKDel, VEKPut and VEKBeginBatch fail with the reason "the table was
 *   changed by another program" and change nothing (a position of an older
 *   state may name another record now), every time, until VEKRefresh moves
 *   the table to the newest state. Then find the record again (VEKFind, or
 *   VEKGet at the positions of the new state) and try again. VEKAdd never
 *   needs a refresh first: it moves to the newest state.
 *   Open views do not follow another program's changes: after a move to a
 *   state that another program made, each view that holds records reports
 *   that it must be closed and opened again.
 * - When the last program closes a table, everything is in the table file:
 *   no file is left beside it. A table in a folder or on media where
 *   nothing can be written opens for reading.
 * - A successful VEKCreate, VEKAdd, VEKDel or VEKPut is durable when it
 *   returns (one sync of the table's log where the storage allows it),
 *   except inside a batch: between VEKBeginBatch and VEKEndBatch the adds,
 *   deletes and puts form one change, durable only when VEKEndBatch
 *   commits it; until then a crash, VEKEndBatch(t, 0) or VEKClose undoes
 *   all of them.
 * - Calls on one table must not overlap; different tables are independent.
 *   A table may be used from any thread, and from several in turn, as long
 *   as its calls never overlap: a program that shares one TTableRec between
 *   threads holds a lock of its own around each call, and around a VEKGet
 *   together with its reading of ReadBuffers. Overlapping calls on one table
 *   may crash the program or damage the file.
 * - Every refusal and failure of an operation other than VEKClose and
 *   VEKLastError sets the reason that VEKLastError gives: one sentence in plain
 *   English, with the path where it helps ("/x/t.vek does not exist").
 *   Reasons are kept per thread; a call that succeeds leaves the reason as
 *   it was (as errno does), and VEKClose never changes it.
 */
#ifndef VEK_UVEK_H
#define VEK_UVEK_H

#include "VekTypes.h"

#if defined(VEK_BUILDING_LIBRARY)
#define VEK_API __attribute__((visibility("default")))
#else
#define VEK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Creates a table file at path with these fields and indexes, replacing an
 * existing file only once the new one is complete. Refuses definitions
 * outside the model's limits and a path whose table is open now.
 * On failure the reason names the rule a definition breaks ("field 3 has no
 * name"), a table open here or in another program, or what kept the file
 * from being written: no permission, a full disk, the file size limit, an
 * I/O error. */
VEK_API uint8_t VEKCreate(const char* path, const TFieldDefBlock* fieldDefs, const TIndexDefBlock* indexDefs);

/* Opens the table file at path. Returns null for anything that is not an
 * intact table file of ours, and for a table that this program has open
 * already. A file
 * of the earlier format is brought to this one, in one step that leaves it
 * as it was if it fails; opened without permission to write, it is refused.
 * On failure the reason says which: the file does not exist; it is not a
 * table file (another application's, not a database, or made by another
 * version); it is damaged, and where; it is open in this or another
 * program (one that needs it alone, such as VEKAlter); no permission to
 * read it; it is of the earliest format and cannot be written; its file
 * system cannot keep the log that lets programs share it; an I/O error.
 * A file of the format before this one (version 2) that cannot be written
 * is read as it is. */
VEK_API TTableRec* VEKOpen(const char* path);

/* Reads the record at position (1..RecordCount) of the order index into the
 * table's ReadBuffers; buffers must be table->ReadBuffers and reserved 0.
 * A string buffer may be replaced to fit, so re-read every pointer of
 * ReadBuffers after the call.
 * On failure the reason names the bad argument ("position 251 is outside
 * 1..250"), a table that is not open, or damage found in the file. */
VEK_API uint8_t VEKGet(TTableRec* table, int32_t index, int32_t position, void** buffers, int32_t reserved);

/* Adds a record copied from values, one value buffer per field in field
 * order, each of its kind's C type in VekTypes.h: an fkLong value is a
 * vek_long_t, 32 bits, not a C long, which is 64 bits here (a long
 * 5000000000 would be read as 705032704, without a warning). index names
 * the order the caller is showing; the record goes to its place in every
 * order. RecordCount grows by one.
 * On failure the reason names the bad argument (a null buffer, a string
 * with a negative length, an index out of range), a table that is not open,
 * or what kept the record from being written, as for VEKCreate. */
VEK_API uint8_t VEKAdd(TTableRec* table, int32_t index, void* const* values);

/* Removes the record at position (1..RecordCount) of the order index.
 * RecordCount shrinks by one. Once another program has changed the table
 * since its snapshot (vek(3)), it fails with the reason "the table was
 * changed by another program" until VEKRefresh: then find the record again
 * (its position may have changed) and delete it there.
 * On failure the reason is as for VEKGet and for a write of VEKAdd, or
 * says that the table was changed by another program. */
VEK_API uint8_t VEKDel(TTableRec* table, int32_t index, int32_t position);

/* Replaces the record at position (1..RecordCount) of the order index with
 * a copy of values, one value buffer per field in field order. The record
 * keeps its place in the order of adding and moves to its place in every
 * index order; among equal keys it stands by its place in the order of
 * adding, so a record put back with its own keys does not move.
 * RecordCount does not change. Once another program has changed the table
 * since its snapshot (vek(3)), it fails with the reason "the table was
 * changed by another program" until VEKRefresh: then find the record again
 * (its position may have changed) and put it there.
 * On failure the reason is as for VEKGet and for VEKAdd, or says that the
 * table was changed by another program. */
VEK_API uint8_t VEKPut(TTableRec* table, int32_t index, int32_t position, void* const* values);

/* Starts a batch: the adds, deletes and puts until VEKEndBatch form one
 * change. Reads in the batch see its changes. A failed change inside a
 * batch changes nothing and the batch goes on, unless the failure was in
 * writing the file (an I/O error, a full disk), was memory running out
 * where SQLite rolls the whole transaction back, or left the batch's counts
 * unknown: then the whole batch is rolled back at once, later changes are
 * refused, and VEKEndBatch(table, 1) fails with that reason. A batch begins
 * on the newest state only: once another program has changed the table
 * since its snapshot (vek(3)), it fails with the reason "the table was
 * changed by another program" until VEKRefresh; then read again what the
 * batch's changes depend on (the positions may have changed) and begin it
 * again.
 * On failure the reason says that a batch is under way already, that the
 * table was changed by another program, that another program's change did
 * not end within 5 seconds, or names a table that is not open or cannot
 * be written, as for VEKAdd. */
VEK_API uint8_t VEKBeginBatch(TTableRec* table);

/* Ends the batch: commit nonzero makes all of its changes durable at once;
 * commit 0 undoes them all. Either way the batch is over when it returns;
 * after a failed commit the table is as it was before the batch, in memory
 * and in the file.
 * On failure the reason says that no batch is under way, that the batch was
 * rolled back earlier and why, or what kept it from being written, as for
 * VEKAdd. */
VEK_API uint8_t VEKEndBatch(TTableRec* table, uint8_t commit);

/* Checks the whole table file: SQLite's own check of its storage, every
 * record against the field definitions and its sort keys, and the counts of
 * every order against its records. Nonzero when everything agrees. Reads
 * only; refused during a batch.
 * On failure the reason names the first thing found that disagrees
 * ("... is damaged: the ranges of the order of index 2 count 1024 records
 * in range 7, more than it holds"), or why the file could not be read. */
VEK_API uint8_t VEKCheck(TTableRec* table);

/* Finds where a key stands in the order of index (1..Count of IndexDefs):
 * *position gets the position (1..RecordCount + 1) of the first record of
 * that order whose key is not less than the key in values, one value
 * buffer per field in field order as VEKAdd takes them, of which only the
 * index's key fields are read. Keys compare exactly as the order sorts, so
 * among records with equal keys the first is found, and RecordCount + 1
 * means that every key is smaller. *position is left alone on failure.
 * On failure the reason names the bad argument (index 0, which has no key;
 * a null buffer or position; a string with a negative length; an index out
 * of range), a table that is not open, or damage found in the file. */
VEK_API uint8_t VEKFind(TTableRec* table, int32_t index, void* const* values, int32_t* position);

/* The format version of the open table's file, 4 for this engine (1 was
 * the layout before orders were kept on disk, 2 the layout with a rollback
 * journal, which one program at a time could use, 3 the layout that kept
 * every indexed value twice and had no groups to let an order's first use
 * read a few hundred rows; a table this engine creates keeps each value
 * once, while a file brought up from an earlier version keeps its records
 * as they were). A file of an earlier version is brought to this one when
 * it is opened with permission to write, so such a table reports this
 * version; a version 2 or 3 file that can only be read, or a version 3 file
 * that another program has open, is read as it is and reports its version.
 * 0 on failure; the reason says that no table was given or that it is not
 * open. */
VEK_API int32_t VEKFormatVersion(const TTableRec* table);

/* Whether changes to the open table can be written: nonzero when its file
 * was opened with permission to write, 0 when it could only be opened for
 * reading (VEKAdd, VEKDel, VEKPut and VEKBeginBatch would then be refused),
 * or on failure. A caller can thus tell before any change is typed that
 * none could be kept. Reads nothing from the file.
 * On 0 the reason says that the file could only be opened for reading,
 * that no table was given, or that it is not open. */
VEK_API uint8_t VEKCanWrite(const TTableRec* table);

/* Reports how far VEKAlter or VEKOpenView has come: `done` of `total` steps (both grow
 * with the record count; total may change once between stages). Called on
 * the thread that called the operation. Returning 0 cancels it. */
typedef uint8_t (*VEKProgress)(void* context, int64_t done, int64_t total);

/* Changes the fields and indexes of the table file at path, which no
 * program may have open (this one included): fields and indexes are the
 * new definitions, whole, as VEKCreate takes them; sources has one entry
 * per new field: the 1-based number of the old field whose values it takes,
 * or 0 for a new field, which starts at zero, the empty string, the zero
 * character or false in every record.
 * - When the fields stay as they were (same count, types and sources i+1;
 *   names may change) only the definitions and the indexes that differ
 *   change, in place, in one transaction: no record is rewritten, and
 *   indexes whose number and key fields stay are kept as they are.
 * - Otherwise every record is converted, in the order of adding (which is
 *   kept), into a new file beside the old one, which replaces it once it
 *   is complete and synced, with the guarantees of VEKCreate.
 * Either way the file is, on any failure, a cancel or a loss of power, the
 * old table or the new one, whole; no temporary file is left behind.
 * Conversions: between integer types when the value fits; integer to
 * single/double when exactly representable; single/double to integer when
 * integral and in range; single <-> double when exact; any number <->
 * string (the shortest text that reads back as the value; a string is read
 * by the exact rule, "." as separator); char <-> string (at most one
 * byte); boolean <-> integer (0, 1) and boolean <-> string ("true",
 * "false"). A pair of types outside these is refused before any record is
 * read.
 * progress, when not null, is called with context at the start, at every
 * 1% of the records converted or read, at each further stage (an index
 * built, the ranges counted) and at least every 100 ms in between, also
 * inside a stage that cannot say how far it is (so a caller on a worker
 * thread can show it and offer Cancel); returning 0 cancels, and the call
 * fails with the reason "the change was cancelled" leaving the file as it
 * was. The call blocks until the change is over: a program runs it on a
 * worker thread, after closing the table with VEKClose, and opens the table
 * again when it returns, whether it succeeded or not (on failure the table
 * is exactly as it was). The reason of a failure is kept on that worker
 * thread; read it there with VEKLastError before handing it over.
 * On failure the reason says which rule the definitions break ("field 3 has
 * no name", "field Age cannot be changed from char to boolean"); a
 * source outside the old fields; an index that keeps a key field which is
 * removed ("index ByAge uses field Age, which is removed: remove the index
 * or change its key fields"); the first value that does not convert:
 * "record 7 (in the order of adding), field Age: "300" does not fit byte";
 * that the table is open in this or another program; the cancel; or, as
 * for VEKOpen and VEKCreate, what kept the file from being read or
 * written. */
VEK_API uint8_t VEKAlter(const char* path, const TFieldDefBlock* fields, const TIndexDefBlock* indexes,
                         const int32_t* sources, VEKProgress progress, void* context);

/* Opens a view of the open table: the records that satisfy every one of
 * `count` conditions (none: every record), in the order of index (0..Count
 * of IndexDefs), with positions 1..VEKViewCount of its own. Returns its
 * number (VEK_FIRST_VIEW or above), which VEKGet, VEKAdd, VEKDel, VEKPut and
 * VEKFind take where they take an index; 0 on failure. The engine copies the
 * conditions and their values.
 * The view stays exact while the table changes through this TTableRec,
 * without reading the table again: a deleted record leaves it, an added or
 * put record is in it exactly when it satisfies the conditions, at its
 * place in the view's order. A batch rolled back takes the view back with
 * it. The view lives in memory only, until VEKCloseView or VEKClose.
 * Conditions on the leading key fields of the index (equal on the first
 * ones, then a range: less, greater, their "or equal" forms, starts with
 * on a string) are answered by seeking in the order; when they are all
 * there is, nothing is read. Any other condition is answered by reading
 * the records in the seeked part of the order once: progress, when not
 * null, is called with context as VEKAlter calls it (at the start, every
 * 1% and at least every 100 ms); returning 0 cancels, and the call fails
 * with the reason "opening the view was cancelled", changing nothing.
 * Refused during a batch.
 * On failure the reason names the condition and its fault ("condition 2:
 * field 9 is outside 1..4", "condition 1: contains does not apply to field
 * Age, a long integer", "condition 3: the value of field Name is a string
 * with a negative length"), a bad index, a table that is not open, the
 * cancel, or damage found in the file. */
VEK_API int32_t VEKOpenView(TTableRec* table, int32_t index, const TViewCondition* conditions, int32_t count,
                            VEKProgress progress, void* context);

/* The number of records in the open view, -1 on failure: the reason says
 * that the view is not open, or that it no longer shows the table: a failed
 * write left the table's state unknown, or the view could not follow a
 * change, and why (close the view and open it again). */
VEK_API int32_t VEKViewCount(TTableRec* table, int32_t view);

/* Closes the view; its number is not used again while the table is open.
 * On failure the reason says that the view is not open. */
VEK_API uint8_t VEKCloseView(TTableRec* table, int32_t view);

/* Moves the open table to the newest committed state of its file, which
 * other programs may have changed since the table's snapshot was taken
 * (the snapshot is explained in vek(3)). Returns 1 when the table now shows another
 * state than before (RecordCount, positions and the records may all
 * differ; open views that hold records must be opened again), 0 when
 * nothing changed, -1 on failure. Cheap when nothing changed: it reads a
 * counter, no record. During a batch it does nothing and returns 0 (the
 * batch's state is the newest). Also reports 1 once after a change of this
 * table moved it past changes of other programs.
 * On failure the reason names a table that is not open, or what kept the
 * file from being read. */
VEK_API int32_t VEKRefresh(TTableRec* table);

/* Releases the table: a batch under way is rolled back, and the right to
 * write that it held goes; other programs go on using the table.
 * VEKClose(NULL) does nothing. It cannot fail and sets no reason. */
VEK_API void VEKClose(TTableRec* table);

/* The reason why the last failed call of this thread failed.
 * One sentence in plain English, without a final period or newline.
 * "" while no call of this thread has failed.
 * A call that succeeds leaves it unchanged.
 * The text stays valid until the next call of this thread. */
VEK_API const char* VEKLastError(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* VEK_UVEK_H */
