# SPDX-License-Identifier: GPL-3.0-or-later
"""The note shown and its tabs, without a window (tab_keeper): what is
kept in the settings for the next start, and what comes back of it when
notes went meanwhile, on a session of a temporary database."""

import contextlib
import sqlite3

import pytest
from PyQt5 import QtWidgets

from conftest import FakeTeller, make_db
from tessary_app.store import NoteKey

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"


@pytest.fixture
def tabs_of(open_session, host):
    """A TabKeeper on a session of the database given, with the settings
    it keeps the tabs in."""
    from tessary_app.editing.editor import NoteEditor
    from tessary_app.preferences.settings import Settings
    from tessary_app.search.index_keeper import IndexKeeper
    from tessary_app.search.note_search import NoteSearch
    from tessary_app.search.search_results import SearchResultsModel, SearchResultsView
    from tessary_app.tabs.note_tabs import NoteTabs
    from tessary_app.tabs.tab_keeper import TabKeeper
    from tessary_app.tree.note_model import NoteTreeModel
    from tessary_app.tree.note_view import NoteView
    from tessary_app.window.actions import Actions

    def make(path):
        session = open_session(path)
        notes = NoteTreeModel(host)
        editor, view, field, results, bar = host.adopt(
            NoteEditor(), NoteView(notes), QtWidgets.QLineEdit(),
            SearchResultsView(SearchResultsModel(host)), QtWidgets.QTabBar())
        search = NoteSearch(field, results, IndexKeeper(FakeTeller(), host), host)
        keeper = TabKeeper(NoteTabs(bar, editor, host), Actions(editor, view), editor, view,
                           search, notes, Settings(), lambda: session, lambda: str(path), host)
        return keeper, session

    return make


def letters(path, count=4):
    return make_db(path, [(n + 1, chr(97 + n), f"<p>text of {chr(97 + n)}</p>")
                          for n in range(count)], SCHEMA)


def titles(keeper):
    return [tab.note.title if tab.note is not None else tab.title for tab in keeper.tabs.tabs()]


def test_the_tabs_come_back_without_the_notes_gone_meanwhile(qapp, tabs_of, open_session,
                                                             tmp_path):
    database = letters(tmp_path / "t.db")
    keeper, session = tabs_of(database)
    for number in (1, 2, 3):
        keeper.show_note(NoteKey(number, str(number).encode()), new_tab=True)
    assert titles(keeper) == ["a", "b", "c"] and keeper.note.title == "c"
    keeper.close_all()
    open_session.close()
    with contextlib.closing(sqlite3.connect(database)) as other:
        other.execute("DELETE FROM DocObj WHERE docID = 2")
        other.commit()

    keeper, session = tabs_of(database)
    keeper.restore_tabs(keeper.first_note(session.list_notes()))
    assert titles(keeper) == ["a", "c"] and keeper.note.title == "c"
    # Tabs not shown are read when first shown.
    assert [tab.note is not None for tab in keeper.tabs.tabs()] == [False, True]


def test_without_the_note_shown_last_the_first_note_opens_alone(qapp, tabs_of, open_session,
                                                               tmp_path):
    database = letters(tmp_path / "t.db")
    keeper, session = tabs_of(database)
    for number in (2, 3):
        keeper.show_note(NoteKey(number, str(number).encode()), new_tab=True)
    keeper.close_all()
    open_session.close()
    with contextlib.closing(sqlite3.connect(database)) as other:
        other.execute("DELETE FROM DocObj WHERE docID = 3")  # the note shown last
        other.commit()

    keeper, session = tabs_of(database)
    rows = session.list_notes()
    first = keeper.first_note(rows)
    assert first == rows[0].key
    keeper.restore_tabs(first)
    assert titles(keeper) == ["a"] and keeper.note.title == "a"
    assert keeper.editor.toPlainText() == "text of a"
