# SPDX-License-Identifier: GPL-3.0-or-later
"""The reader's preferences (settings.Preferences) put into effect in the
window, at the start and the moment the settings window (Edit >
Preferences...) is closed with OK: the theme, the page, the editor's
display font, spell check and its language, autosave.  The zoom and spell
check per note are kept as the reader changes them in the editor.

Command-line options win for the run they are given to: a run started
with the dark theme stays dark whatever theme is chosen meanwhile; the
choice is kept for the next runs."""

from PyQt5 import QtCore, QtGui, QtWidgets

from ..editing import spelling
from .settings import Preferences, theme_for_run
from .settings_dialog import SettingsDialog
from ..widgets.theme import dark_palette

DARK_THEMES = ("dark", "dark-page")
# Spell check starts this long after the window is first shown: loading a
# dictionary takes about 0.2 s, which the window's first paint need not
# wait for.
SPELLING_START_MS = 300


def theme_palette(theme):
    """The window's palette for `theme`; an empty one takes the desktop's."""
    if theme in DARK_THEMES:
        return dark_palette()
    if theme == "light":
        return QtWidgets.QApplication.style().standardPalette()
    return QtGui.QPalette()


class AppliedPreferences(QtCore.QObject):
    # The window's colours changed: True when they are dark now.
    theme_changed = QtCore.pyqtSignal(bool)
    # The settings window is about to be shown: parts with settings of their
    # own (backups...) add a section to it (SettingsDialog.add_section).
    dialog_opening = QtCore.pyqtSignal(object)

    def __init__(self, window, dark_option):
        super().__init__(window)
        self.window = window
        self.ui = window.ui
        self.preferences = Preferences(window.settings)
        self.dark_option = dark_option  # the launcher's UseDarkTheme
        self.theme = None  # the theme of this run, as shown
        self._languages = None
        editor = self.ui.editor
        editor.zoomChanged.connect(self.keep_zoom)
        editor.spellingInNoteChanged.connect(self.keep_note_spelling)
        self.ui.actionPreferences.triggered.connect(self.edit)
        self.spelling_started = False
        self.apply(spelling_later=True)
        editor.set_zoom(self.preferences.get("zoom"))
        window.installEventFilter(self)

    @property
    def dark(self):
        return self.theme in DARK_THEMES

    # --------------------------------------------------------------- apply

    def apply(self, spelling_later=False):
        """Puts every preference into effect; spell check, whose dictionary
        takes a while to load, once the window is on the screen when
        `spelling_later`."""
        values = self.preferences.values()
        self.apply_theme(theme_for_run(values["theme"], self.dark_option))
        self.ui.editor.set_display_font(values["editorFont"], values["editorFontSize"])
        self.apply_autosave()
        if not spelling_later:
            self.apply_spelling()

    def eventFilter(self, watched, event):
        if watched is self.window and event.type() == QtCore.QEvent.Show and \
                not self.spelling_started:
            QtCore.QTimer.singleShot(SPELLING_START_MS, self.apply_spelling)
        return False

    def apply_spelling(self):
        self.spelling_started = True
        self.ui.editor.set_spell_check(wanted=self.preferences.get("spellCheck"),
                                       language=self.preferences.get("spellLanguage"))
        self.ui.actions.editing.refresh()

    def apply_theme(self, theme):
        if theme == self.theme:
            return
        was_dark = self.dark
        self.theme = theme
        window, ui = self.window, self.ui
        window.setPalette(theme_palette(theme))
        ui.banners.dark = self.dark
        if self.dark != was_dark:
            ui.actions.set_dark_icons(self.dark)
        ui.editor.set_dark_page(theme == "dark-page")
        self.theme_changed.emit(self.dark)

    def apply_autosave(self):
        if self.window.session is not None:
            self.window.session.autosave = self.preferences.get("autosave")

    def show_note(self, path, key):
        """A note is shown: spell check as chosen for it."""
        on = key is None or path is None or self.preferences.note_spell_check(path, key)
        self.ui.editor.set_spell_check(in_note=on)
        self.ui.actions.editing.refresh()

    # ---------------------------------------------------- kept as changed

    def keep_zoom(self, percent):
        self.preferences.set("zoom", percent)

    def keep_note_spelling(self, on):
        window = self.window
        if window.path is not None and window.note is not None:
            self.preferences.set_note_spell_check(window.path, window.note.key, on)

    # ------------------------------------------------------ the settings

    def spell_languages(self):
        """(installed languages, why spell check cannot work or None)."""
        if self._languages is None:
            speller = spelling.Speller()
            self._languages = (speller.languages, speller.unavailable)
        return self._languages

    def edit(self):
        languages, unavailable = self.spell_languages()
        dialog = SettingsDialog(self.preferences, languages, unavailable, self.window)
        self.dialog_opening.emit(dialog)
        if dialog.exec_():
            self.apply()
            chosen = self.preferences.get("theme")
            if theme_for_run(chosen, self.dark_option) != chosen and chosen in \
                    ("light", "system"):
                self.window.report("The dark theme stays for this run, as the command line"
                                   " asked; the theme chosen applies from the next start.")
        dialog.deleteLater()
