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
# Spell check starts this long after the editor is first shown: loading a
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
    # The window's palette for the theme chosen (a QPalette): the window
    # takes it.
    palette_changed = QtCore.pyqtSignal(object)
    # The settings window is about to be shown: parts with settings of their
    # own (backups...) add a section to it (SettingsDialog.add_section).
    dialog_opening = QtCore.pyqtSignal(object)

    def __init__(self, settings, dark_option, editor, actions, banners, teller, session_of,
                 shown_note, parent=None):
        """`settings`: where the preferences are kept; `editor`: the note
        editor; `actions`: the window's commands (their icons follow the
        theme, and Edit > Preferences... is one); `banners`: the banners over
        the note; `session_of()`: the open NotesSession or None;
        `shown_note()`: the OpenNote in the editor or None.  Nothing is
        applied until start()."""
        super().__init__(parent)
        self.preferences = Preferences(settings)
        self.dark_option = dark_option  # the launcher's UseDarkTheme
        self.editor = editor
        self.actions = actions
        self.banners = banners
        self.teller = teller
        self.session_of = session_of
        self.shown_note = shown_note
        self.theme = None  # the theme of this run, as shown
        self._languages = None
        editor.zoomChanged.connect(self.keep_zoom)
        editor.spellingInNoteChanged.connect(self.keep_note_spelling)
        actions.actionPreferences.triggered.connect(self.edit)
        self.spelling_started = False

    def start(self):
        """The preferences into effect, once the window is wired to this
        part's signals; spell check once the editor is first on the screen."""
        self.apply(spelling_later=True)
        self.editor.set_zoom(self.preferences.get("zoom"))
        self.editor.installEventFilter(self)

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
        self.editor.set_display_font(values["editorFont"], values["editorFontSize"])
        self.apply_autosave()
        if not spelling_later:
            self.apply_spelling()

    def eventFilter(self, watched, event):
        if watched is self.editor and event.type() == QtCore.QEvent.Show and \
                not self.spelling_started:
            QtCore.QTimer.singleShot(SPELLING_START_MS, self.apply_spelling)
        return False

    def apply_spelling(self):
        self.spelling_started = True
        self.editor.set_spell_check(wanted=self.preferences.get("spellCheck"),
                                    language=self.preferences.get("spellLanguage"))
        self.actions.editing.refresh()

    def apply_theme(self, theme):
        if theme == self.theme:
            return
        was_dark = self.dark
        self.theme = theme
        self.palette_changed.emit(theme_palette(theme))
        self.banners.dark = self.dark
        if self.dark != was_dark:
            self.actions.set_dark_icons(self.dark)
        self.editor.set_dark_page(theme == "dark-page")
        self.theme_changed.emit(self.dark)

    def apply_autosave(self):
        session = self.session_of()
        if session is not None:
            session.autosave = self.preferences.get("autosave")

    def show_note(self, path, key):
        """A note is shown: spell check as chosen for it."""
        on = key is None or path is None or self.preferences.note_spell_check(path, key)
        self.editor.set_spell_check(in_note=on)
        self.actions.editing.refresh()

    # ---------------------------------------------------- kept as changed

    def keep_zoom(self, percent):
        self.preferences.set("zoom", percent)

    def keep_note_spelling(self, on):
        session, note = self.session_of(), self.shown_note()
        if session is not None and note is not None:
            self.preferences.set_note_spell_check(session.path, note.key, on)

    # ------------------------------------------------------ the settings

    def spell_languages(self):
        """(installed languages, why spell check cannot work or None)."""
        if self._languages is None:
            speller = spelling.Speller()
            self._languages = (speller.languages, speller.unavailable)
        return self._languages

    def edit(self):
        languages, unavailable = self.spell_languages()
        dialog = SettingsDialog(self.preferences, languages, unavailable, self.teller.parent)
        self.dialog_opening.emit(dialog)
        if dialog.exec_():
            self.apply()
            chosen = self.preferences.get("theme")
            if theme_for_run(chosen, self.dark_option) != chosen and chosen in \
                    ("light", "system"):
                self.teller.report("The dark theme stays for this run, as the command line"
                                   " asked; the theme chosen applies from the next start.")
        dialog.deleteLater()
