# SPDX-License-Identifier: GPL-3.0-or-later
"""The small dialogs of tables and code blocks: a table's rows and
columns, a column's width, a code block's language.  Each returns what was
chosen, or None when it was cancelled."""

from PyQt5 import QtCore, QtWidgets

from . import code_blocks, tables


class TableSizeDialog(QtWidgets.QDialog):
    def __init__(self, parent):
        super().__init__(parent)
        self.setWindowTitle("Insert Table")
        form = QtWidgets.QFormLayout(self)
        self.rows = QtWidgets.QSpinBox()
        self.rows.setObjectName("tableRows")
        self.columns = QtWidgets.QSpinBox()
        self.columns.setObjectName("tableColumns")
        for box in (self.rows, self.columns):
            box.setRange(1, tables.LIMIT)
            box.setValue(3)
        form.addRow("&Rows:", self.rows)
        form.addRow("&Columns:", self.columns)
        buttons = QtWidgets.QDialogButtonBox(
            QtWidgets.QDialogButtonBox.Ok | QtWidgets.QDialogButtonBox.Cancel)
        buttons.accepted.connect(self.accept)
        buttons.rejected.connect(self.reject)
        form.addRow(buttons)
        self.rows.setFocus()
        self.rows.selectAll()


def ask_table_size(parent):
    """(rows, columns) of a new table, or None."""
    dialog = TableSizeDialog(parent)
    try:
        if dialog.exec_() != QtWidgets.QDialog.Accepted:
            return None
        return dialog.rows.value(), dialog.columns.value()
    finally:
        dialog.deleteLater()


def ask_column_width(parent, percent):
    value, ok = QtWidgets.QInputDialog.getInt(
        parent, "Column Width", "Width of the column, in percent of the table:",
        round(percent), tables.MIN_PERCENT, 100 - tables.MIN_PERCENT)
    return value if ok else None


class LanguageDialog(QtWidgets.QDialog):
    """A language chosen from the list, or typed (a name or an alias)."""

    def __init__(self, parent, current):
        super().__init__(parent)
        self.setWindowTitle("Code Block")
        layout = QtWidgets.QVBoxLayout(self)
        layout.addWidget(QtWidgets.QLabel("&Language of the code:"))
        self.box = QtWidgets.QComboBox()
        self.box.setObjectName("codeLanguage")
        self.box.setEditable(True)
        self.box.setInsertPolicy(QtWidgets.QComboBox.NoInsert)
        for name, language in code_blocks.languages():
            self.box.addItem(name, language)
        self.box.completer().setCompletionMode(QtWidgets.QCompleter.PopupCompletion)
        self.box.completer().setFilterMode(QtCore.Qt.MatchContains)
        # Enter answers, also while the completions are shown (they take the
        # key from the dialog) and when one of them is picked.
        self.box.lineEdit().returnPressed.connect(self._answer_soon)
        self.box.completer().activated[str].connect(self._answer_soon)
        layout.itemAt(0).widget().setBuddy(self.box)
        found = self.box.findData(current or code_blocks.PLAIN)
        self.box.setCurrentIndex(max(found, 0))
        layout.addWidget(self.box)
        self.error = QtWidgets.QLabel()
        self.error.setObjectName("languageError")
        self.error.setWordWrap(True)
        self.error.hide()
        layout.addWidget(self.error)
        buttons = QtWidgets.QDialogButtonBox(
            QtWidgets.QDialogButtonBox.Ok | QtWidgets.QDialogButtonBox.Cancel)
        buttons.accepted.connect(self.accept)
        buttons.rejected.connect(self.reject)
        layout.addWidget(buttons)
        self.chosen = None
        self.box.setFocus()
        self.box.lineEdit().selectAll()

    def _answer_soon(self, *_):
        QtCore.QTimer.singleShot(0, lambda: self.isVisible() and self.accept())

    def accept(self):
        text = self.box.currentText()
        index = self.box.findText(text, QtCore.Qt.MatchFixedString)
        self.chosen = self.box.itemData(index) if index >= 0 else \
            code_blocks.language_named(text)
        if self.chosen is None:
            self.error.setText(f"No language is called \u201c{text.strip()}\u201d: choose one "
                               "from the list, or Plain text.")
            self.error.show()
            return
        super().accept()


def ask_language(parent, current):
    """The language of a code block, or None."""
    dialog = LanguageDialog(parent, current)
    try:
        return dialog.chosen if dialog.exec_() == QtWidgets.QDialog.Accepted else None
    finally:
        dialog.deleteLater()
