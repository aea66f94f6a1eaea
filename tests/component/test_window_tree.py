# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree, the tabs, links between notes, the quick switcher and the
command palette, in the real window on a virtual X server: notes dragged
with the mouse (xdotool), keys pressed as a user would."""

import contextlib
import re
import sqlite3
import subprocess

import pytest
from PyQt5 import QtCore, QtTest, QtWidgets

from conftest import bodies, make_db
from tessary_app.search import chooser
from tessary_app.search.search_results import PLACE_ROLE
from tessary_app.text.wording import NEW_NOTE_TITLE
from tessary_app.tree.note_view import INTO
from test_window import (  # noqa: F401  (launch is a fixture)
    WAIT_MS, answer_dialog, choose_in_dialog, key_of, launch, names, search_for, select,
    status, type_into, wait_saved, write_outside)

SCHEMA = "CREATE TABLE DocObj (docID INTEGER PRIMARY KEY, docDisplayName TEXT, docData TEXT)"


def letters_db(path, count=8):
    return make_db(path, [(number + 1, chr(ord("a") + number), f"<p>text of {chr(97 + number)}"
                           "</p>") for number in range(count)], SCHEMA)


def outline(window):
    """The tree as the view shows it: "a b(c d) e" (closed folders show
    no notes).  The view asks the model whether a note holds notes only
    where its flags allow it: they must say what the model says."""
    view, model = window.ui.tabMainL, window.notes

    def walk(parent):
        parts = []
        for row in range(model.rowCount(parent)):
            index = model.index(row, 0, parent)
            text = index.data()
            never = bool(index.flags() & QtCore.Qt.ItemNeverHasChildren)
            assert never != model.hasChildren(index), f"{text}: flags and model disagree"
            if view.isExpanded(index) and model.rowCount(index):
                text += "(" + walk(index) + ")"
            elif model.hasChildren(index):
                text += "(+)"
            parts.append(text)
        return " ".join(parts)

    return walk(QtCore.QModelIndex())


def stored_outline(database):
    from tessary_app.store import NoteStore

    store, _, _ = NoteStore.open(str(database))
    try:
        text, depth = "", 0
        for row, level in store.tree.flat():
            text += ")" * (depth - level) + ("(" if level > depth else " " if text else "") \
                + row.title
            depth = level
        return text + ")" * depth
    finally:
        store.close()


def restart(launch, window, database):
    window.close()
    return launch(DBName=str(database))


def tab_titles(window):
    return [tab.note.title if tab.note is not None else tab.title for tab in window.tabs.tabs()]


# ------------------------------------------------------------------ tabs


def test_tabs_each_keep_their_own_note_and_come_back(launch, tmp_path, qtbot):
    database = letters_db(tmp_path / "t.db", 22)
    window = launch(DBName=str(database))
    for title in "abcdefghijklmnopqrstuv"[1:]:
        window.ui.tabMainL.select(key_of(window, title))
        qtbot.keyClick(window.ui.tabMainL, QtCore.Qt.Key_T, QtCore.Qt.ControlModifier)
    assert tab_titles(window) == list("abcdefghijklmnopqrstuv") and window.note.title == "v"
    type_into(qtbot, window, " and v's own")
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_Tab, QtCore.Qt.ControlModifier)  # round to a
    assert window.note.title == "a" and window.ui.editor.toPlainText() == "text of a"
    type_into(qtbot, window, " and a's own")
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_Backtab,
                   QtCore.Qt.ControlModifier | QtCore.Qt.ShiftModifier)
    assert window.note.title == "v"
    # Each tab undoes its own typing only; both are saved, each in its note.
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_Z, QtCore.Qt.ControlModifier)
    assert window.ui.editor.toPlainText() == "text of v"
    wait_saved(qtbot, window)
    stored = bodies(database)
    assert "and a's own" in stored["a"] and "own" not in stored["v"]
    # Ctrl+W closes the tab shown; the one after it takes its place.
    window.tabs.step(-1)
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_W, QtCore.Qt.ControlModifier)
    assert "u" not in tab_titles(window) and window.note.title == "v"
    # A note open in a tab opens there again; the tabs come back at the next start.
    window.show_note(key_of(window, "c"))
    window = restart(launch, window, database)
    assert tab_titles(window) == [t for t in "abcdefghijklmnopqrstuv" if t != "u"]
    assert window.note.title == "c" and window.ui.noteTabs.currentIndex() == 2
    # Tabs not shown since the start are read when first shown.
    assert [tab.note is not None for tab in window.tabs.tabs()].count(True) == 1
    window.tabs.step(1)
    assert window.ui.editor.toPlainText() == "text of d"


def test_closing_the_last_tab_leaves_no_note_in_the_editor(launch, tmp_path, qtbot):
    database = letters_db(tmp_path / "l.db", 2)
    window = launch(DBName=str(database))
    assert tab_titles(window) == ["a"]
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_W, QtCore.Qt.ControlModifier)
    QtWidgets.QApplication.processEvents()
    assert tab_titles(window) == [] and window.note is None
    assert window.ui.editor.showing_notice and window.ui.editor.isReadOnly()
    # A note chosen then opens in a tab again.
    window.show_note(key_of(window, "b"))
    type_into(qtbot, window, " more")
    wait_saved(qtbot, window)
    assert "more" in bodies(database)["b"]


def test_ctrl_t_after_choosing_a_note_moves_it_to_a_new_tab(launch, tmp_path, qtbot):
    database = letters_db(tmp_path / "n.db", 4)
    window = launch(DBName=str(database))
    assert tab_titles(window) == ["a"]
    type_into(qtbot, window, " read this far", at_end=False)
    place = window.ui.editor.textCursor().position()
    # Choosing b shows it in the tab that showed a; Ctrl+T then opens b in a
    # new tab and gives the first tab its a back, where it was.
    assert select(window, "b") == "text of b"
    type_into(qtbot, window, " and b")
    qtbot.keyClick(window.ui.tabMainL, QtCore.Qt.Key_T, QtCore.Qt.ControlModifier)
    assert tab_titles(window) == ["a", "b"] and window.note.title == "b"
    assert window.ui.editor.toPlainText() == "text of b and b"
    window.tabs.step(-1)
    assert window.note.title == "a" and window.ui.editor.textCursor().position() == place
    assert window.ui.editor.toPlainText() == " read this fartext of a"
    # Once moved, Ctrl+T again opens nothing more.
    window.tabs.step(1)
    qtbot.keyClick(window.ui.tabMainL, QtCore.Qt.Key_T, QtCore.Qt.ControlModifier)
    assert tab_titles(window) == ["a", "b"] and window.note.title == "b"
    wait_saved(qtbot, window)
    stored = bodies(database)
    assert "and b" in stored["b"] and "read this far" in stored["a"]


def test_a_middle_click_opens_a_tab_behind_the_note_shown(launch, tmp_path, qtbot):
    window = launch(DBName=str(letters_db(tmp_path / "m.db", 4)))
    shown = window.note.title

    def middle_click(view, index):
        QtTest.QTest.mouseClick(view.viewport(), QtCore.Qt.MiddleButton,
                                pos=view.visualRect(index).center())

    view = window.ui.tabMainL
    middle_click(view, window.notes.index_of(key_of(window, "c")))
    assert tab_titles(window) == [shown, "c"] and window.note.title == shown
    search_for(qtbot, window, "text")
    results = window.ui.searchResults
    before, open_tabs = window.note.title, tab_titles(window)
    # The list taking the focus from the keyboard, with no row current (as
    # when the tree that had it is hidden by the search), opens nothing.
    QtWidgets.QApplication.setActiveWindow(window)
    window.ui.editor.setFocus()
    results.reset()
    results.setFocus(QtCore.Qt.TabFocusReason)
    QtWidgets.QApplication.processEvents()
    assert window.note.title == before and tab_titles(window) == open_tabs
    (row,) = [row for row, (key, _) in enumerate(window.search.found.notes)
              if key == key_of(window, "b")]
    middle_click(results, results.model().index(row, 0))
    assert sorted(tab_titles(window)) == sorted([*open_tabs, "b"])
    assert window.note.title == before


# ------------------------------------------------------------------ tree


def drag(window, source, target, where):
    """Drags the note `source` with the mouse onto the note `target`: its
    middle ("onto"), or just above or below it."""
    view = window.ui.tabMainL

    def point(title, offset):
        rect = view.visualRect(view.notes.index_of(key_of(window, title)))
        spot = rect.center() + QtCore.QPoint(0, offset * (rect.height() // 2 - 1))
        return view.viewport().mapToGlobal(spot)

    start = point(source, 0)
    end = point(target, {"onto": 0, "above": -1, "below": 1}[where])
    steps = []
    for fraction in (0.1, 0.3, 0.6, 0.9, 1.0):
        x = start.x() + (end.x() - start.x()) * fraction
        y = start.y() + (end.y() - start.y()) * fraction
        steps += ["mousemove", str(int(x)), str(int(y)), "sleep", "0.05"]
    subprocess.Popen(["xdotool", "mousemove", str(start.x()), str(start.y()), "mousedown", "1",
                      "sleep", "0.1", "mousemove", str(start.x()), str(start.y() + 8),
                      *steps, "sleep", "0.2", "mouseup", "1"])


def test_notes_dragged_onto_or_between_notes_and_moved_with_keys(launch, tmp_path, qtbot):
    database = letters_db(tmp_path / "d.db")
    window = launch(DBName=str(database))
    window.activateWindow()
    for source, target, where, expected in [
            ("c", "b", "onto", "a b(c) d e f g h"),
            ("e", "c", "below", "a b(c e) d f g h"),
            ("h", "a", "above", "h a b(c e) d f g"),
            ("b", "f", "onto", "h a d f(b(c e)) g")]:
        drag(window, source, target, where)
        qtbot.waitUntil(lambda: stored_outline(database) == expected.replace("(+)", ""),
                        timeout=WAIT_MS)
        qtbot.waitUntil(lambda: outline(window) == expected, timeout=WAIT_MS)
    # Alt+Right puts a note into the note above it, Alt+Left takes it out.
    view = window.ui.tabMainL
    view.setFocus()
    view.select(key_of(window, "g"), announce=True)
    qtbot.keyClick(view, QtCore.Qt.Key_Right, QtCore.Qt.AltModifier)
    assert outline(window) == "h a d f(b(c e) g)"
    view.select(key_of(window, "c"), announce=True)
    qtbot.keyClick(view, QtCore.Qt.Key_Left, QtCore.Qt.AltModifier)
    assert outline(window) == "h a d f(b(e) c g)" == stored_outline(database)
    # A new note inside the selected one; deleting a note takes what it holds.
    view.select(key_of(window, "e"), announce=True)
    window.ui.actionNewSubNote.trigger()
    qtbot.keyClicks(QtWidgets.QApplication.focusWidget(), "inner")
    qtbot.keyClick(QtWidgets.QApplication.focusWidget(), QtCore.Qt.Key_Return)
    qtbot.waitUntil(lambda: "e(inner)" in outline(window), timeout=WAIT_MS)
    window.show_note(key_of(window, "inner"), new_tab=True)
    view.select(key_of(window, "b"), announce=True)
    answer_dialog("Delete")
    window.ui.actionDelete.trigger()
    assert outline(window) == "h a d f(c g)" == stored_outline(database)
    assert "inner" not in tab_titles(window)
    # The status line counts every note, those inside folders too.
    qtbot.waitUntil(lambda: status(window) == f"6 notes in {database}", timeout=WAIT_MS)
    [entry] = window.session.trash()
    assert (entry.title, entry.notes) == ("b", 3)
    window.keeper.undo_delete()
    assert stored_outline(database) == "h a d f(b(e(inner)) c g)"
    assert window.note.title == "b" and "b(e(+))" in outline(window)
    qtbot.waitUntil(lambda: status(window) == f"9 notes in {database}", timeout=WAIT_MS)


def test_a_new_note_goes_right_after_the_chosen_one_in_its_folder(launch, tmp_path, qtbot):
    database = letters_db(tmp_path / "n.db", 4)
    window = launch(DBName=str(database))
    window.activateWindow()
    window.tree.move(key_of(window, "c"), INTO, key_of(window, "b"))
    assert outline(window) == "a b(c) d" == stored_outline(database)
    view = window.ui.tabMainL
    for chosen, title, expected in [("c", "one", "a b(c one) d"),
                                    ("a", "two", "a two b(c one) d"),
                                    ("d", "three", "a two b(c one) d three")]:
        view.setFocus()
        view.select(key_of(window, chosen), announce=True)
        qtbot.keyClick(view, QtCore.Qt.Key_N, QtCore.Qt.ControlModifier)
        qtbot.keyClicks(QtWidgets.QApplication.focusWidget(), title)
        qtbot.keyClick(QtWidgets.QApplication.focusWidget(), QtCore.Qt.Key_Return)
        qtbot.waitUntil(lambda: outline(window) == expected == stored_outline(database),
                        timeout=WAIT_MS)
        assert window.note.title == title


# What may read the list again while a new note's title is typed.
READ_AGAIN = {
    "another program changed a note": lambda window, database: (
        write_outside(database, "UPDATE DocObj SET docData = '<p>new</p>' WHERE docID = 1"),
        window.check_outside_changes()),
    "another program made a note": lambda window, database: (
        write_outside(database, "INSERT INTO DocObj VALUES (100, 'elsewhere', '')"),
        window.check_outside_changes()),
    "another program renamed the note being titled": lambda window, database: (
        write_outside(database, "UPDATE DocObj SET docDisplayName = 'theirs'"
                      " WHERE docDisplayName = ?", (NEW_NOTE_TITLE,)),
        window.check_outside_changes()),
    "the top level read again from its first page": lambda window, database:
        window.note_list.read_top_level(),
    "the note moved up with Alt+Up": lambda window, database: QtTest.QTest.keyClick(
        QtWidgets.QApplication.focusWidget(), QtCore.Qt.Key_Up, QtCore.Qt.AltModifier),
}


@pytest.mark.parametrize("read_again", READ_AGAIN.values(), ids=READ_AGAIN.keys())
def test_a_title_being_typed_keeps_every_key_while_the_list_is_read_again(
        launch, tmp_path, qtbot, read_again):
    database = letters_db(tmp_path / "t.db", 3)
    window = launch(DBName=str(database))
    window.activateWindow()
    view = window.ui.tabMainL
    view.setFocus()
    qtbot.keyClick(view, QtCore.Qt.Key_N, QtCore.Qt.ControlModifier)
    qtbot.keyClicks(QtWidgets.QApplication.focusWidget(), "Tit")
    read_again(window, database)
    assert isinstance(QtWidgets.QApplication.focusWidget(), QtWidgets.QLineEdit)
    qtbot.keyClicks(QtWidgets.QApplication.focusWidget(), "le")
    qtbot.keyClick(QtWidgets.QApplication.focusWidget(), QtCore.Qt.Key_Return)
    qtbot.waitUntil(lambda: window.note is not None and window.note.title == "Title",
                    timeout=WAIT_MS)
    titles = set(bodies(database))
    assert "Title" in titles and not {NEW_NOTE_TITLE, "theirs"} & titles
    assert "Title" in outline(window).split()
    # The keys go on into the new note's text, as after any title typed.
    qtbot.waitUntil(lambda: QtWidgets.QApplication.focusWidget() is window.ui.editor,
                    timeout=WAIT_MS)


def test_folders_orders_and_pins_are_kept_for_the_next_start(launch, tmp_path, qtbot):
    database = letters_db(tmp_path / "f.db")
    with contextlib.closing(sqlite3.connect(database)) as db:
        db.executemany("UPDATE DocObj SET docDisplayName = ? WHERE docID = ?",
                       [("zeta", 3), ("alpha", 4), ("mid", 5)])
        db.commit()
    window = launch(DBName=str(database))
    tree = window.session.store.tree
    for title in ("zeta", "alpha", "mid"):
        tree.move(key_of(window, title), key_of(window, "b").doc_key)
    window.note_list.reload_list()
    view = window.ui.tabMainL
    view.expand(view.notes.index_of(key_of(window, "b")))
    assert outline(window) == "a b(zeta alpha mid) f g h"
    view.select(key_of(window, "mid"), announce=True)
    window.ui.actionSortTitle.trigger()
    assert outline(window) == "a b(alpha mid zeta) f g h"
    view.select(key_of(window, "g"), announce=True)
    window.ui.actionPin.trigger()
    assert outline(window).startswith("g a b(") and view.notes.is_pinned(key_of(window, "g"))
    # Times in the tooltip: Tessary made none of these notes.
    tip = view.notes.index_of(key_of(window, "a")).data(QtCore.Qt.ToolTipRole)
    assert tip == "Created: unknown\nChanged: unknown"
    window = restart(launch, window, database)
    assert outline(window) == "g a b(alpha mid zeta) f h"
    window.ui.tabMainL.collapse(window.notes.index_of(key_of(window, "b")))
    window = restart(launch, window, database)
    assert outline(window) == "g a b(+) f h"


# ------------------------------------------------------ links and choosers


def test_links_lead_to_notes_their_trash_or_nowhere_and_show_backlinks(launch, tmp_path,
                                                                       qtbot):
    database = make_db(tmp_path / "l.db", [
        (1, "Index", '<p><a href="tessary://note/2">two</a> <a href="tessary://note/3">three</a>'
                     ' <a href="tessary://note/9">gone</a></p>'),
        (2, "Two", "<p>second</p>"), (3, "Three", "<p>third</p>")], SCHEMA)
    window = launch(DBName=str(database))
    window.index.start()
    qtbot.waitUntil(lambda: window.index.driver.complete, timeout=WAIT_MS)
    window.links.follow_link("tessary://note/2")
    assert window.note.title == "Two"
    qtbot.waitUntil(lambda: window.ui.backlinks.isVisible(), timeout=WAIT_MS)
    assert re.sub("<[^>]+>", "", window.ui.backlinks.text()) == "Linked from: Index"
    window.ui.backlinks.linkActivated.emit("0")
    assert window.note.title == "Index"
    window.show_note(key_of(window, "Three"))
    answer_dialog("Delete")
    window.keeper.delete_note()
    window.show_note(key_of(window, "Index"))
    answer_dialog("Restore")  # the link offers the note in the trash back
    window.links.follow_link("tessary://note/3")
    assert window.note.title == "Three" and window.session.trash() == []
    window.links.follow_link("tessary://note/9")
    assert "no longer exists" in window.ui.banners.text("link")


def test_notes_of_the_same_title_show_where_they_are_in_ctrl_p_and_the_search(
        launch, tmp_path, qtbot):
    database = make_db(tmp_path / "p.db", [
        (1, "Projects", "<p>work</p>"), (2, "2026", "<p>this year</p>"),
        (3, "Plan", "<p>plan for the year</p>"), (4, "Plan", "<p>plan of the house</p>"),
        (5, "Planets", "<p>plan of the sky</p>")], SCHEMA)
    window = launch(DBName=str(database))
    window.activateWindow()
    keys = {key.rowid: key for key in window.notes.nodes}
    window.tree.move(keys[2], INTO, keys[1])
    window.tree.move(keys[3], INTO, keys[2])
    wanted = {("Plan", "Projects \u203a 2026"), ("Plan", ""), ("Planets", "")}
    shown = []

    def read_switcher():
        dialog = QtWidgets.QApplication.activeModalWidget()
        if dialog is None:
            QtCore.QTimer.singleShot(20, read_switcher)
            return
        dialog.findChild(QtWidgets.QLineEdit, "chooserField").setText("plan")
        entries = dialog.findChild(QtWidgets.QListWidget, "chooserList")
        shown.extend((choice.text, choice.detail) for choice in (
            entries.item(row).data(chooser.VALUE_ROLE) for row in range(entries.count())))
        dialog.reject()

    QtCore.QTimer.singleShot(0, read_switcher)
    window.ui.actionQuickOpen.trigger()
    assert set(shown) == wanted
    search_for(qtbot, window, "plan")
    results = window.ui.searchResults.model()
    assert {(results.index(row).data(), results.index(row).data(PLACE_ROLE))
            for row in range(results.rowCount())} == wanted


def test_quick_switcher_and_command_palette(launch, tmp_path, qtbot):
    database = make_db(tmp_path / "s.db", [(1, "Groceries", ""), (2, "Quarterly report", ""),
                                           (3, "Garden plans", "")], SCHEMA)
    window = launch(DBName=str(database))
    window.ui.editor.setFocus()
    choose_in_dialog(qtbot, "qrep")
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_P, QtCore.Qt.ControlModifier)
    assert window.note.title == "Quarterly report" and len(window.tabs) == 1
    choose_in_dialog(qtbot, "gard", QtCore.Qt.ControlModifier)  # Ctrl+Enter: a new tab
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_P, QtCore.Qt.ControlModifier)
    assert tab_titles(window) == ["Quarterly report", "Garden plans"]
    assert window.note.title == "Garden plans"
    # The palette runs a command by its name: here, a new note.
    choose_in_dialog(qtbot, "new note")
    qtbot.keyClick(window.ui.editor, QtCore.Qt.Key_P,
                   QtCore.Qt.ControlModifier | QtCore.Qt.ShiftModifier)
    qtbot.waitUntil(lambda: "Untitled note" in names(window), timeout=WAIT_MS)
