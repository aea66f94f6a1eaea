# SPDX-License-Identifier: GPL-3.0-or-later
"""The built Tessary as its users meet it: typed into with xdotool under a
virtual X server, quit with Ctrl+Q, killed, stopped by the session, and run
beside Refont; the database is checked afterwards."""

import contextlib
import re
import shutil
import signal
import sqlite3

from conftest import reliability, sample_database, wait_for
from tessary_app.text.plain_text import note_text

rows_of = reliability.rows_of
integrity = reliability.integrity


def body(database, doc_id):
    with contextlib.closing(sqlite3.connect(database)) as db:
        (value,), = db.execute("SELECT docData FROM DocObj WHERE docID = ?", (doc_id,))
    return value


def others_unchanged(database, before, edited):
    """Every row but those of `edited` (docIDs) holds what it held before."""
    now = {row[1]: row for row in rows_of(database)}
    for row in before:
        if row[1] not in edited:
            assert now[row[1]] == row, f"note {row[1]} changed"


def test_typing_and_a_new_note_are_saved_when_ctrl_q_quits(app, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    before = rows_of(database)
    app.start(database)
    # The first note is open, with the cursor in it.
    app.type("Typed by a user. ")
    app.key("ctrl+n")
    app.type("Groceries")
    app.key("Return")
    app.type("Milk and bread")
    result = app.quit()
    assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result
    assert note_text(body(database, 1)).startswith("typed by a user. welcome to tessary")
    with contextlib.closing(sqlite3.connect(database)) as db:
        ((title, text),) = db.execute(
            "SELECT docDisplayName, docData FROM DocObj WHERE docID = 9").fetchall()
    assert (title, note_text(text)) == ("Groceries", "milk and bread")
    others_unchanged(database, before, edited={1, 9})
    assert integrity(database) == [("ok",)]
    assert app.recovery_files() == []


def test_killed_while_typing_loses_at_most_the_last_seconds(app, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    before = rows_of(database)
    app.start(database)
    app.type("Saved before the kill. ")
    wait_for(lambda: "Saved before the kill." in body(database, 1), "the autosave")
    app.type("Typed just before. ")
    app.process.send_signal(signal.SIGKILL)
    app.finish()
    assert integrity(database) == [("ok",)]
    assert note_text(body(database, 1)).startswith("saved before the kill.")
    others_unchanged(database, before, edited={1})
    # What was typed in the last second may be in a recovery file: the
    # trials of test_kill_trials measure that; it is cleared here.
    assert all(note["title"] == "Welcome to Tessary"
               for copy in app.recovery_files() for note in copy["notes"])
    shutil.rmtree(app.state_folder, ignore_errors=True)

    # Text that the database refuses goes to the recovery file, which a kill
    # leaves behind and the next start offers back.
    saved = body(database, 1)
    app.start(database)
    holder = sqlite3.connect(database, isolation_level=None)
    try:
        holder.execute("BEGIN EXCLUSIVE")
        app.type("Kept in the recovery file. ")
        wait_for(lambda: any("Kept in the recovery file." in note["html"]
                             for copy in app.recovery_files() for note in copy["notes"]),
                 "the recovery copy")
        app.process.send_signal(signal.SIGKILL)
        app.finish()
    finally:
        holder.execute("ROLLBACK")
        holder.close()
    assert integrity(database) == [("ok",)] and body(database, 1) == saved
    ((recovered,),) = [copy["notes"] for copy in app.recovery_files()]
    assert recovered["title"] == "Welcome to Tessary"
    app.start(database)
    result = app.quit()
    assert result.record["banners"] == [
        f"Tessary kept the text of 1 note that could not be saved before it was closed"
        f" ({recovered['when']})."]


def test_refont_while_tessary_edits(app, corpus, tmp_path):
    database = corpus.copy(tmp_path / "notes.db")
    app.start(database)
    app.type("Before. ")
    refont = reliability.refont_process([str(database), *reliability.FONTS])
    words = []
    try:
        # The user goes on writing while Refont rewrites every note.
        while refont.poll() is None and len(words) < 200:
            words.append(f"w{len(words)}")
            app.type(words[-1] + " ")
        stdout, stderr = reliability.finish(refont)
    finally:
        refont.kill()
    assert (refont.returncode, reliability.refont.finished(stdout)) == (0, True), stderr
    app.type("After.")
    # The window now shows Refont's work: the next note in the list.
    app.key("ctrl+shift+f", "Escape", "Down")
    result = app.quit()
    assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result

    assert integrity(database) == [("ok",)]
    assert result.record["note"].startswith("Note 2 ")
    assert "font-family:'Arial'" in result.record["html"]
    now = rows_of(database)
    # Nothing is lost and nothing is doubled: every other note is Refont's
    # rewrite, and the edited one holds Refont's fonts and every word typed,
    # merged; no other version of it was needed.
    expected = {row[1]: row for row in corpus.after}
    assert len(now) == len(corpus.after)
    for row in now:
        if row[1] != 1:
            assert row == expected[row[1]], f"note {row[1]}"
    edited = body(database, 1)
    typed = " ".join(["before.", *words, "after."])
    assert typed.casefold() in note_text(edited), note_text(edited)[:300]
    # Only Refont's families (and Qt's own generic one, which it writes for
    # the line breaks of a code listing whenever it saves such a note).
    families = set(re.findall(r"font-family:'([^']*)'", edited)) - {"monospace"}
    assert families <= set(re.findall(r"font-family:'([^']*)'", expected[1][4].decode())), families


def test_sigterm_saves_like_closing_the_window(app, tmp_path):
    database = sample_database(tmp_path / "notes.db")
    app.without_autosave()
    app.start(database)
    app.type("Saved on SIGTERM. ")
    # Keys still on their way when the signal comes are not the window's.
    app.wait_until_received("Saved on SIGTERM.")
    app.process.send_signal(signal.SIGTERM)
    result = app.finish()
    assert (result.returncode, result.stdout) == (0, "Quit OK\n"), result
    assert "Saved on SIGTERM." in body(database, 1)


def test_a_link_to_a_note_still_leads_there_once_it_is_renamed(app, tmp_path):
    database = tmp_path / "notes.db"
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.execute("CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT,"
                   " docData TEXT)")
        db.executemany("INSERT INTO DocObj VALUES (?, ?, ?)",
                       [(1, "Index", "<p>See</p>"), (2, "Plan", "<p>The plan.</p>")])
        db.commit()
    app.start(database)
    # Ctrl+K links the end of "Index" to the note chosen by its title.  (The
    # focus is given back after each dialog: there is no window manager.)
    app.key("ctrl+End", "space", "ctrl+k")
    app.type("plan")
    app.key("Return")
    wait_for(lambda: "tessary://note/2" in body(database, 1), "the link to be saved")
    # Ctrl+P goes to the note; F2 renames it.
    app.focus()
    app.key("ctrl+p")
    app.type("plan")
    app.key("Return")
    app.focus()
    app.key("F2", "ctrl+a")
    app.type("Project plan")
    app.key("Return")
    wait_for(lambda: rows_of(database)[1][2] == b"Project plan", "the new title")
    # Back in "Index", the link (whose text was the old title) leads to the note.
    app.key("ctrl+p")
    app.type("index")
    app.key("Return")
    app.focus()
    app.key("ctrl+End", "Left", "Left", "alt+Return")
    result = app.quit()
    assert (result.returncode, result.record["note"]) == (0, "Project plan"), result
    assert 'href="tessary://note/2"' in body(database, 1)
