# SPDX-License-Identifier: GPL-3.0-or-later
"""Which database the window opens, without the window: a name checked
before SQLite sees it, the opener's refusals (busy, damaged, not a
database), and leaving a database whose text could not be saved."""

import pytest

from conftest import FakeTeller, bodies, make_db
from test_backups import damage
from test_window import locked
from tessary_app.text.plain_text import note_text
from tessary_app.store import NoteKey

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"


@pytest.mark.parametrize("name, path, problem", [
    (None, None, None),
    ("", None, None),
    (b"", None, None),
    ("notes.db", "notes.db", None),
    (b"caf\xc3\xa9.db", "caf\u00e9.db", None),
    (42, None, "The database name 42 is not a file name."),
    ("notes.db\0.txt", None, "The database name 'notes.db\\x00.txt' is not a file name."),
], ids=["none", "empty", "empty-bytes", "text", "bytes", "a-number", "nul"])
def test_a_database_name_is_a_file_name_or_says_why_not(name, path, problem):
    from tessary_app.window.database_files import database_path

    assert database_path(name) == (path, problem)


@pytest.fixture
def opener(qapp):
    from tessary_app.session.handover import DatabaseOwner
    from tessary_app.window.database_opener import DatabaseOpener

    made = DatabaseOpener(DatabaseOwner())
    made.said = []
    made.refused.connect(lambda *said: made.said.append(("refused", *said)))
    made.damaged.connect(lambda path, error: made.said.append(("damaged", path, error.kind)))
    yield made
    made.close()


def test_the_opener_gives_a_session_or_says_why_not(opener, tmp_path):
    database = make_db(tmp_path / "n.db", [(1, "One", "")], SCHEMA)
    with locked(database):
        assert opener.open(str(database)) is None
    [(said, message, status, can_retry)] = opener.said
    assert said == "refused" and can_retry and opener.retry_timer.isActive()
    assert message == status + " Trying again\u2026"

    bad = make_db(tmp_path / "bad.db", [(n, f"note {n}", "<p>x</p>" * 50) for n in range(99)],
                  SCHEMA)
    damage(bad)
    opener.said.clear()
    assert opener.open(str(bad)) is None
    assert opener.said == [("damaged", str(bad), "damaged")]

    opener.said.clear()
    assert opener.open(None, "The database name 42 is not a file name.") is None
    assert opener.said == [("refused", "The database name 42 is not a file name.",
                            "The database name 42 is not a file name.", False)]
    assert opener.path is None

    session, rows, after = opener.open(str(database))
    try:
        assert [row.title for row in rows] == ["One"] and after is None
        assert opener.path == str(database)
    finally:
        session.close()


@pytest.mark.parametrize("answer, stays, saved", [
    ("cancel", True, False),
    ("leave", False, False),
    ("retry-unlocked", False, True),
], ids=["cancel", "leave-unsaved", "retry-saves"])
def test_leaving_with_text_that_cannot_be_saved_asks_first(open_session, tmp_path, state_folder,
                                                           answer, stays, saved):
    from tessary_app.window.database_files import saved_before_leaving

    database = make_db(tmp_path / "n.db", [(1, "One", "<p>old</p>")], SCHEMA)
    session = open_session(database)
    note = session.open_note(NoteKey(1, b"1"), "One")
    note.document.setPlainText("new")
    lock = locked(database)
    lock.__enter__()

    class Teller(FakeTeller):
        def choose(self, icon, text, detail, choices, default):
            super().choose(icon, text, detail, choices, default)
            if answer == "retry-unlocked":
                lock.__exit__(None, None, None)  # the other program lets go meanwhile
                return "retry"
            return answer

    teller = Teller()
    try:
        assert saved_before_leaving(session, teller) is not stays
    finally:
        if answer != "retry-unlocked":
            lock.__exit__(None, None, None)
    [question] = teller.said("choose")
    assert question.startswith("1 note could not be saved: ")
    assert (note_text(bodies(database)["One"]) == "new") == saved
    assert bool(session.queue) != saved


def test_a_claim_is_one_files_whatever_its_inode_was_before(tmp_path, monkeypatch):
    """A deleted database's inode is given to the next new file: a window
    still showing the deleted one must not take the starts of that file,
    while another name of the same file still finds its window."""
    from tessary_app.session import handover

    first, second = tmp_path / "first.db", tmp_path / "second.db"
    for path in (first, second):
        path.write_bytes(b"")
    (tmp_path / "link.db").symlink_to(first)
    same_inode, real_stat = first.stat(), handover.os.stat
    monkeypatch.setattr(handover.os, "stat", lambda path, *rest, **options: (
        same_inode if str(path).startswith(str(tmp_path)) else real_stat(path, *rest, **options)))
    names = {name: handover.server_name(str(tmp_path / name))
             for name in ("first.db", "second.db", "link.db")}
    assert None not in names.values()
    assert names["first.db"] == names["link.db"] != names["second.db"]
