# SPDX-License-Identifier: GPL-3.0-or-later
"""The built Tessary sharing its database: a second start hands over to
the window that has it open; another program's change is merged with the
typing; an overlapping change is shown in the window that lost; another
program's VACUUM during typing makes no duplicate."""

import contextlib
import sqlite3
import subprocess

from conftest import reliability, sample_database, wait_for
from tessary_app.store import NoteStore, StoreError
from tessary_app.text.plain_text import note_text

rows_of = reliability.rows_of
integrity = reliability.integrity


def body(database, title):
    with contextlib.closing(sqlite3.connect(database)) as db:
        rows = db.execute("SELECT docData FROM DocObj WHERE docDisplayName = ?",
                          (title,)).fetchall()
    assert len(rows) == 1, f"{len(rows)} notes named {title!r}"
    return rows[0][0]


def titles(database):
    with contextlib.closing(sqlite3.connect(database)) as db:
        return [title for (title,) in db.execute("SELECT docDisplayName FROM DocObj")]


def on_top(app, windows):
    """Which of `windows` (X window ids) is in front of the others."""
    stacking = subprocess.run(
        ["xwininfo", "-root", "-children"], env={"PATH": "/usr/bin:/bin", "DISPLAY": app.display},
        capture_output=True, text=True, check=True).stdout
    # xwininfo lists the children from the top of the stack down.
    order = [int(line.split()[0], 16) for line in stacking.splitlines()
             if line.strip().startswith("0x")]
    return min(windows, key=lambda window: order.index(int(window)))


def write(database, sql, params=()):
    with contextlib.closing(sqlite3.connect(database, timeout=10)) as db:
        db.execute(sql, params)
        db.commit()


def test_a_second_start_on_the_same_database_raises_the_first_and_ends(app, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    other = sample_database(tmp_path / "other.db")
    app.start(database)
    elsewhere = app.another("elsewhere.json")
    elsewhere.start(other)  # takes the focus
    second = app.tessary.start([str(tmp_path / "." / "notes.db")], program=app.program)
    result = app.tessary.finish(second)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", ""), result
    wait_for(lambda: on_top(app, [app.window, elsewhere.window]) == app.window,
             "the first window to come to the front")
    for run in (elsewhere, app):
        finished = run.quit()
        assert (finished.returncode, finished.stdout) == (0, "Quit OK\n"), finished


def test_another_programs_change_to_another_paragraph_is_merged(app, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    before = len(rows_of(database))
    app.start(database)
    app.type("Typed here. ")
    wait_for(lambda: "Typed here." in body(database, "Welcome to Tessary"), "the autosave")
    app.type("And here. ")
    # Meanwhile, another program changes the last paragraph.
    write(database, "UPDATE DocObj SET docData = replace(docData, 'Press Ctrl+Q to quit.',"
          " 'Press Ctrl+Q to leave.') WHERE docID = 1")
    wait_for(lambda: "And here." in body(database, "Welcome to Tessary"), "the merged save")
    result = app.quit()
    text = note_text(body(database, "Welcome to Tessary"))
    assert "typed here. and here." in text and "press ctrl+q to leave." in text, text
    assert len(rows_of(database)) == before and result.record["banners"] == []
    assert "Press Ctrl+Q to leave." in result.record["html"]


def saved_when_free(store, *arguments):
    """The store's save, tried again while the window holds the database
    for a moment, as the window's own saves are."""
    outcomes = []

    def tried():
        try:
            outcomes.append(store.save_body(*arguments))
        except StoreError as error:
            if error.kind not in ("busy", "others"):
                raise
        return bool(outcomes)

    wait_for(tried, "a moment when the window lets the database go")
    return outcomes[0]


def test_an_overlapping_change_shows_the_banner_in_the_window_that_lost(app, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    app.start(database)
    # A second writer, which saves as a second window would (only one
    # Tessary opens a database): it read the note before the first
    # window's save, and puts its words at the start of the note too.
    store, rows, _ = NoteStore.open(str(database))
    (key,) = [row.key for row in rows if row.title == "Welcome to Tessary"]
    read = store.read_body(key)
    app.focus()
    app.type("First words. ")
    wait_for(lambda: "First words." in body(database, "Welcome to Tessary"),
             "the first window's save")
    second = read.text.replace(">Welcome to Tessary<", ">Second words. Welcome to Tessary<", 1)
    assert second != read.text
    # Its save finds the first window's words there, and keeps both.
    outcome = saved_when_free(store, key, read.token, second, "Welcome to Tessary")
    store.close()
    assert outcome.kind == "conflict"
    assert "Welcome to Tessary (other version)" in titles(database)
    # The first window, whose text went into the other version, says so
    # once its look for other programs' changes has come round.
    wait_for(lambda: any("changes overlap" in text for text in app.banners_shown()),
             "the first window's banner")
    first = app.quit()
    (banner,) = first.record["banners"]
    assert "changes overlap. Both versions are kept: the other program's is in this note," \
        " yours in \u201cWelcome to Tessary (other version)\u201d." in banner, banner
    assert "Second words." in first.record["html"]
    assert note_text(body(database, "Welcome to Tessary (other version)")).startswith(
        "first words.")
    assert integrity(database) == [("ok",)]


def test_a_vacuum_while_typing_makes_no_duplicate(app, tmp_path):
    # A table whose docID is no INTEGER PRIMARY KEY, whose first row goes:
    # a VACUUM then renumbers the rows after it, the open note's too.
    database = tmp_path / "notes.db"
    sample = sample_database(tmp_path / "sample.db")
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("CREATE TABLE DocObj (docID, docDisplayName, docData)")
        db.execute("INSERT INTO DocObj VALUES (100, 'Gone soon', '<p>x</p>')")
        db.execute("ATTACH ? AS sample", (str(sample),))
        db.execute("INSERT INTO DocObj SELECT docID, docDisplayName, docData FROM sample.DocObj"
                   " ORDER BY docID")
        db.commit()
    app.start(database)
    app.key("ctrl+End")
    words = []
    for number in range(12):
        words.append(f"word{number}")
        app.type(words[-1] + " ")
        if number == 5:
            write(database, "DELETE FROM DocObj WHERE docID = 100")
            with contextlib.closing(sqlite3.connect(database, timeout=10)) as db:
                db.execute("VACUUM")
            with contextlib.closing(sqlite3.connect(database)) as db:
                assert db.execute("SELECT rowid FROM DocObj WHERE docID = 1").fetchall() == [(1,)]
    result = app.quit()
    assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result
    assert sorted(titles(database)) == sorted(titles(sample))
    assert " ".join(words) in note_text(body(database, "Welcome to Tessary"))
    assert result.record["banners"] == [] and app.recovery_files() == []
