# SPDX-License-Identifier: GPL-3.0-or-later
"""Find and replace in the open note: a bar under the editor.  Ctrl+F
opens it to find, Ctrl+H with its second row to replace.  Every match is
highlighted as the words are typed, with their count ("3 of 12"); Enter
finds the next match, Shift+Enter the one before; Match case, Whole words
and Regular expression change what matches; Replace replaces the match
selected and finds the next, Replace All every match, as one step of the
note's undo.  Escape closes the bar and takes the highlights away."""

from PyQt5 import QtCore, QtWidgets

from ..text.find_replace import Finder, PatternError
from ..text.search_query import utf16_spans
from .replacing import replace_in_document


class FindBar(QtWidgets.QWidget):
    replaced = QtCore.pyqtSignal(int)  # how many matches were replaced

    def __init__(self, editor):
        super().__init__()
        self.setObjectName("findBar")
        self.editor = editor
        rows = QtWidgets.QVBoxLayout(self)
        rows.setContentsMargins(4, 2, 4, 2)
        rows.setSpacing(2)
        layout = QtWidgets.QHBoxLayout()
        rows.addLayout(layout)
        layout.addWidget(QtWidgets.QLabel("Find in note:"))
        self.field = QtWidgets.QLineEdit()
        self.field.setObjectName("findField")
        self.field.textEdited.connect(lambda _: self.find(from_start=True))
        self.field.returnPressed.connect(self.find)
        layout.addWidget(self.field, 1)
        self.match_case = QtWidgets.QCheckBox("Match case")
        self.whole_words = QtWidgets.QCheckBox("Whole words")
        self.regex = QtWidgets.QCheckBox("Regular expression")
        for option in (self.match_case, self.whole_words, self.regex):
            option.toggled.connect(lambda _: self.find(from_start=True))
            layout.addWidget(option)
        for text, backward in (("Previous", True), ("Next", False)):
            button = QtWidgets.QPushButton(text)
            button.clicked.connect(lambda _=False, b=backward: self.find(backward=b))
            layout.addWidget(button)
        self.result = QtWidgets.QLabel()
        self.result.setObjectName("findResult")
        layout.addWidget(self.result)
        close = QtWidgets.QToolButton()
        close.setText("\u2715")
        close.setAutoRaise(True)
        close.setToolTip("Close (Escape)")
        close.clicked.connect(self.close_bar)
        layout.addWidget(close)

        self.replace_row = QtWidgets.QWidget()
        replace_layout = QtWidgets.QHBoxLayout(self.replace_row)
        replace_layout.setContentsMargins(0, 0, 0, 0)
        replace_layout.addWidget(QtWidgets.QLabel("Replace with:"))
        self.replacement = QtWidgets.QLineEdit()
        self.replacement.setObjectName("replaceField")
        self.replacement.returnPressed.connect(self.replace_one)
        replace_layout.addWidget(self.replacement, 1)
        self.replace_button = QtWidgets.QPushButton("Replace")
        self.replace_button.clicked.connect(self.replace_one)
        replace_layout.addWidget(self.replace_button)
        self.replace_all_button = QtWidgets.QPushButton("Replace All")
        self.replace_all_button.clicked.connect(self.replace_all)
        replace_layout.addWidget(self.replace_all_button)
        rows.addWidget(self.replace_row)
        self.replace_row.hide()
        for field in (self.field, self.replacement):
            field.installEventFilter(self)
        editor.matchesChanged.connect(self.show_count)
        self.hide()

    def open_bar(self, replacing=False):
        selected = self.editor.textCursor().selectedText()
        if selected and "\u2029" not in selected:
            self.field.setText(selected)
        self.replace_row.setVisible(replacing and not self.editor.isReadOnly())
        self.show()
        self.field.setFocus()
        self.field.selectAll()
        if self.field.text():
            self.find(from_start=True)

    def close_bar(self):
        self.hide()
        self.editor.clear_matches()
        self.result.clear()
        self.editor.setFocus()

    def finder(self):
        """The Finder for what the bar says, or None (the reason shown)."""
        try:
            return Finder(self.field.text(), self.match_case.isChecked(),
                          self.whole_words.isChecked(), self.regex.isChecked())
        except PatternError as error:
            self.editor.clear_matches()
            self.result.setText(str(error) if self.field.text() else "")
            return None

    def find(self, backward=False, from_start=False):
        """Highlights every match and selects the next one (the one before
        when `backward`), wrapping round at the note's end."""
        finder = self.finder()
        if finder is None:
            return False
        self.editor.highlight_found(finder)
        cursor = self.editor.textCursor()
        position = cursor.selectionStart() if from_start or backward else cursor.selectionEnd()
        found = self.editor.matches.select_from(position, backward)
        self.show_count()
        return found

    def replace_one(self):
        """Replaces the selected match, if it is one, and finds the next."""
        finder = self.finder()
        if finder is None or self.editor.isReadOnly():
            return
        document = self.editor.document()
        cursor = self.editor.textCursor()
        text = document.toPlainText()
        edits = [edit for edit in self._edits(finder, text)
                 if cursor.hasSelection() and self._is_selected(text, edit, cursor)]
        if edits:
            replace_in_document(document, edits[:1])
            self.replaced.emit(1)
        self.find()

    def replace_all(self):
        finder = self.finder()
        if finder is None or self.editor.isReadOnly():
            return 0
        edits = self._edits(finder, self.editor.document().toPlainText())
        count = replace_in_document(self.editor.document(), edits) if edits else 0
        self.find(from_start=True)
        self.result.setText(f"Replaced {count:,}" if count else "Not found")
        self.replaced.emit(count)
        return count

    def _edits(self, finder, text):
        try:
            return finder.edits(text, self.replacement.text())
        except PatternError as error:
            self.result.setText(str(error))
            return []

    @staticmethod
    def _is_selected(text, edit, cursor):
        (start, end), = utf16_spans(text, [edit[:2]])
        return (start, end) == (cursor.selectionStart(), cursor.selectionEnd())

    def show_count(self):
        self.result.setText(self.editor.matches.count_text() if self.field.text() else "")

    def eventFilter(self, watched, event):
        if watched in (self.field, self.replacement) and event.type() == QtCore.QEvent.KeyPress:
            if event.key() == QtCore.Qt.Key_Escape:
                self.close_bar()
                return True
            if watched is self.field and event.key() in (QtCore.Qt.Key_Return,
                                                         QtCore.Qt.Key_Enter) and \
                    event.modifiers() & QtCore.Qt.ShiftModifier:
                self.find(backward=True)
                return True
        return super().eventFilter(watched, event)
