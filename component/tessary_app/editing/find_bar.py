# SPDX-License-Identifier: GPL-3.0-or-later
"""Find in the open note (Ctrl+F): a bar under the editor.  Every match is
highlighted as the words are typed, with their count ("3 of 12"); Enter
finds the next match, Shift+Enter the one before, Escape closes the bar
and takes the highlights away."""

from PyQt5 import QtCore, QtGui, QtWidgets


class FindBar(QtWidgets.QWidget):
    def __init__(self, editor):
        super().__init__()
        self.setObjectName("findBar")
        self.editor = editor
        layout = QtWidgets.QHBoxLayout(self)
        layout.setContentsMargins(4, 2, 4, 2)
        layout.addWidget(QtWidgets.QLabel("Find in note:"))
        self.field = QtWidgets.QLineEdit()
        self.field.setObjectName("findField")
        self.field.textEdited.connect(lambda _: self.find(from_start=True))
        self.field.returnPressed.connect(self.find)
        self.field.installEventFilter(self)
        layout.addWidget(self.field, 1)
        self.match_case = QtWidgets.QCheckBox("Match case")
        self.match_case.toggled.connect(lambda _: self.find(from_start=True))
        layout.addWidget(self.match_case)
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
        editor.matchesChanged.connect(self.show_count)
        self.hide()

    def open_bar(self):
        selected = self.editor.textCursor().selectedText()
        if selected and "\u2029" not in selected:
            self.field.setText(selected)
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

    def flags(self):
        return QtGui.QTextDocument.FindCaseSensitively if self.match_case.isChecked() \
            else QtGui.QTextDocument.FindFlags()

    def find(self, backward=False, from_start=False):
        """Highlights every match and selects the next one (the one before
        when `backward`), wrapping round at the note's end."""
        text = self.field.text()
        if not text:
            self.editor.clear_matches()
            self.result.clear()
            return False
        if from_start or self.editor.match_texts != (text,):
            self.editor.highlight_matches([text], self.flags())
        cursor = self.editor.textCursor()
        position = cursor.selectionStart() if from_start or backward else cursor.selectionEnd()
        found = self.editor.matches.select_from(position, backward)
        self.show_count()
        return found

    def show_count(self):
        self.result.setText(self.editor.matches.count_text() if self.field.text() else "")

    def eventFilter(self, watched, event):
        if watched is self.field and event.type() == QtCore.QEvent.KeyPress:
            if event.key() == QtCore.Qt.Key_Escape:
                self.close_bar()
                return True
            if event.key() in (QtCore.Qt.Key_Return, QtCore.Qt.Key_Enter) and \
                    event.modifiers() & QtCore.Qt.ShiftModifier:
                self.find(backward=True)
                return True
        return super().eventFilter(watched, event)
