# SPDX-License-Identifier: GPL-3.0-or-later
"""The settings window (Edit > Preferences...): theme, the editor's display
font and size (never written into notes), spell check and its language,
autosave, and a section for backups.  It shows the stored preferences and
writes them back when the reader presses OK; the window then applies
them."""

from PyQt5 import QtCore, QtGui, QtWidgets

from .settings import THEMES
from ..widgets.theme import own_window


def buddy_label(text, buddy):
    """A row's label whose key (Alt+letter) goes to `buddy`."""
    label = QtWidgets.QLabel(text)
    label.setBuddy(buddy)
    return label


class SettingsDialog(QtWidgets.QDialog):
    def __init__(self, preferences, spell_languages=(), spelling_unavailable=None, parent=None):
        super().__init__(parent)
        own_window(self)
        self.setObjectName("settingsDialog")
        self.setWindowTitle("Preferences")
        self.preferences = preferences
        values = preferences.values()
        form = QtWidgets.QFormLayout()

        self.theme = QtWidgets.QComboBox()
        self.theme.setObjectName("themeBox")
        for name, label in THEMES:
            self.theme.addItem(label, name)
        self.theme.setCurrentIndex(max(0, self.theme.findData(values["theme"])))
        form.addRow("&Theme:", self.theme)

        self.own_font = QtWidgets.QCheckBox("Each note in its own font")
        self.font = QtWidgets.QFontComboBox()
        self.font.setObjectName("fontBox")
        self.size = QtWidgets.QDoubleSpinBox()
        self.size.setObjectName("fontSizeBox")
        self.size.setRange(0, 72)
        self.size.setDecimals(1)
        self.size.setSpecialValueText("The note's own size")
        self.size.setValue(values["editorFontSize"])
        self.own_font.setChecked(not values["editorFont"])
        if values["editorFont"]:
            self.font.setCurrentFont(QtGui.QFont(values["editorFont"]))
        self.own_font.toggled.connect(lambda own: self.font.setEnabled(not own))
        self.font.setEnabled(bool(values["editorFont"]))
        fonts = QtWidgets.QVBoxLayout()
        fonts.addWidget(self.own_font)
        fonts.addWidget(self.font)
        fonts.addWidget(self.size)
        note = QtWidgets.QLabel("Shown on the screen only: notes keep their own fonts.")
        note.setWordWrap(True)
        fonts.addWidget(note)
        form.addRow(buddy_label("Editor &font:", self.own_font), fonts)

        self.spell_check = QtWidgets.QCheckBox("Underline misspelt words")
        self.spell_check.setObjectName("spellCheckBox")
        self.spell_check.setChecked(values["spellCheck"])
        self.language = QtWidgets.QComboBox()
        self.language.setObjectName("languageBox")
        self.language.addItem("The system's language", "")
        for language in spell_languages:
            self.language.addItem(QtCore.QLocale(language).nativeLanguageName() +
                                  f" ({language})", language)
        self.language.setCurrentIndex(max(0, self.language.findData(values["spellLanguage"])))
        spelling = QtWidgets.QVBoxLayout()
        spelling.addWidget(self.spell_check)
        spelling.addWidget(self.language)
        if spelling_unavailable:
            reason = QtWidgets.QLabel(spelling_unavailable)
            reason.setWordWrap(True)
            spelling.addWidget(reason)
        form.addRow(buddy_label("&Spelling:", self.spell_check), spelling)

        self.autosave = QtWidgets.QCheckBox("Save the note as I type")
        self.autosave.setObjectName("autosaveBox")
        self.autosave.setChecked(values["autosave"])
        form.addRow("&Saving:", self.autosave)

        # Filled by the backups feature: add_section("Backups", widget).
        self.sections = QtWidgets.QVBoxLayout()

        buttons = QtWidgets.QDialogButtonBox(
            QtWidgets.QDialogButtonBox.Ok | QtWidgets.QDialogButtonBox.Cancel)
        buttons.accepted.connect(self.accept)
        buttons.rejected.connect(self.reject)
        layout = QtWidgets.QVBoxLayout(self)
        layout.addLayout(form)
        layout.addLayout(self.sections)
        layout.addStretch(1)
        layout.addWidget(buttons)

    def add_section(self, title, widget):
        """A section of its own (backups, ...), shown under the others."""
        box = QtWidgets.QGroupBox(title)
        inner = QtWidgets.QVBoxLayout(box)
        inner.addWidget(widget)
        self.sections.addWidget(box)
        return box

    def chosen(self):
        """The values as the dialog shows them."""
        return {
            "theme": self.theme.currentData(),
            "editorFont": "" if self.own_font.isChecked() else self.font.currentFont().family(),
            "editorFontSize": self.size.value(),
            "spellCheck": self.spell_check.isChecked(),
            "spellLanguage": self.language.currentData(),
            "autosave": self.autosave.isChecked(),
        }

    def accept(self):
        for name, value in self.chosen().items():
            self.preferences.set(name, value)
        super().accept()
