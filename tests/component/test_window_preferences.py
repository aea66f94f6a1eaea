# SPDX-License-Identifier: GPL-3.0-or-later
"""The reader's preferences in the real window (Xvfb, pytest-qt): the
settings window applied at once (theme and page, display font, spell
check, autosave), the command line's dark theme winning for its run, and
the zoom and spell check per note kept for the next start."""

import pytest
from PyQt5 import QtCore, QtGui, QtWidgets

from conftest import bodies, make_db
from test_window import WAIT_MS, launch, select, status  # noqa: F401
from tessary_app.preferences.settings import Settings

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


def test_the_settings_apply_at_once_and_never_change_a_note(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    editor = window.ui.editor
    select(window, "Ratatouille")
    stored = bodies(sample_db)["Ratatouille"]
    height = editor.cursorRect().height()
    choose_in_settings(theme="dark-page", font="DejaVu Serif", size=20, spelling=False)
    window.ui.actionPreferences.trigger()
    assert lightness(window, QtGui.QPalette.Window) < 100
    assert lightness(editor, QtGui.QPalette.Base) < 100  # the dark page
    assert lightness(editor, QtGui.QPalette.Text) > 150
    assert editor.document().defaultFont().family() == "DejaVu Serif"
    assert editor.cursorRect().height() > height
    assert not editor.spell_checking()
    window.save_now()
    assert bodies(sample_db)["Ratatouille"] == stored
    assert not editor.document().isModified()
    # Back to the desktop's look.
    choose_in_settings(theme="system")
    window.ui.actionPreferences.trigger()
    plain = QtWidgets.QWidget()
    assert lightness(window, QtGui.QPalette.Window) == lightness(plain, QtGui.QPalette.Window)
    assert editor.palette().color(QtGui.QPalette.Base) == QtGui.QColor("white")


def test_the_command_lines_dark_theme_wins_for_its_run(launch, sample_db):
    window = launch(DBName=str(sample_db), UseDarkTheme=True)
    choose_in_settings(theme="light")
    window.ui.actionPreferences.trigger()
    assert lightness(window, QtGui.QPalette.Window) < 100
    assert "dark theme stays for this run" in status(window)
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


def test_zoom_and_spell_check_per_note_are_kept_for_the_next_start(launch, sample_db, qtbot):
    window = launch(DBName=str(sample_db))
    editor = window.ui.editor
    qtbot.waitUntil(lambda: window.preferences.spelling_started, timeout=WAIT_MS)
    if editor.set_spell_check(wanted=True) is not None:
        pytest.skip("no spelling dictionary here")
    select(window, "Ratatouille")
    editor.setFocus()
    qtbot.keyClick(editor, Qt.Key_Plus, Qt.ControlModifier)
    qtbot.keyClick(editor, Qt.Key_F7)
    assert not editor.spell_checking() and not window.ui.actionSpelling.isChecked()
    select(window, "Backup script")
    assert editor.spell_checking() and window.ui.actionSpelling.isChecked()
    select(window, "Ratatouille")
    assert not editor.spell_checking()
    window.close()
    again = launch(DBName=str(sample_db))
    # Spell check starts a moment after the window is shown.
    qtbot.waitUntil(lambda: again.preferences.spelling_started, timeout=WAIT_MS)
    assert again.ui.editor.zoom_percent == 110
    assert again.current_title() == "Ratatouille" and not again.ui.editor.spell_checking()
    select(again, "Backup script")
    assert again.ui.editor.spell_checking()
