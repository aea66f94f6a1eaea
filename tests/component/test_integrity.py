# SPDX-License-Identifier: GPL-3.0-or-later
"""A damaged database without a display: noticed when it is checked and
when a damaged page is read, and its readable notes recovered into a new
database, with their history; the file itself is never written."""

import contextlib
import random
import sqlite3

import pytest

from conftest import make_db
from tessary_app.store import NoteHistory, NoteStore, StoreError
from tessary_app.store.integrity import CheckStopper, check_database, salvage

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
LONG = "<p>" + "long note " * 1500 + "</p>"  # on pages of its own (overflow pages)


def sample(tmp_path):
    """300 short notes and a long one, each with one earlier version in its
    history and one note in the trash."""
    rows = [(n, f"note {n}", f"<p>first text of {n}</p>") for n in range(1, 301)]
    rows.append((301, "long", LONG))
    path = make_db(tmp_path / "notes.db", rows, SCHEMA)
    store, listed, _ = NoteStore.open(str(path))
    history = NoteHistory(store)
    for row in listed:
        body = store.read_body(row.key)
        store.save_body(row.key, body.token, body.text.replace("first", "second"), row.title,
                        keep="before-editing")
    store.delete_note(listed[0].key)
    store.close()
    del history
    return path


def overwrite_page(path, table, kind, which=0.5):
    """Fills one of `table`'s pages of type `kind` with noise; its number."""
    with contextlib.closing(sqlite3.connect(path)) as db:
        pages = [n for (n,) in db.execute(
            "SELECT pageno FROM dbstat WHERE name = ? AND pagetype = ? ORDER BY pageno",
            (table, kind))]
        size = db.execute("PRAGMA page_size").fetchone()[0]
    page = pages[int(len(pages) * which)]
    with open(path, "r+b") as file:
        file.seek((page - 1) * size)
        file.write(random.Random(page).randbytes(size))
    return page


def titles_and_bodies(path):
    with contextlib.closing(sqlite3.connect(path)) as db:
        return dict(db.execute("SELECT docDisplayName, docData FROM DocObj"))


def test_a_sound_database_passes_and_is_counted(tmp_path):
    path = make_db(tmp_path / "notes.db", [(1, "a", "<p>a</p>"), (2, "b", "")], SCHEMA)
    before = path.read_bytes()
    assert check_database(str(path)) == (True, 2, "", False)
    assert path.read_bytes() == before
    # Stopped because the window closes: no verdict, and never "damaged".
    bigger = make_db(tmp_path / "more.db", [(n, f"n{n}", "<p>words</p>" * 50)
                                             for n in range(1, 501)], SCHEMA)
    closing = CheckStopper()
    closing.stop()
    stopped = check_database(str(bigger), stopper=closing)
    assert not stopped.ok and not stopped.damaged and stopped.problems == "the check was stopped"
    not_notes = tmp_path / "text.db"
    not_notes.write_text("hello")
    result = check_database(str(not_notes))
    assert not result.ok and result.damaged
    assert result.problems.startswith("SQLite found it damaged:")


def errors_reading(path):
    """{(kind, sentence)} of the StoreErrors met opening the database and
    reading every note."""
    try:
        store, rows, _ = NoteStore.open(str(path))
    except StoreError as error:
        return {(error.kind, str(error))}
    found = set()
    for row in rows:
        try:
            store.read_body(row.key)
        except StoreError as error:
            found.add((error.kind, str(error)))
    store.close()
    return found


# A page of rows holds about 90 of these notes; a long note's own pages, one.
@pytest.mark.parametrize("kind, lost_at_most", [("leaf", 100), ("overflow", 1)])
def test_a_damaged_page_is_noticed_and_the_rest_recovered(tmp_path, kind, lost_at_most):
    path = sample(tmp_path)
    overwrite_page(path, "DocObj", kind)
    damaged = path.read_bytes()

    result = check_database(str(path))
    assert not result.ok and result.damaged and "damaged" in result.problems
    # Reading a damaged page is an error of its own kind, not "other".
    expected = {
        "leaf": f"{path} is damaged: SQLite cannot read all of it (database disk image is"
                " malformed).",
        "overflow": "the database file is damaged"}
    assert errors_reading(path) == {("damaged", expected[kind])}

    report = salvage(str(path), str(tmp_path / "recovered.db"))
    assert path.read_bytes() == damaged
    assert check_database(str(tmp_path / "recovered.db")).ok
    recovered = titles_and_bodies(tmp_path / "recovered.db")
    from_history = {title for title in recovered if title.endswith(" (from history)")}
    assert 0 < len(from_history) == report.from_history <= lost_at_most
    assert report.notes + report.from_history == len(recovered) == 300  # one is in the trash
    assert report.unreadable >= 1 and report.trash == 1
    # Every note is back: as last saved, or from its history as it was before.
    for n in range(2, 301):
        body = recovered.get(f"note {n}") or recovered[f"note {n} (from history)"]
        expected = "second" if f"note {n}" in recovered else "first"
        assert body == f"<p>{expected} text of {n}</p>"
    assert (recovered.get("long") or recovered["long (from history)"]).endswith("</p>")
    # Its history came along and can be read.
    store, rows, _ = NoteStore.open(str(tmp_path / "recovered.db"))
    history = NoteHistory(store)
    for row in rows[:5]:
        (revision,) = history.versions(row.key)
        assert "first text" in history.read(revision.revision_id).text
    store.close()


def test_nothing_readable_is_a_sentence_and_no_file(tmp_path):
    path = tmp_path / "notes.db"
    path.write_bytes(b"SQLite format 3\0" + bytes(4080))
    with pytest.raises(StoreError) as failure:
        salvage(str(path), str(tmp_path / "recovered.db"))
    assert failure.value.kind == "damaged"
    assert str(failure.value) == f"No note of {path} can be read."
    assert sorted(p.name for p in tmp_path.iterdir()) == ["notes.db"]
    existing = make_db(tmp_path / "sound.db", [(1, "a", "")], SCHEMA)
    with pytest.raises(StoreError, match="exists already"):
        salvage(str(existing), str(existing))
