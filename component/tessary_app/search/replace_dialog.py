# SPDX-License-Identifier: GPL-3.0-or-later
"""Edit ▸ Replace in All Notes…: what to find and what to put instead,
a preview of every note and line that would change, and the replace as
one step of the notes' undo."""

from PyQt5 import QtCore, QtWidgets

from ..store import StoreError
from ..text.find_replace import Finder, PatternError
from ..text.wording import plural
from ..widgets.theme import own_window
from .replace_across import ReplaceInNotes, plan_replace


class ReplaceDialog(QtWidgets.QDialog):
    """Built with the open session and a way to tell the user (a Teller);
    command() is the ReplaceInNotes to push once the dialog is accepted."""

    def __init__(self, session, teller, find_text="", parent=None):
        super().__init__(parent)
        own_window(self)
        self.setObjectName("replaceDialog")
        self.setWindowTitle("Replace in All Notes")
        self.session = session
        self.teller = teller
        self.changes = []
        form = QtWidgets.QFormLayout()
        self.find_field = QtWidgets.QLineEdit(find_text)
        self.replace_field = QtWidgets.QLineEdit()
        form.addRow("Find:", self.find_field)
        form.addRow("Replace with:", self.replace_field)
        options = QtWidgets.QHBoxLayout()
        self.match_case = QtWidgets.QCheckBox("Match case")
        self.whole_words = QtWidgets.QCheckBox("Whole words")
        self.regex = QtWidgets.QCheckBox("Regular expression")
        for option in (self.match_case, self.whole_words, self.regex):
            options.addWidget(option)
            option.toggled.connect(self._outdated)
        options.addStretch(1)
        form.addRow("", options)
        self.preview = QtWidgets.QTreeWidget()
        self.preview.setObjectName("replacePreview")
        self.preview.setHeaderLabels(["Note and line", "Becomes"])
        self.preview.setRootIsDecorated(True)
        # A line and what it becomes side by side, each half the width.
        self.preview.header().setSectionResizeMode(QtWidgets.QHeaderView.Stretch)
        self.summary = QtWidgets.QLabel("Preview shows every note and line that would change.")
        self.summary.setWordWrap(True)
        buttons = QtWidgets.QDialogButtonBox()
        self.preview_button = buttons.addButton("&Preview", QtWidgets.QDialogButtonBox.ActionRole)
        self.replace_button = buttons.addButton("&Replace", QtWidgets.QDialogButtonBox.AcceptRole)
        buttons.addButton(QtWidgets.QDialogButtonBox.Cancel)
        self.preview_button.clicked.connect(self.show_preview)
        self.replace_button.clicked.connect(self.accept)
        buttons.rejected.connect(self.reject)
        self.replace_button.setEnabled(False)
        for field in (self.find_field, self.replace_field):
            field.textEdited.connect(self._outdated)
        layout = QtWidgets.QVBoxLayout(self)
        layout.addLayout(form)
        layout.addWidget(self.preview, 1)
        layout.addWidget(self.summary)
        layout.addWidget(buttons)
        self.resize(760, 480)

    def _outdated(self, *_):
        """What the preview shows is no longer what would be done."""
        self.changes = []
        self.preview.clear()
        self.replace_button.setEnabled(False)

    def show_preview(self):
        self._outdated()
        try:
            finder = Finder(self.find_field.text(), self.match_case.isChecked(),
                            self.whole_words.isChecked(), self.regex.isChecked())
            QtWidgets.QApplication.setOverrideCursor(QtCore.Qt.WaitCursor)
            try:
                self.session.save_now()
                self.changes = plan_replace(self.session.store, finder, self.replace_field.text())
            finally:
                QtWidgets.QApplication.restoreOverrideCursor()
        except (PatternError, StoreError) as error:
            self.summary.setText(str(error))
            return
        for change in self.changes:
            note = QtWidgets.QTreeWidgetItem(
                [f"{change.title} ({change.count} match{'es' if change.count != 1 else ''})", ""])
            for before, after in change.lines:
                QtWidgets.QTreeWidgetItem(note, [before, after])
            self.preview.addTopLevelItem(note)
            note.setFirstColumnSpanned(True)
            note.setExpanded(True)
        matches = sum(change.count for change in self.changes)
        self.summary.setText(
            f"{matches:,} match{'es' if matches != 1 else ''} in "
            f"{plural(len(self.changes), 'note')} would change; Undo takes the replace back."
            if self.changes else "No note holds that.")
        self.replace_button.setEnabled(bool(self.changes) and not self.session.read_only)

    def command(self):
        """The replace to push onto the notes' undo stack (it is done when
        pushed), or None."""
        if not self.changes:
            return None
        return ReplaceInNotes(self.changes, self.find_field.text(),
                              self.session.replace_bodies, self.teller.report)


def replace_in_all_notes(session, teller, undo_stack, editor, parent):
    """Asks what to replace (starting from the words selected in `editor`)
    and, once accepted, does it as a command of `undo_stack`."""
    selected = editor.textCursor().selectedText()
    dialog = ReplaceDialog(session, teller, selected if "\u2029" not in selected else "", parent)
    if dialog.exec_() == QtWidgets.QDialog.Accepted:
        command = dialog.command()
        if command is not None:
            undo_stack.push(command)
