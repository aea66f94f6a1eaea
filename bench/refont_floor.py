# SPDX-License-Identifier: GPL-3.0-or-later
"""The floor that Refont is measured against: the same database work as its
pass, the same lines on standard output, in a separate process of the
system interpreter, with no rewriting at all.

    /usr/bin/python3 refont_floor.py [--one-transaction] DATABASE [BODIES]

The rowids first, then for each document: BEGIN IMMEDIATE, the row read by
its rowid, its "Updating:" line, an UPDATE when its body changes, COMMIT.
With --one-transaction every document is in one transaction: the least
that the database work of a pass can cost, as no pass that shares the
database with an editor can do it.

Without BODIES no body changes, so that floor measures reading and
committing only.

BODIES is a database holding, under the same keys, the bodies Refont
produces.  They are loaded into memory first, and the time that takes is
written to standard error ("preload SECONDS") for the caller to subtract;
then each row gets its rewritten body: the same pages written and synced
as in Refont's own run, with the rewriting already done.
"""

import sqlite3
import sys
import time

arguments = sys.argv[1:]
one_transaction = "--one-transaction" in arguments
if one_transaction:
    arguments.remove("--one-transaction")
name = arguments[0]
replacement = {}
if len(arguments) > 1:
    start = time.perf_counter()
    with sqlite3.connect(arguments[1]) as bodies:
        replacement = dict(bodies.execute("select docID, docData from DocObj"))
    print(f"preload {time.perf_counter() - start:.6f}", file=sys.stderr)

print("Loading/setting specified defaults into :", name)
connection = sqlite3.connect(name, isolation_level=None)
cursor = connection.cursor()
rowids = [rowid for (rowid,) in cursor.execute("select rowid from DocObj not indexed")]
if one_transaction:
    cursor.execute("BEGIN IMMEDIATE")
for rowid in rowids:
    if not one_transaction:
        cursor.execute("BEGIN IMMEDIATE")
    cursor.execute(
        "select docID, docDisplayName, typeof(docData), CAST(docData AS BLOB) from DocObj"
        " where rowid = ? limit 2",
        (rowid,),
    )
    (doc_id, display_name, kind, stored), *_ = cursor.fetchall()
    print("Updating: ", display_name)
    new = replacement.get(doc_id)
    if kind == "text" and new is not None and new.encode() != stored:
        cursor.execute("update DocObj set docData = ? where rowid = ?", (new, rowid))
    if not one_transaction:
        cursor.execute("COMMIT")
if one_transaction:
    cursor.execute("COMMIT")
connection.close()
print("Done!")
