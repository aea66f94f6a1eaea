# SPDX-License-Identifier: GPL-3.0-or-later
"""The search's parts on their own, each on a session of a temporary
database: the index keeper, which follows what the session says changed,
and the note switcher's list of titles."""

import contextlib
import shutil
import sqlite3

import pytest

from conftest import FakeTeller, make_db
from tessary_app.session.outside_watcher import DATA
from tessary_app.store import NoteKey

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"
WAIT_MS = 30_000


@pytest.fixture
def keeper_of(open_session, host):
    """An IndexKeeper on a session of the database given; stopped after."""
    from tessary_app.search.index_keeper import IndexKeeper

    made = []

    def make(path, teller=None):
        session = open_session(path)
        keeper = IndexKeeper(teller or FakeTeller(), host)
        keeper.use(session)
        made.append(keeper)
        return keeper, session

    yield make
    for keeper in made:
        keeper.use(None)


def titles_found(driver, words):
    return sorted(note.title for note in driver.search(words).notes)


def test_the_index_follows_what_the_session_changed_and_stops_with_it(qtbot, keeper_of,
                                                                      tmp_path):
    database = make_db(tmp_path / "n.db", [(1, "Alpha", "<p>apple</p>"),
                                           (2, "Beta", "<p>banana</p>")], SCHEMA)
    keeper, session = keeper_of(database)
    with qtbot.waitSignal(keeper.started, timeout=WAIT_MS) as started:
        driver = keeper.start()
    assert started.args == [driver] and keeper.start() is driver  # started once
    qtbot.waitUntil(lambda: driver.complete, timeout=WAIT_MS)

    # Tessary's own changes: made, renamed.
    key = session.create_note("Cherry", "<p>cherry pie</p>")
    qtbot.waitUntil(lambda: titles_found(driver, "cherry") == ["Cherry"], timeout=WAIT_MS)
    session.rename_note(key, "Damson")
    qtbot.waitUntil(lambda: titles_found(driver, "damson") == ["Damson"], timeout=WAIT_MS)
    # Another program's change, as the session's watcher reports it.
    with contextlib.closing(sqlite3.connect(database)) as other:
        other.execute("UPDATE DocObj SET docData = '<p>outside</p>' WHERE docID = 2")
        other.commit()
    session.on_outside_change(DATA)
    qtbot.waitUntil(lambda: titles_found(driver, "outside") == ["Beta"], timeout=WAIT_MS)

    keeper.use(None)
    assert keeper.driver is None and driver.worker is None
    session.create_note("Elder")  # told to no index: nothing fails
    assert keeper.start() is None


def test_a_file_put_in_the_databases_place_gets_an_index_of_its_own(qtbot, keeper_of,
                                                                    tmp_path):
    database = make_db(tmp_path / "n.db", [(1, "Alpha", "<p>apple</p>")], SCHEMA)
    other = make_db(tmp_path / "other.db", [(1, "Zulu", "<p>zebra</p>")], SCHEMA)
    keeper, session = keeper_of(database)
    first = keeper.start()
    qtbot.waitUntil(lambda: first.complete, timeout=WAIT_MS)
    shutil.copy(other, database)
    with qtbot.waitSignal(keeper.started, timeout=WAIT_MS) as started:
        session.reopen_replaced_file()
    second = started.args[0]
    assert second is keeper.driver and second is not first and first.worker is None
    qtbot.waitUntil(lambda: titles_found(second, "zebra") == ["Zulu"], timeout=WAIT_MS)
    assert titles_found(second, "apple") == []


def test_without_rowids_or_a_place_for_it_there_is_no_index(qtbot, keeper_of, tmp_path,
                                                            monkeypatch):
    from tessary_app.search import index_driver
    from tessary_app.store import StoreError

    no_rowids = make_db(tmp_path / "w.db", [("a", "Alpha", "")],
                        "CREATE TABLE DocObj (docID TEXT PRIMARY KEY, docDisplayName, docData)"
                        " WITHOUT ROWID")
    keeper, _ = keeper_of(no_rowids)
    with qtbot.assertNotEmitted(keeper.started):
        assert keeper.start() is None

    def refuse(*_args, **_kwargs):
        raise StoreError("The search index cannot be kept here.")

    monkeypatch.setattr(index_driver, "IndexDriver", refuse)
    teller = FakeTeller()
    keeper, _ = keeper_of(make_db(tmp_path / "n.db", [(1, "Alpha", "")], SCHEMA), teller)
    assert keeper.start() is None
    assert teller.told == [("warn", "The search index cannot be kept here. Notes are searched"
                                    " without it.", "index")]


def test_the_switcher_lists_titles_newest_first_from_the_store_or_the_index(
        qtbot, keeper_of, host, tmp_path):
    from tessary_app.search.note_switcher import NoteSwitcher
    from tessary_app.window.actions import Actions
    from tessary_app.editing.editor import NoteEditor
    from tessary_app.tree.note_model import NoteTreeModel
    from tessary_app.tree.note_view import NoteView

    database = make_db(tmp_path / "n.db", [(1, "Alpha", ""), (2, "Beta", "")], SCHEMA)
    keeper, session = keeper_of(database)
    teller = FakeTeller()
    editor, view = host.adopt(NoteEditor(), NoteView(NoteTreeModel(host)))
    switcher = NoteSwitcher(Actions(editor, view), keeper, lambda: session, teller, host)
    from_store = switcher.note_catalogue()  # no times known: the higher docID first
    assert [title for _, title in from_store] == ["Beta", "Alpha"]
    key = session.create_note("Gamma")
    assert switcher.note_catalogue() == from_store  # kept until told
    switcher.forget()
    driver = keeper.start()
    qtbot.waitUntil(lambda: driver.complete, timeout=WAIT_MS)
    listed = switcher.note_catalogue()
    assert listed[0] == (key, "Gamma") and sorted(title for _, title in listed) == [
        "Alpha", "Beta", "Gamma"]
    assert all(isinstance(found, NoteKey) for found, _ in listed)
    assert teller.told == []


def test_the_search_goes_on_in_a_file_put_in_the_databases_place(qtbot, keeper_of, host,
                                                                 tmp_path):
    """A sync tool or a restore replaced the file: the search asks the new
    file's index, not the one closed with the old file."""
    from PyQt5 import QtWidgets
    from tessary_app.search.note_search import NoteSearch
    from tessary_app.search.search_results import SearchResultsModel, SearchResultsView

    database = make_db(tmp_path / "n.db", [(1, "Alpha", "<p>apple</p>")], SCHEMA)
    other = make_db(tmp_path / "other.db", [(1, "Zulu", "<p>zebra</p>")], SCHEMA)
    keeper, session = keeper_of(database)
    field, results = host.adopt(QtWidgets.QLineEdit(),
                                SearchResultsView(SearchResultsModel(host)))
    search = NoteSearch(field, results, keeper, host)
    search.use(session)
    field.setText("apple")
    qtbot.waitUntil(lambda: search.found.complete and [
        title for _, title in search.found.notes] == ["Alpha"], timeout=WAIT_MS)
    shutil.copy(other, database)
    session.reopen_replaced_file()
    field.setText("zebra")
    qtbot.waitUntil(lambda: search.found.complete and [
        title for _, title in search.found.notes] == ["Zulu"], timeout=WAIT_MS)
