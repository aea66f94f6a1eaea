# SPDX-License-Identifier: GPL-3.0-or-later
"""The reader's preferences put into effect (Xvfb, pytest-qt), by the
preferences part on a note editor of its own: the settings window applied
at once (theme and page, display font, spell check), the command line's
dark theme winning for its run, and the zoom and spell check per note kept
for the next start; and in the real window: autosave."""

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets

from conftest import FakeTeller, bodies, make_db, open_titled
from test_window import WAIT_MS, launch, select  # noqa: F401
from tessary_app.editing.editor import NoteEditor
from tessary_app.editing.editor_actions import EditorActions
from tessary_app.preferences.applied_preferences import AppliedPreferences
from tessary_app.preferences.settings import Settings
from tessary_app.widgets.banner import BannerArea

Qt = QtCore.Qt


@pytest.fixture(autouse=True)
def fresh_preferences(qapp):
    Settings().store.clear()
    yield
    Settings().store.clear()


def choose_in_settings(**choices):
    """Sets the settings window's fields when it opens, and presses OK."""
    def fill():
        dialog = QtWidgets.QApplication.activeModalWidget()
        if dialog is None:
            QtCore.QTimer.singleShot(20, fill)
            return
        if "theme" in choices:
            dialog.theme.setCurrentIndex(dialog.theme.findData(choices["theme"]))
        if "font" in choices:
            dialog.own_font.setChecked(False)
            dialog.font.setCurrentFont(QtGui.QFont(choices["font"]))
        if "size" in choices:
            dialog.size.setValue(choices["size"])
        if "spelling" in choices:
            dialog.spell_check.setChecked(choices["spelling"])
        if "autosave" in choices:
            dialog.autosave.setChecked(choices["autosave"])
        dialog.accept()

    QtCore.QTimer.singleShot(0, fill)


def lightness(widget, role):
    return widget.palette().color(role).lightness()


class Commands:
    """The window's commands as the preferences part sees them."""

    def __init__(self, editor, parent):
        self.editing = EditorActions(editor)
        self.actionPreferences = QtWidgets.QAction(parent)

    def set_dark_icons(self, dark):
        self.editing.set_dark_icons(dark)


@pytest.fixture
def start_preferences(qtbot, open_session):
    """Starts the preferences part as the window does, on a note editor in a
    window of its own (`.host`, which takes the palette), for the session
    open now; show(part, title) shows a note in it as the window does."""
    def start(dark_option=False):
        host = QtWidgets.QWidget()
        qtbot.addWidget(host)
        editor = NoteEditor()
        QtWidgets.QVBoxLayout(host).addWidget(editor)
        part = AppliedPreferences(Settings(), dark_option, editor, Commands(editor, host),
                                  BannerArea(dark=False), FakeTeller(parent=host),
                                  lambda: open_session.current, lambda: part.note,
                                  parent=host)
        part.host, part.note = host, None
        part.palette_changed.connect(host.setPalette)
        part.start()
        host.resize(700, 500)
        host.show()
        qtbot.waitExposed(host)
        QtWidgets.QApplication.setActiveWindow(host)
        return part
    return start


def show(part, title):
    session = part.session_of()
    part.note = note = open_titled(session, title)
    part.show_note(session.path, note.key)
    part.editor.show_document(note.document, note.editable)
    part.actions.editing.refresh()


def test_the_settings_apply_at_once_and_never_change_a_note(start_preferences, open_session,
                                                           sample_db):
    session = open_session(sample_db)
    part = start_preferences()
    window, editor = part.host, part.editor
    show(part, "Ratatouille")
    stored = bodies(sample_db)["Ratatouille"]
    height = editor.cursorRect().height()
    choose_in_settings(theme="dark-page", font="DejaVu Serif", size=20, spelling=False)
    part.actions.actionPreferences.trigger()
    assert lightness(window, QtGui.QPalette.Window) < 100
    assert lightness(editor, QtGui.QPalette.Base) < 100  # the dark page
    assert lightness(editor, QtGui.QPalette.Text) > 150
    assert editor.document().defaultFont().family() == "DejaVu Serif"
    assert editor.cursorRect().height() > height
    assert not editor.spell_checking()
    session.save_now()
    assert bodies(sample_db)["Ratatouille"] == stored
    assert not editor.document().isModified()
    # Back to the desktop's look.
    choose_in_settings(theme="system")
    part.actions.actionPreferences.trigger()
    plain = QtWidgets.QWidget()
    assert lightness(window, QtGui.QPalette.Window) == lightness(plain, QtGui.QPalette.Window)
    assert editor.palette().color(QtGui.QPalette.Base) == QtGui.QColor("white")


def test_the_command_lines_dark_theme_wins_for_its_run(start_preferences, open_session,
                                                       sample_db):
    open_session(sample_db)
    part = start_preferences(dark_option=True)
    choose_in_settings(theme="light")
    part.actions.actionPreferences.trigger()
    assert lightness(part.host, QtGui.QPalette.Window) < 100
    assert "dark theme stays for this run" in part.teller.said("report")[-1]
    assert Settings().store.value("preferences/theme") == "light"


def test_without_autosave_a_note_is_saved_when_left(launch, tmp_path, qtbot):
    database = make_db(tmp_path / "a.db", [(1, "First", "one"), (2, "Second", "two")])
    window = launch(DBName=str(database))
    choose_in_settings(autosave=False)
    window.ui.actionPreferences.trigger()
    editor = window.ui.editor
    editor.setFocus()
    editor.moveCursor(QtGui.QTextCursor.End)
    qtbot.keyClicks(editor, " more")
    window.note.save_due.emit(window.note)  # what a pause in typing sends
    assert bodies(database)["First"] == "one" and window.note.modified
    select(window, "Second")
    assert "one more" in bodies(database)["First"]


def test_zoom_and_spell_check_per_note_are_kept_for_the_next_start(
        start_preferences, open_session, sample_db, qtbot):
    open_session(sample_db)
    part = start_preferences()
    editor, spelling = part.editor, part.actions.editing.actions["spelling"]
    # Spell check starts a moment after the editor is shown.
    qtbot.waitUntil(lambda: part.spelling_started, timeout=WAIT_MS)
    if editor.set_spell_check(wanted=True) is not None:
        pytest.skip("no spelling dictionary here")
    show(part, "Ratatouille")
    editor.setFocus()
    qtbot.waitUntil(editor.hasFocus)
    qtbot.keyClick(editor, Qt.Key_Plus, Qt.ControlModifier)
    qtbot.keyClick(editor, Qt.Key_F7)
    assert not editor.spell_checking() and not spelling.isChecked()
    show(part, "Backup script")
    assert editor.spell_checking() and spelling.isChecked()
    show(part, "Ratatouille")
    assert not editor.spell_checking()
    part.host.close()
    open_session.close()

    open_session(sample_db)
    again = start_preferences()
    qtbot.waitUntil(lambda: again.spelling_started, timeout=WAIT_MS)
    assert again.editor.zoom_percent == 110
    show(again, "Ratatouille")
    assert not again.editor.spell_checking()
    show(again, "Backup script")
    assert again.editor.spell_checking()
