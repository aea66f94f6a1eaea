# SPDX-License-Identifier: GPL-3.0-or-later
"""File > Export...: what to export (the open note or every note) and in
which format; where to is asked next, as a file or a folder."""

from PyQt5 import QtWidgets

from .export import FORMATS, MENU_FORMATS
from .note_files import safe_stem
from ..text.wording import plural
from ..widgets.theme import own_window

# Format name -> what the file dialog's filter says.
FILE_KINDS = {"html": "HTML page", "markdown": "Markdown", "odt": "OpenDocument text",
              "text": "Plain text", "pdf": "PDF"}


class ExportDialog(QtWidgets.QDialog):
    def __init__(self, note_title, note_count, format_name, parent=None):
        super().__init__(parent)
        own_window(self)
        self.setObjectName("exportDialog")
        self.setWindowTitle("Export")
        layout = QtWidgets.QVBoxLayout(self)
        self.one = QtWidgets.QRadioButton(
            f"The open note, \u201c{note_title}\u201d" if note_title else "The open note")
        self.one.setObjectName("exportOne")
        self.every = QtWidgets.QRadioButton(
            f"Every note ({plural(note_count, 'note')}), a file each, into a new or empty"
            " folder")
        self.every.setObjectName("exportAll")
        self.one.setEnabled(note_title is not None)
        (self.one if note_title is not None else self.every).setChecked(True)
        layout.addWidget(self.one)
        layout.addWidget(self.every)
        form = QtWidgets.QFormLayout()
        self.format = QtWidgets.QComboBox()
        self.format.setObjectName("exportFormat")
        for name in MENU_FORMATS:
            self.format.addItem(FILE_KINDS[name], name)
        self.format.setCurrentIndex(max(0, self.format.findData(format_name)))
        form.addRow("&Format:", self.format)
        layout.addLayout(form)
        note = QtWidgets.QLabel("Markdown and plain text cannot hold every format: what they"
                                " leave out is said when the export is done. Images go into"
                                " an images folder beside the files.")
        note.setWordWrap(True)
        layout.addWidget(note)
        buttons = QtWidgets.QDialogButtonBox(QtWidgets.QDialogButtonBox.Cancel)
        buttons.addButton("Export\u2026", QtWidgets.QDialogButtonBox.AcceptRole)
        buttons.accepted.connect(self.accept)
        buttons.rejected.connect(self.reject)
        layout.addWidget(buttons)

    def choice(self):
        """("note" or "all", the format's name)."""
        return ("note" if self.one.isChecked() else "all"), self.format.currentData()


def file_filter(format_name):
    module = FORMATS[format_name][1]
    return f"{FILE_KINDS[format_name]} (*.{module.EXTENSION})"


def file_name(title, format_name):
    """A file name for the note `title`, safe on every file system."""
    stem = safe_stem(title) or "note"
    return f"{stem}.{FORMATS[format_name][1].EXTENSION}"
