# SPDX-License-Identifier: GPL-3.0-or-later
"""The trash: deleted notes, newest first, to restore or delete for good."""

from PyQt5 import QtCore, QtWidgets

from ..widgets.theme import own_window


class TrashDialog(QtWidgets.QDialog):
    """Lists the trash; restoring and purging go through `keeper`
    (note_keeper.NoteKeeper), which tells the user what failed."""

    def __init__(self, parent, keeper):
        super().__init__(parent)
        own_window(self)
        self.keeper = keeper
        self.setWindowTitle("Trash - Tessary")
        self.resize(520, 360)
        layout = QtWidgets.QVBoxLayout(self)
        self.entries = QtWidgets.QTreeWidget()
        self.entries.setObjectName("trashList")
        self.entries.setHeaderLabels(["Note", "Deleted"])
        self.entries.setRootIsDecorated(False)
        self.entries.itemActivated.connect(lambda _item, _column: self.restore())
        layout.addWidget(self.entries)
        buttons = QtWidgets.QHBoxLayout()
        self.restore_button = QtWidgets.QPushButton("Restore")
        self.history_button = QtWidgets.QPushButton("History\u2026")
        self.history_button.setToolTip("Earlier versions of the note")
        self.history_button.clicked.connect(self.show_history)
        self.purge_button = QtWidgets.QPushButton("Delete for Good\u2026")
        self.empty_button = QtWidgets.QPushButton("Empty Trash\u2026")
        close = QtWidgets.QPushButton("Close")
        self.restore_button.clicked.connect(self.restore)
        self.purge_button.clicked.connect(self.purge)
        self.empty_button.clicked.connect(self.empty)
        close.clicked.connect(self.accept)
        for button in (self.restore_button, self.history_button, self.purge_button,
                       self.empty_button):
            buttons.addWidget(button)
        buttons.addStretch(1)
        buttons.addWidget(close)
        layout.addLayout(buttons)
        self.fill()

    def fill(self):
        self.entries.clear()
        for entry in self.keeper.trash_entries():
            item = QtWidgets.QTreeWidgetItem([entry.title, entry.trashed_at])
            item.setData(0, QtCore.Qt.UserRole, (entry.trash_id, entry.title))
            self.entries.addTopLevelItem(item)
        if self.entries.topLevelItemCount():
            self.entries.setCurrentItem(self.entries.topLevelItem(0))
        self.entries.resizeColumnToContents(0)
        empty = not self.entries.topLevelItemCount()
        for button in (self.restore_button, self.purge_button, self.empty_button):
            button.setEnabled(not empty and not self.keeper.read_only)
        self.history_button.setEnabled(not empty)

    def _selected(self):
        item = self.entries.currentItem()
        return None if item is None else item.data(0, QtCore.Qt.UserRole)

    def restore(self):
        selected = self._selected()
        if selected is not None and self.keeper.restore_from_trash(*selected):
            self.fill()

    def show_history(self):
        selected = self._selected()
        if selected is not None:
            self.keeper.show_deleted_history(*selected, parent=self)

    def purge(self):
        selected = self._selected()
        if selected is not None and self.keeper.ask(
                "Delete this note for good? It cannot be restored afterwards.", "Delete"):
            self.keeper.purge_trash(selected[0])
            self.fill()

    def empty(self):
        if self.keeper.ask("Delete every note in the trash for good? They cannot be"
                           " restored afterwards.", "Empty Trash"):
            self.keeper.purge_trash(None)
            self.fill()
