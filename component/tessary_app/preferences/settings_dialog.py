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

        self.buttons = buttons = QtWidgets.QDialogButtonBox(
            QtWidgets.QDialogButtonBox.Ok | QtWidgets.QDialogButtonBox.Cancel)
        buttons.accepted.connect(self.accept)
        buttons.rejected.connect(self.reject)
        # The settings scroll above the buttons: on a small screen the
        # dialog is cut to it, and Qt then squeezed the wrapped lines of
        # the sections into one another instead.
        settings = QtWidgets.QWidget()
        inner = QtWidgets.QVBoxLayout(settings)
        inner.setContentsMargins(0, 0, 0, 0)
        inner.addLayout(form)
        inner.addLayout(self.sections)
        inner.addStretch(1)
        self.scroll = QtWidgets.QScrollArea()
        self.scroll.setObjectName("preferencesScroll")
        self.scroll.setWidgetResizable(True)
        self.scroll.setFrameShape(QtWidgets.QFrame.NoFrame)
        self.scroll.setHorizontalScrollBarPolicy(QtCore.Qt.ScrollBarAlwaysOff)
        self.scroll.setWidget(settings)
        layout = QtWidgets.QVBoxLayout(self)
        layout.addWidget(self.scroll, 1)
        layout.addWidget(buttons)

    def showEvent(self, event):
        # As tall as the settings need at this width, up to what the
        # screen has room for; beyond that they scroll.
        screen = (self.screen() or QtWidgets.QApplication.primaryScreen()).availableGeometry()
        bar = self.scroll.verticalScrollBar().sizeHint().width()
        margins = self.layout().contentsMargins()
        sides = margins.left() + margins.right()
        width = min(max(self.width(), self.scroll.widget().sizeHint().width() + bar + sides),
                    screen.width() - 40)
        settings = self.scroll.widget().layout().totalHeightForWidth(width - bar - sides)
        rest = self.buttons.sizeHint().height() + self.layout().spacing() + \
            margins.top() + margins.bottom()
        self.resize(width, min(settings + rest + 4, screen.height() - 60))
        super().showEvent(event)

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
