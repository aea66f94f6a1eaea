# SPDX-License-Identifier: GPL-3.0-or-later
"""Back and forward: one tab's visits without a window, then the window's
tabs, the cursor put back, keys, mouse buttons and a note deleted since."""

import pytest
from PyQt5 import QtCore, QtGui

from conftest import make_db
from tessary_app.navigation.visits import MOST_VISITS, Visits
from test_window import WAIT_MS, key_of, launch, select  # noqa: F401

Qt = QtCore.Qt


def same(one, other):
    return one == other


def visited(*keys):
    visits = Visits()
    for key in keys:
        visits.shown(key, same)
    return visits


def keys_of(visits):
    return [visit.key for visit in visits.entries], visits.at


# ------------------------------------------------------------- visits

@pytest.mark.parametrize("steps, expected", [
    ((), (["a", "b", "c"], 2)),
    ((-1,), (["a", "b", "c"], 1)),
    ((-1, -1, -1), (["a", "b", "c"], 0)),  # no further back than the first
    ((-1, -1, 1), (["a", "b", "c"], 1)),
    ((1,), (["a", "b", "c"], 2)),  # nothing ahead
])
def test_back_and_forward_step_through_the_visits(steps, expected):
    visits = visited("a", "b", "c")
    for step in steps:
        visits.go(step)
    assert keys_of(visits) == expected


def test_a_new_note_after_back_ends_the_visits_ahead_and_each_keeps_its_cursor():
    visits = visited("a", "b")
    visits.moved("b", 7, same)
    visits.moved("a", 3, same)  # not shown: no visit of it changes
    assert visits.go(-1).key == "a" and visits.current.position == 0
    visits.moved("a", 4, same)
    visits.shown("a", same)  # shown by Back: still one visit
    assert keys_of(visits) == (["a", "b"], 0)
    assert visits.go(1).position == 7
    visits.go(-1)
    visits.shown("c", same)
    assert keys_of(visits) == (["a", "c"], 1)
    assert [visit.position for visit in visits.entries] == [4, 0]


def test_visits_of_a_note_that_is_gone_are_passed_by():
    visits = visited("a", "gone", "b", "gone", "a", "c")
    visits.forget("gone", same)
    assert keys_of(visits) == (["a", "b", "a", "c"], 3)
    visits = visited("a", "b", "a")
    visits.forget("b", same)  # two visits of "a" side by side become one
    assert keys_of(visits) == (["a"], 0)
    assert keys_of(visited().go(-1) or Visits()) == ([], -1)
    visits = visited("a", "gone", "c")
    visits.go(-1)
    visits.drop(-1)
    assert keys_of(visits) == (["a", "c"], 1) and visits.go(-1).key == "a"
    visits = visited("a", "gone", "c")
    visits.go(-1), visits.go(-1), visits.go(1)
    visits.drop(1)
    assert keys_of(visits) == (["a", "c"], 0) and visits.go(1).key == "c"


def test_a_tab_remembers_so_many_visits_at_most():
    visits = visited(*range(MOST_VISITS + 5))
    assert len(visits.entries) == MOST_VISITS and visits.entries[0].key == 5
    assert visits.at == MOST_VISITS - 1


# ------------------------------------------------------------ the window

def notes_db(tmp_path):
    return make_db(tmp_path / "n.db", [
        (number, title, f"<p>{title} {'text ' * 30}</p>")
        for number, title in enumerate(("Alpha", "Beta", "Gamma", "Delta"), 1)])


def put_cursor(editor, position):
    cursor = editor.textCursor()
    cursor.setPosition(position)
    editor.setTextCursor(cursor)


def shown(window):
    return window.note.title if window.note is not None else None


def test_back_and_forward_per_tab_with_the_cursor_where_it_was(launch, tmp_path, qtbot):
    window = launch(DBName=str(notes_db(tmp_path)))
    editor, navigator = window.ui.editor, window.navigator
    qtbot.waitUntil(lambda: shown(window) == "Alpha", timeout=WAIT_MS)
    assert not window.navigator.actionBack.isEnabled()
    put_cursor(editor, 12)
    select(window, "Beta")  # the tree
    qtbot.waitUntil(lambda: shown(window) == "Beta", timeout=WAIT_MS)
    put_cursor(editor, 20)
    window.go_to(key_of(window, "Gamma"))  # as a link does
    qtbot.waitUntil(lambda: shown(window) == "Gamma", timeout=WAIT_MS)
    assert window.navigator.actionBack.isEnabled() and not window.navigator.actionForward.isEnabled()

    editor.setFocus()
    qtbot.keyClick(editor, Qt.Key_Left, Qt.AltModifier)
    assert (shown(window), editor.textCursor().position()) == ("Beta", 20)
    window.navigator.actionBack.trigger()
    assert (shown(window), editor.textCursor().position()) == ("Alpha", 12)
    assert not window.navigator.actionBack.isEnabled()
    qtbot.mouseClick(window.ui.tabMainL.viewport(), Qt.ForwardButton)
    assert shown(window) == "Beta" and window.navigator.actionForward.isEnabled()
    qtbot.mouseClick(editor.viewport(), Qt.ForwardButton)
    assert shown(window) == "Gamma" and not window.navigator.actionForward.isEnabled()

    # A new tab starts its own visits; the first tab keeps its own.
    window.show_note(key_of(window, "Delta"), new_tab=True)
    assert shown(window) == "Delta" and not window.navigator.actionBack.isEnabled()
    window.tabs.step(-1)
    assert shown(window) == "Gamma"
    qtbot.keyClick(editor, Qt.Key_Left, Qt.AltModifier)
    assert shown(window) == "Beta" and len(window.tabs) == 2
    # Going somewhere new from Beta ends what lay ahead (Gamma).
    select(window, "Alpha")
    qtbot.waitUntil(lambda: shown(window) == "Alpha", timeout=WAIT_MS)
    assert not window.navigator.actionForward.isEnabled()
    assert [visit.key for visit in navigator.visits[window.tabs.current.slot].entries] == [
        key_of(window, title) for title in ("Alpha", "Beta", "Alpha")]


def test_back_passes_by_a_note_deleted_since_and_alt_left_in_the_tree_still_moves(
        launch, tmp_path, qtbot):
    window = launch(DBName=str(notes_db(tmp_path)))
    qtbot.waitUntil(lambda: shown(window) == "Alpha", timeout=WAIT_MS)
    for title in ("Beta", "Gamma"):
        select(window, title)
        qtbot.waitUntil(lambda: shown(window) == title, timeout=WAIT_MS)
    beta = key_of(window, "Beta")
    assert window.keeper.trash_note(beta, "Beta") is not None
    window.navigator.actionBack.trigger()
    assert shown(window) == "Alpha"
    # In the tree Alt+Left is Move Out, as before: no step back.
    view = window.ui.tabMainL
    view.setFocus()
    qtbot.keyClick(view, Qt.Key_Left, Qt.AltModifier)
    assert shown(window) == "Alpha"
    assert window.ui.actionMoveOut.shortcut() == QtGui.QKeySequence("Alt+Left")
