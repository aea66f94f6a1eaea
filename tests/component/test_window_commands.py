# SPDX-License-Identifier: GPL-3.0-or-later
"""The editor's commands in the real window (Xvfb, pytest-qt): menus and
toolbar, their keys and state, formats that stay with their note, the
status bar's counts, the first note of an empty database, the editor
following the search, and notes in and out (drops, what the export offers)."""

import re

import pytest

from PyQt5 import QtCore, QtGui, QtWidgets

from conftest import bodies, make_db, with_next_dialog
from tessary_app.exchange import printing
from tessary_app.store import NoteStore
from test_window import (WAIT_MS, answer_dialog, launch, names, search_for,  # noqa: F401
                         select, status)
from test_window_editor import box_point, claimed_shortcuts, outline_of, stored_items

Qt = QtCore.Qt
CTRL, SHIFT, ALT = Qt.ControlModifier, Qt.ShiftModifier, Qt.AltModifier


def menu_texts(menu):
    return [action.text().replace("&", "") for action in menu.actions() if action.text()]


def note_db(tmp_path, *notes):
    return make_db(tmp_path / "n.db", [(number, title, body)
                                       for number, (title, body) in enumerate(notes, 1)])


# ------------------------------------------------------ menus and toolbar

def test_every_command_has_one_key_a_menu_and_a_name(launch, sample_db):
    window = launch(DBName=str(sample_db))
    ui = window.ui
    claimed = claimed_shortcuts(window)
    assert {key: names for key, names in claimed.items() if len(names) > 1} == {}
    for key in ("Ctrl+Z", "Ctrl+Y", "Ctrl+Shift+Z", "Ctrl+X", "Ctrl+C", "Ctrl+V",
                "Ctrl+Shift+V", "Ctrl+A", "Ctrl+F", "Ctrl++", "Ctrl+-", "Ctrl+0", "Ctrl+,",
                "Ctrl+Alt+2", "Ctrl+Shift+E", "Ctrl+Shift+I"):
        assert key in claimed, key
    assert menu_texts(ui.menuEdit)[:7] == ["Undo", "Redo", "Cut", "Copy", "Paste",
                                           "Paste as Plain Text",
                                           "Paste Image at Original Size"]
    assert {"Select All", "Find in Note\u2026", "Preferences\u2026"} <= set(
        menu_texts(ui.menuEdit))
    assert {"Import\u2026", "Export\u2026", "Print\u2026", "Print Preview\u2026"} <= set(
        menu_texts(ui.menuFile))
    # Every editor command is in a menu, and every command in a menu has a
    # name for a palette; the toolbar's buttons show icons, tips name keys.
    in_menus = {action for menu in (ui.menuFile, ui.menuEdit, ui.menuView, ui.menuFormat,
                                    ui.menuNotes) for action in menu.actions()}
    named = {action for _, action in ui.actions.all()}
    # An editor command may be in a submenu (Format > Table).
    assert set(ui.actions.in_editor) <= in_menus | {
        entry for action in in_menus if action.menu() is not None
        for entry in action.menu().actions()}
    assert {action for action in in_menus if action.text() and not action.menu()} <= named
    for action in ui.toolBar.actions():
        if isinstance(ui.toolBar.widgetForAction(action), QtWidgets.QToolButton):
            assert not action.icon().isNull(), action.text()
            keys = action.shortcut().toString(QtGui.QKeySequence.NativeText)
            assert not keys or keys in action.toolTip(), action.toolTip()
    assert "Ctrl+Alt+0" in ui.headingBox.toolTip()


def test_the_toolbar_shows_the_format_at_the_cursor(launch, tmp_path, qtbot):
    database = note_db(tmp_path, ("Formats", "<h2>Head</h2><p><b>bold</b> plain</p>"
                                              "<ul><li>\u2610 task</li></ul>"))
    window = launch(DBName=str(database))
    ui, editor = window.ui, window.ui.editor

    def at(text):
        found = editor.document().find(text)
        cursor = editor.textCursor()
        cursor.setPosition(found.selectionStart() + 1)
        editor.setTextCursor(cursor)
        return {name: getattr(ui, name).isChecked()
                for name in ("actionBold", "actionBullets", "actionChecklist")}, \
            ui.headingBox.currentText()

    assert at("Head") == ({"actionBold": False, "actionBullets": False,
                           "actionChecklist": False}, "Heading 2")
    assert at("bold") == ({"actionBold": True, "actionBullets": False,
                           "actionChecklist": False}, "Body text")
    assert at("task") == ({"actionBold": False, "actionBullets": False,
                           "actionChecklist": True}, "Body text")
    # The style box sets the style as the heading commands do.
    at("plain")
    ui.headingBox.activated.emit(1)
    assert editor.textCursor().blockFormat().headingLevel() == 1
    assert ui.actionHeading1.isChecked() and editor.hasFocus()


