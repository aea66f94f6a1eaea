"""The floor that Refont is measured against: the same SELECT, the same
lines on standard output, every body written back with a commit per row,
in a separate process of the system interpreter, with no rewriting at all.

    /usr/bin/python3 refont_floor.py DATABASE [BODIES]

Without BODIES every body is written back unchanged.  SQLite then finds
each record identical to the stored one and writes no page, so that floor
measures reading and committing only.

BODIES is a database holding, under the same keys, the bodies Refont
produces.  They are loaded into memory first, and the time that takes is
written to standard error ("preload SECONDS") for the caller to subtract;
then each row gets its rewritten body: the same pages written and synced
as in Refont's own run, with the rewriting already done.
"""

import sqlite3
import sys
import time

name = sys.argv[1]
replacement = {}
if len(sys.argv) > 2:
    start = time.perf_counter()
    with sqlite3.connect(sys.argv[2]) as bodies:
        replacement = dict(bodies.execute("select docID, docData from DocObj"))
    print(f"preload {time.perf_counter() - start:.6f}", file=sys.stderr)

print("Loading/setting specified defaults into :", name)
connection = sqlite3.connect(name)
select_cursor = connection.cursor()
update_cursor = connection.cursor()
select_cursor.execute("select docID, docDisplayName, docData from DocObj")
for doc_id, display_name, body in select_cursor:
    print("Updating: ", display_name)
    update_cursor.execute(
        "update DocObj set docData=:docData where docID=:docID",
        {"docID": doc_id, "docData": replacement.get(doc_id, body)},
    )
    connection.commit()
connection.commit()
connection.close()
print("Done!")
