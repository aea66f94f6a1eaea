# SPDX-License-Identifier: GPL-3.0-or-later
"""Refont --undo: the last pass taken back from its copy, in one
transaction; notes changed or deleted since are listed and left; a second
--undo has nothing to do; an interrupted pass is taken back too."""

import contextlib
import json
import sqlite3

import pytest

from conftest import (
    FONTS,
    PAIR,
    PROP,
    backup_folder,
    interrupt_process,
    make_db,
    pass_copies,
    query,
    run,
    slow_write_log,
    start,
    stored_rows,
)

OTHER_FONTS = ["Noto Sans", "12", "Noto Sans Mono", "9"]


def undo_head(db, copy):
    made = json.loads(open(copy[:-3] + ".json").read())["made"]
    return f"Taking back the pass of {made} on : {db}\nFrom the copy: {copy}\n"


def record(copy):
    with open(copy[:-3] + ".json", encoding="utf-8") as file:
        return json.load(file)


VIEW = """
CREATE TABLE Notes (id INTEGER PRIMARY KEY, title, html);
CREATE VIEW DocObj AS SELECT id AS docID, title AS docDisplayName, html AS docData FROM Notes;
CREATE TRIGGER SaveNote INSTEAD OF UPDATE OF docData ON DocObj
BEGIN UPDATE Notes SET html = new.docData WHERE id = old.docID; END;
"""
# Each: the schema, and the table, key and body column that hold the notes.
SCHEMAS = {
    "table": ("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName, docData)",
              "DocObj", "docID", "docData"),
    "without rowid": ("CREATE TABLE DocObj (docID PRIMARY KEY, docDisplayName, docData)"
                      " WITHOUT ROWID", "DocObj", "docID", "docData"),
    "view": (VIEW, "Notes", "id", "html"),
}


@pytest.mark.parametrize("schema, table, key, body", SCHEMAS.values(), ids=SCHEMAS.keys())
def test_undo_puts_back_what_the_pass_changed_and_leaves_later_edits(tmp_path, schema, table,
                                                                     key, body):
    db = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(db)) as con:
        con.executescript(schema)
        con.executemany(f"INSERT INTO {table} VALUES (?, ?, ?)", [
            (1, "Rewritten", PAIR.format(1)), (2, "Plain", "<p>plain</p>"),
            (3, "Edited since", PAIR.format(3)), (4, "Deleted since", PAIR.format(4)),
            (5, "Bad", b"\xff")])
        con.commit()
    original = query(db, f"SELECT * FROM {table} ORDER BY {key}")
    assert run([str(db), *FONTS]).status == 0
    (copy,) = pass_copies()
    with contextlib.closing(sqlite3.connect(db)) as con:
        con.execute(f"UPDATE {table} SET {body} = 'mine' WHERE {key} = 3")
        con.execute(f"DELETE FROM {table} WHERE {key} = 4")
        con.commit()

    result = run(["--undo", str(db)], reply=b"")

    assert (result.status, result.stdout, result.stderr, result.stdin_read) == (
        0, undo_head(str(db), copy)
        + "Changed since the pass, left as it is:  Edited since\n"
        + "Deleted since the pass, not put back:  Deleted since\n"
        + "1 note was put back; 2 notes were left as they are.\n",
        "", 0)
    now = query(db, f"SELECT * FROM {table} ORDER BY {key}")
    assert now == [original[0], original[1], (3, b"Edited since", b"mine"), original[4]]
    assert record(copy)["refont"]["undone"] is not None

    again = run(["--undo", str(db)])
    undone = record(copy)["refont"]["undone"]
    assert (again.status, again.stdout, again.stderr) == (
        0, f"Nothing to undo: the last pass on '{db}', of {record(copy)['made']}, was taken back"
        f" at {undone}.\n", "")
    assert query(db, f"SELECT * FROM {table} ORDER BY {key}") == now


def test_undo_takes_back_the_last_pass_only(tmp_path):
    db = make_db(tmp_path / "notes.db", [(1, "One", PAIR.format(1))])
    assert run([str(db), *FONTS]).status == 0
    after_first = stored_rows(db)
    assert run([str(db), *OTHER_FONTS]).status == 0
    assert run(["--undo", str(db)]).status == 0
    assert stored_rows(db) == after_first
    first, last = pass_copies()
    assert (record(first)["refont"]["undone"], record(last)["refont"]["fonts"]) == (None,
                                                                                   OTHER_FONTS)


def test_undo_after_an_interrupted_pass_puts_back_what_was_rewritten(tmp_path):
    rows = [(i, f"Note {i}", PAIR.format(i)) for i in range(1, 201)]
    db = make_db(tmp_path / "notes.db", rows, script=slow_write_log(100_000))
    original = stored_rows(db)
    reply = tmp_path / "reply"
    reply.write_bytes(b"Yes\n")
    process = start([str(db), *FONTS], stdin=reply.open("rb"))
    # Some batches are committed by then, the one under way is not.
    while not process.stdout.readline().startswith(b"Updating:  Note 30"):
        assert process.poll() is None, "Refont ended before it could be interrupted"
    _, stderr = interrupt_process(process)
    assert process.returncode == 1
    bodies = query(db, "SELECT docData FROM DocObj ORDER BY docID")
    rewritten = sum(body == PROP.format(n).encode() for n, (body,) in enumerate(bodies, 1))
    assert 2 <= rewritten < 200
    # What the sentence counts is what was committed, and what --undo takes back.
    assert stderr.startswith(f"Interrupted: {rewritten} of 200 documents were rewritten;")

    (copy,) = pass_copies()
    result = run(["--undo", str(db)])
    assert (result.status, result.stdout, result.stderr) == (
        0, undo_head(str(db), copy) + f"{rewritten} notes were put back.\n", "")
    assert stored_rows(db) == original


@pytest.mark.parametrize("no_backup", [False, True], ids=["never-passed", "no-backup-pass"])
def test_undo_without_a_copy_says_so(tmp_path, backups, no_backup):
    db = make_db(tmp_path / "notes.db", [(1, "One", PAIR.format(1))])
    if no_backup:
        assert run(["--no-backup", str(db), *FONTS]).status == 0
    before = db.read_bytes()
    result = run(["--undo", str(db)])
    assert (result.status, result.stdout, result.stderr) == (
        1, "", f"Nothing to undo: no copy made by Refont before a pass on '{db}' is in"
               f" '{backup_folder(backups, db)}'.\n")
    assert db.read_bytes() == before and not backups.exists()