def test_boxes_ticked_in_the_window_are_saved_as_characters_and_open_as_boxes(
        launch, tmp_path, qtbot):
    database = note_db(tmp_path, ("Plan", "<ul><li>\u2610 call</li><li>\u2610 write</li></ul>"))
    window = launch(DBName=str(database))
    editor = window.ui.editor
    qtbot.mouseClick(editor.viewport(), Qt.LeftButton,
                     pos=box_point(editor, editor.document().begin()))
    window.save_now()
    assert stored_items(bodies(database)["Plan"]) == ["\u2611 call", "\u2610 write"]
    window.close()
    again = launch(DBName=str(database), UseDarkTheme=True)
    qtbot.waitUntil(lambda: again.current_title() == "Plan", timeout=WAIT_MS)
    assert [text for text, _, _ in outline_of(again.ui.editor)] == ["[x] call", "[ ] write"]
    # Printed (and made a PDF), the boxes are drawn as on the screen.
    printed = printing.printable(again.ui.editor.document(), "Plan")
    assert printed.toPlainText() == "call\nwrite"
    assert printed.begin().blockFormat().marker() == QtGui.QTextBlockFormat.MarkerType.Checked


def test_commands_follow_what_is_shown(launch, sample_db, tmp_path, monkeypatch):
    from tessary_app.store import notes as store_module

    window = launch(DBName=str(sample_db))
    ui, editor = window.ui, window.ui.editor
    assert ui.actionPaste.isEnabled() and ui.actionBold.isEnabled()
    assert not ui.actionCut.isEnabled()  # nothing selected
    editor.selectAll()
    assert ui.actionCut.isEnabled() and ui.actionCopy.isEnabled()
    assert ui.actionPrint.isEnabled() and ui.actionExport.isEnabled()
    window.close()
    # A read-only database: nothing changes a note, copying and printing stay.
    monkeypatch.setattr(store_module, "_read_only_reason", lambda path: "it is on a CD")
    window = launch(DBName=str(sample_db))
    ui = window.ui
    ui.editor.selectAll()
    assert not any(getattr(ui, name).isEnabled() for name in (
        "actionPaste", "actionBold", "actionUndo", "actionImport", "actionNewNote"))
    assert ui.actionCopy.isEnabled() and ui.actionPrint.isEnabled()
    assert not ui.headingBox.isEnabled()


# ------------------------------------------------- formats stay with notes

def test_formats_stay_with_their_note(launch, tmp_path, qtbot):
    database = note_db(tmp_path, ("Styled", "<h1>Big</h1>"),
                       ("Other", "<p><span style='color:#808080'>grey</span></p>"))
    window = launch(DBName=str(database))
    editor = window.ui.editor
    editor.setFocus()
    editor.moveCursor(QtGui.QTextCursor.End)
    qtbot.keyClick(editor, Qt.Key_B, CTRL)  # bold typing at the end of a heading
    select(window, "Other")
    editor.moveCursor(QtGui.QTextCursor.End)
    qtbot.keyClick(editor, Qt.Key_Return)
    qtbot.keyClicks(editor, "after grey")
    qtbot.keyClick(editor, Qt.Key_N, CTRL)
    qtbot.waitUntil(lambda: window.current_title() == "Untitled note", timeout=WAIT_MS)
    QtWidgets.QApplication.sendEvent(window.ui.tabMainL, QtGui.QKeyEvent(
        QtCore.QEvent.KeyPress, Qt.Key_Escape, Qt.NoModifier))  # title as it is
    editor.setFocus()
    qtbot.keyClicks(editor, "fresh")
    assert not window.ui.actionBold.isChecked()
    assert window.ui.headingBox.currentText() == "Body text"
    window.save_now()
    saved = bodies(database)
    fresh = re.search(r"<body[^>]*>(.*)</body>", saved["Untitled note"], re.S).group(1)
    assert "fresh" in fresh
    for leaked in ("font-weight", "color:", "<h1", "font-size"):
        assert leaked not in fresh, (leaked, fresh)
    assert re.search(r"<p [^>]*>after grey</p>", saved["Other"]), saved["Other"]


