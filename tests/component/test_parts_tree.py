# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree's parts without a window: the list as read from a session of a
temporary database (note_list) and the tree's commands (tree_keeper),
telling a FakeTeller what could not be done."""

import pytest
from PyQt5 import QtCore, QtWidgets

from conftest import FakeTeller, make_db
from tessary_app.tree.note_view import INTO

WAIT_MS = 10_000
SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"


class TreeParts:
    """The tree's model and view, its list and its commands, on `session`."""

    def __init__(self, session, path, settings, teller, host):
        from tessary_app.editing.editor import NoteEditor
        from tessary_app.tree.note_list import NoteList
        from tessary_app.tree.note_model import NoteTreeModel
        from tessary_app.tree.note_view import NoteView
        from tessary_app.tree.tree_keeper import TreeKeeper
        from tessary_app.window.actions import Actions

        self.session, self.teller = session, teller
        self.notes = NoteTreeModel(host)
        # A folder's notes are read as the view, shown, opens it.
        self.view, self.editor = host.adopt(NoteView(self.notes), NoteEditor())
        self.view.show()
        self.actions = Actions(self.editor, self.view)
        self.made = []  # the holders new notes were asked inside
        self.list = NoteList(self.notes, self.view, settings, lambda: session, lambda: None,
                             teller, host)
        self.tree = TreeKeeper(self.list, self.actions, QtWidgets.QMenu(host), lambda: session,
                               lambda: None, self.made.append, teller, host)
        rows, after = session.store.tree.top_page(None, 100)
        self.list.attach(session, path, rows, after)

    def key(self, title):
        return next(key for key in self.notes.nodes if self.notes.title_of(key) == title)

    def choose(self, title):
        self.view.select(self.key(title), announce=True)

    def outline(self, parent=QtCore.QModelIndex()):
        """"a b(c d) e": the tree as read (a folder not read shows "(+)")."""
        parts = []
        for row in range(self.notes.rowCount(parent)):
            index = self.notes.index(row, 0, parent)
            text = index.data()
            if self.notes.rowCount(index):
                text += "(" + self.outline(index) + ")"
            elif self.notes.hasChildren(index):
                text += "(+)"
            parts.append(text)
        return " ".join(parts)


@pytest.fixture
def tree_of(open_session, host):
    from tessary_app.preferences.settings import Settings

    def make(path, teller=None):
        return TreeParts(open_session(path), str(path), Settings(), teller or FakeTeller(), host)

    return make


def letters(path, count=4):
    return make_db(path, [(n + 1, chr(97 + n), "") for n in range(count)], SCHEMA)


@pytest.mark.parametrize("choose, command, outline, said", [
    ("a", "actionMoveIn", "a b c d", "There is no note above it to move it into."),
    ("b", "actionMoveOut", "a b c d", "It is at the top level already."),
    ("b", "actionMoveIn", "a(b) c d", None),
], ids=["into-nothing", "out-of-the-top", "into-the-note-above"])
def test_keyboard_moves_say_why_they_cannot_be_done(qapp, tree_of, tmp_path, choose, command,
                                                    outline, said):
    parts = tree_of(letters(tmp_path / "t.db"))
    parts.choose(choose)
    getattr(parts.actions, command).trigger()
    assert parts.outline() == outline
    assert parts.teller.said("report") == ([said] if said else [])


def test_a_read_only_database_changes_nothing(qapp, tree_of, tmp_path, monkeypatch):
    from tessary_app.store import notes as store_module

    monkeypatch.setattr(store_module, "_read_only_reason", lambda path: "it is on a CD")
    parts = tree_of(letters(tmp_path / "t.db"))
    assert parts.session.read_only
    parts.choose("b")
    for command in ("actionMoveIn", "actionPin", "actionNewSubNote"):
        getattr(parts.actions, command).trigger()
    # Only the notes' keeper is asked for a new note at the top, which it refuses.
    assert parts.outline() == "a b c d" and parts.made == [None] and parts.teller.told == []


def test_orders_pins_and_open_folders_are_kept_for_the_next_reading(qtbot, tree_of, tmp_path):
    database = make_db(tmp_path / "t.db", [(1, "a", ""), (2, "b", ""), (3, "zeta", ""),
                                           (4, "alpha", ""), (5, "c", "")], SCHEMA)
    parts = tree_of(database)
    for title in ("zeta", "alpha"):
        parts.tree.move(parts.key(title), INTO, parts.key("b"))
    qtbot.waitUntil(lambda: parts.outline() == "a b(zeta alpha) c", timeout=WAIT_MS)
    parts.choose("alpha")
    parts.actions.actionSortTitle.trigger()
    assert parts.outline() == "a b(alpha zeta) c"
    parts.choose("c")
    parts.actions.actionPin.trigger()
    assert parts.outline() == "c a b(alpha zeta)" and parts.actions.actionPin.isChecked()
    # A new sub-note is asked of the notes' keeper, inside the note chosen.
    parts.choose("a")
    parts.actions.actionNewSubNote.trigger()
    assert parts.made == [parts.key("a")]
    # Read again as at the next start: the folder open, its order, the pin.
    again = tree_of(database)
    qtbot.waitUntil(lambda: again.outline() == "c a b(alpha zeta)", timeout=WAIT_MS)
    assert again.teller.told == [] and parts.teller.told == []
