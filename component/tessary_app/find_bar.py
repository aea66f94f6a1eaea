# SPDX-License-Identifier: GPL-3.0-or-later
"""Find in the open note (Ctrl+F): a bar under the editor; Enter finds the
next match, Shift+Enter the one before, Escape closes the bar."""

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
        for text, backward in (("Previous", True), ("Next", False)):
            button = QtWidgets.QPushButton(text)
            button.clicked.connect(lambda _=False, b=backward: self.find(backward=b))
            layout.addWidget(button)
        self.result = QtWidgets.QLabel()
        layout.addWidget(self.result)
        close = QtWidgets.QToolButton()
        close.setText("\u2715")
        close.setAutoRaise(True)
        close.setToolTip("Close (Escape)")
        close.clicked.connect(self.close_bar)
        layout.addWidget(close)
        self.hide()

    def open_bar(self):
        selected = self.editor.textCursor().selectedText()
        if selected and "\u2029" not in selected:
            self.field.setText(selected)
        self.show()
        self.field.setFocus()
        self.field.selectAll()

    def close_bar(self):
        self.hide()
        self.editor.setFocus()

    def find(self, backward=False, from_start=False):
        """Selects the next match in the note, wrapping round at its end."""
        text = self.field.text()
        if not text:
            self.result.clear()
            return False
        flags = QtGui.QTextDocument.FindBackward if backward else QtGui.QTextDocument.FindFlags()
        if from_start:
            cursor = self.editor.textCursor()
            cursor.setPosition(cursor.selectionStart())
            self.editor.setTextCursor(cursor)
        found = self.editor.find(text, flags)
        if not found:
            cursor = self.editor.textCursor()
            cursor.movePosition(QtGui.QTextCursor.End if backward else QtGui.QTextCursor.Start)
            self.editor.setTextCursor(cursor)
            found = self.editor.find(text, flags)
        self.result.setText("" if found else "Not found")
        return found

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