# ---------------------------------------------------------- status bar

def test_the_status_bar_counts_the_note_and_the_selection(launch, tmp_path, qtbot):
    database = note_db(tmp_path, ("Count", "<p>one two three</p><p>four</p>"))
    window = launch(DBName=str(database))
    counts, editor = window.ui.countsLabel, window.ui.editor
    qtbot.waitUntil(lambda: counts.text() == "4 words, 17 characters", timeout=WAIT_MS)
    cursor = editor.textCursor()
    cursor.setPosition(0)
    cursor.setPosition(7, QtGui.QTextCursor.KeepAnchor)
    editor.setTextCursor(cursor)
    qtbot.waitUntil(lambda: counts.text() == "2 of 4 words, 7 of 17 characters",
                    timeout=WAIT_MS)
    qtbot.keyClick(editor, Qt.Key_Plus, CTRL)
    assert window.ui.zoomLabel.text() == "110 %"


# -------------------------------------------------------- undo of a delete

def test_ctrl_z_undoes_typing_in_the_editor_and_a_delete_in_the_list(launch, sample_db,
                                                                     qtbot):
    window = launch(DBName=str(sample_db))
    editor, view = window.ui.editor, window.ui.tabMainL
    before = len(window.notes)
    editor.setFocus()
    editor.moveCursor(QtGui.QTextCursor.End)
    qtbot.keyClicks(editor, "typed")
    qtbot.keyClick(editor, Qt.Key_Z, CTRL)
    assert not editor.toPlainText().endswith("typed") and len(window.notes) == before
    view.setFocus()
    answer_dialog("Delete")
    window.keeper.delete_note()
    assert len(window.notes) == before - 1
    qtbot.keyClick(view, Qt.Key_Z, CTRL)
    assert len(window.notes) == before


# --------------------------------------------- the first note of a database

def test_typing_into_an_empty_database_makes_its_first_note(launch, tmp_path, qtbot):
    database = make_db(tmp_path / "empty.db", [])
    window = launch(DBName=str(database))
    editor = window.ui.editor
    assert not editor.isReadOnly() and "first note" in editor.placeholderText()
    assert not window.ui.actionPrint.isEnabled()  # no note to print yet
    editor.setFocus()
    qtbot.keyClicks(editor, "Shopping: eggs")
    qtbot.waitUntil(lambda: window.current is not None, timeout=WAIT_MS)
    qtbot.keyClicks(editor, ", milk")
    assert editor.toPlainText() == "Shopping: eggs, milk" and len(window.notes) == 1
    window.save_now()
    assert "Shopping: eggs, milk" in bodies(database)["Untitled note"]
    # Deleting it gives the empty page again.
    answer_dialog("Delete")
    window.keeper.delete_note()
    assert editor.document() is window.draft.document and not editor.isReadOnly()


# ------------------------------------------------- the editor and the search

