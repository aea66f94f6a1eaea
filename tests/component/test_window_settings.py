# SPDX-License-Identifier: GPL-3.0-or-later
"""The settings window: it shows the stored preferences, OK writes what it
shows, Cancel writes nothing; and the theme of a run."""

import pytest
from PyQt5 import QtWidgets

from tessary_app.preferences.settings import Preferences, Settings, theme_for_run
from tessary_app.preferences.settings_dialog import SettingsDialog
from tessary_app.store import NoteKey


@pytest.fixture
def preferences(qapp):
    settings = Settings()
    settings.store.clear()
    yield Preferences(settings)
    settings.store.clear()


def test_ok_writes_what_the_dialog_shows_and_cancel_nothing(qtbot, preferences):
    dialog = SettingsDialog(preferences, ["en_US"])
    assert dialog.chosen() == {"theme": "system", "editorFont": "", "editorFontSize": 0.0,
                               "spellCheck": True, "spellLanguage": "", "autosave": True}
    dialog.theme.setCurrentIndex(dialog.theme.findData("dark-page"))
    dialog.own_font.setChecked(False)
    dialog.size.setValue(14)
    dialog.spell_check.setChecked(False)
    dialog.language.setCurrentIndex(dialog.language.findData("en_US"))
    dialog.reject()
    assert preferences.get("theme") == "system"
    dialog = SettingsDialog(preferences, ["en_US"])
    dialog.theme.setCurrentIndex(dialog.theme.findData("dark-page"))
    dialog.size.setValue(14)
    dialog.spell_check.setChecked(False)
    dialog.language.setCurrentIndex(dialog.language.findData("en_US"))
    dialog.accept()
    values = Preferences(Settings()).values()
    assert (values["theme"], values["editorFontSize"], values["spellCheck"],
            values["spellLanguage"]) == ("dark-page", 14.0, False, "en_US")
    # Shown again as stored.
    assert SettingsDialog(preferences, ["en_US"]).chosen()["theme"] == "dark-page"


def test_a_section_of_its_own_can_be_added(qtbot, preferences):
    dialog = SettingsDialog(preferences)
    label = QtWidgets.QLabel("Backups go here")
    box = dialog.add_section("Backups", label)
    assert box.title() == "Backups" and label.parent() is box


def test_spell_check_is_turned_off_for_single_notes(preferences, tmp_path):
    key, other = NoteKey(3, b"\x01"), NoteKey(4, b"\x02")
    preferences.set_note_spell_check(tmp_path / "a.db", key, False)
    assert not preferences.note_spell_check(tmp_path / "a.db", key)
    assert preferences.note_spell_check(tmp_path / "a.db", other)
    assert preferences.note_spell_check(tmp_path / "b.db", key)
    preferences.set_note_spell_check(tmp_path / "a.db", key, True)
    assert preferences.note_spell_check(tmp_path / "a.db", key)


@pytest.mark.parametrize("chosen, option, expected", [
    ("system", False, "system"), ("light", True, "dark"), ("dark-page", True, "dark-page"),
    ("dark", False, "dark"), ("nonsense", False, "system"),
])
def test_the_dark_option_wins_for_its_run(chosen, option, expected):
    assert theme_for_run(chosen, option) == expected


def test_the_settings_file_and_its_folder_are_private(qapp, tmp_path, monkeypatch):
    import os

    settings = Settings()
    path = settings.store.fileName()
    # As an earlier version left them: open to others.
    os.chmod(os.path.dirname(path), 0o755)
    if os.path.exists(path):
        os.chmod(path, 0o644)
    old = os.umask(0o022)
    try:
        settings = Settings()
        settings.add_recent(str(tmp_path / "notes.db"))
        settings.sync()
    finally:
        os.umask(old)
    assert (os.stat(os.path.dirname(path)).st_mode & 0o777,
            os.stat(path).st_mode & 0o777) == (0o700, 0o600)