def test_the_editor_follows_the_search(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    editor = window.ui.editor
    select(window, "Welcome to Tessary")
    search_for(qtbot, window, "aubergines")
    qtbot.waitUntil(lambda: window.current_title() == "Ratatouille", timeout=WAIT_MS)
    # Opened at its first match, every match highlighted.
    assert editor.textCursor().block().text().lower().count("aubergines")
    assert len(editor.matches.matches) >= 1
    # A search that finds nothing leaves the tab as it was, unmarked.
    search_for(qtbot, window, "zzzznothingmatches")
    assert window.current_title() == "Ratatouille" and not editor.matches.matches
    assert status(window).startswith("No note matches")
    window.ui.search.clear()
    qtbot.waitUntil(lambda: not window.search.active, timeout=WAIT_MS)
    assert window.ui.tabMainL.current_key() == window.current and not editor.match_terms


# ---------------------------------------------------------- notes in and out

def drop_files(view, paths):
    mime = QtCore.QMimeData()
    mime.setUrls([QtCore.QUrl.fromLocalFile(str(path)) for path in paths])
    target = view.viewport()
    where = QtCore.QPoint(10, 10)
    for kind in (QtCore.QEvent.DragEnter, QtCore.QEvent.DragMove):
        cls = QtGui.QDragEnterEvent if kind == QtCore.QEvent.DragEnter else QtGui.QDragMoveEvent
        event = cls(where, Qt.CopyAction, mime, Qt.LeftButton, Qt.NoModifier)
        QtWidgets.QApplication.sendEvent(target, event)
        if not event.isAccepted():
            return False
    QtWidgets.QApplication.sendEvent(target, QtGui.QDropEvent(
        QtCore.QPointF(where), Qt.CopyAction, mime, Qt.LeftButton, Qt.NoModifier))
    return True


def test_files_dropped_on_the_list_become_new_notes(launch, sample_db, tmp_path, qtbot):
    window = launch(DBName=str(sample_db))
    (tmp_path / "plan.md").write_text("# Plan\n\n- [ ] book *train*\n", encoding="utf-8")
    (tmp_path / "memo.txt").write_text("a memo", encoding="utf-8")
    (tmp_path / "tool.exe").write_bytes(b"MZ")
    assert not drop_files(window.ui.tabMainL, [tmp_path / "tool.exe"])
    assert drop_files(window.ui.tabMainL, [tmp_path / "plan.md", tmp_path / "memo.txt"])
    titles = names(window)
    assert titles[-2:] == ["plan", "memo"] and len(titles) == 10
    assert window.current_title() == "plan" and "book train" in window.ui.editor.toPlainText()
    assert status(window) == "Imported 2 files as new notes."
    # Counted beside the window: the report stays until the next summary.
    qtbot.waitUntil(lambda: window.status.note_count == 10, timeout=WAIT_MS)
    assert status(window) == "Imported 2 files as new notes."
    window.ui.search.setText("memo")
    window.ui.search.clear()
    assert status(window) == f"10 notes in {sample_db}"
    stored = bodies(sample_db)
    assert stored["memo"] == "a memo" and "\u2610" in stored["plan"]


def test_the_export_counts_every_note_with_those_in_folders_not_opened(launch, sample_db):
    store, rows, _ = NoteStore.open(str(sample_db))
    store.tree.move(rows[1].key, rows[0].key.doc_key)  # a folder, closed in the list
    store.close()
    window = launch(DBName=str(sample_db))
    offered = []

    def look(dialog):
        offered.append(dialog.every.text())
        dialog.reject()

    with_next_dialog(look)
    window.ui.actionExport.trigger()
    assert offered and offered[0].startswith("Every note (8 notes)")


def test_replace_opens_in_the_note_and_in_every_note_and_undo_delete_takes_it_back(
        launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    window.ui.editor.setFocus()
    window.ui.actionReplace.trigger()
    assert window.ui.findBar.isVisible() and window.ui.findBar.replace_row.isVisible()

    def replace_everywhere(dialog):
        dialog.find_field.setText("Tessary")
        dialog.replace_field.setText("Tessera")
        dialog.show_preview()
        dialog.replace_button.click()

    before = bodies(sample_db)
    with_next_dialog(replace_everywhere)
    window.ui.actionReplaceAll.trigger()
    qtbot.waitUntil(lambda: any("Tessera" in body for body in bodies(sample_db).values()))
    assert window.ui.actionUndoDelete.text().replace("&", "").startswith("Undo Replace")
    window.ui.actionUndoDelete.trigger()
    assert bodies(sample_db) == before


@pytest.mark.parametrize("typed, first", [
    ("dark", "Preferences"),  # by its tip, which names the theme
    ("undo", "Undo"),
    ("new note", "New Note"),  # the words whole before New Notes Database
    ("exp", "Export"),
    ("pio", "Paste Image at Original Size"),  # the initials of its words
    ("format bold", "Bold"),  # by its menu
    ("new note", "New Note"),  # the closest of the names with both words
    # By its word; letters only scattered over names find nothing.
    ("tag", "Rename Tag"),
    ("qzx", None),
])
def test_the_palette_finds_commands_by_their_words_then_their_letters(launch, sample_db, typed,
                                                                       first):
    from tessary_app.search.chooser import command_ranker

    window = launch(DBName=str(sample_db))
    found = [choice.text for choice in command_ranker(window.ui.actions.all())(typed)]
    assert (found[0] if found else None) == first, found
    assert "Paste Image at Original Size" not in found or typed == "pio"
