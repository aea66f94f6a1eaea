# SPDX-License-Identifier: GPL-3.0-or-later
"""The list of notes (the launcher's ui.tabMainL): titles in list order,
renamed in place, moved by dragging or with Alt+Up/Alt+Down, filtered by
the search field.  It only shows and forwards: the window stores."""

from PyQt5 import QtCore, QtWidgets

KEY_ROLE = QtCore.Qt.UserRole


class NoteList(QtWidgets.QTreeWidget):
    renamed = QtCore.pyqtSignal(object, str)  # NoteKey, new title
    reordered = QtCore.pyqtSignal()  # the user moved a note
    title_edit_ended = QtCore.pyqtSignal()

    ITEM_FLAGS = (QtCore.Qt.ItemIsSelectable | QtCore.Qt.ItemIsEnabled
                  | QtCore.Qt.ItemIsEditable | QtCore.Qt.ItemIsDragEnabled)

    def __init__(self):
        super().__init__()
        self.setObjectName("tabMainL")
        self.setHeaderHidden(True)
        self.setRootIsDecorated(False)
        self.setUniformRowHeights(True)
        self.setEditTriggers(QtWidgets.QAbstractItemView.DoubleClicked
                             | QtWidgets.QAbstractItemView.EditKeyPressed)
        self.setDragDropMode(QtWidgets.QAbstractItemView.InternalMove)
        self.setDefaultDropAction(QtCore.Qt.MoveAction)
        self.items = {}  # NoteKey -> item
        self._filling = False
        self.filtered = False
        self.itemChanged.connect(self._item_changed)
        self.itemDelegate().closeEditor.connect(lambda *_: self.title_edit_ended.emit())

    # -------------------------------------------------------------- content

    def _make_item(self, key, title):
        item = QtWidgets.QTreeWidgetItem([title])
        item.setData(0, KEY_ROLE, key)
        item.setFlags(self.ITEM_FLAGS)
        self.items[key] = item
        return item

    def set_notes(self, rows, current=None):
        """Shows `rows` (store.NoteRow) and selects `current`, without
        announcing a change of the current note."""
        self._filling = True
        self.blockSignals(True)
        try:
            self.clear()
            self.items = {}
            self.addTopLevelItems([self._make_item(row.key, row.title) for row in rows])
            if current in self.items:
                self.setCurrentItem(self.items[current])
        finally:
            self.blockSignals(False)
            self._filling = False

    def rows(self):
        """(key, title) of every note, in list order."""
        return [(self.key_of(self.topLevelItem(i)), self.topLevelItem(i).text(0))
                for i in range(self.topLevelItemCount())]

    def add_note(self, key, title):
        self._filling = True
        try:
            item = self._make_item(key, title)
            self.addTopLevelItem(item)
        finally:
            self._filling = False
        return item

    def remove_note(self, key):
        item = self.items.pop(key, None)
        if item is not None:
            self.takeTopLevelItem(self.indexOfTopLevelItem(item))

    def replace_key(self, old, new):
        item = self.items.pop(old, None)
        if item is not None:
            item.setData(0, KEY_ROLE, new)
            self.items[new] = item

    def set_title(self, key, title):
        item = self.items.get(key)
        if item is not None:
            self._filling = True
            try:
                item.setText(0, title)
            finally:
                self._filling = False

    @staticmethod
    def key_of(item):
        return item.data(0, KEY_ROLE) if item is not None else None

    def current_key(self):
        return self.key_of(self.currentItem())

    def select(self, key):
        if key in self.items:
            self.setCurrentItem(self.items[key])

    def edit_title(self, key):
        if key in self.items:
            self.scrollToItem(self.items[key])
            self.editItem(self.items[key], 0)

    def _item_changed(self, item, _column):
        if not self._filling:
            self.renamed.emit(self.key_of(item), item.text(0))

    # ---------------------------------------------------------------- order

    def keys(self):
        return [self.key_of(self.topLevelItem(i)) for i in range(self.topLevelItemCount())]

    def move_current(self, step):
        """Moves the selected note one place up (-1) or down (+1) among the
        notes shown; False when it cannot move."""
        item = self.currentItem()
        if item is None or self.filtered:
            return False
        index = self.indexOfTopLevelItem(item)
        target = index + step
        if not 0 <= target < self.topLevelItemCount():
            return False
        self.blockSignals(True)
        try:
            self.takeTopLevelItem(index)
            self.insertTopLevelItem(target, item)
            self.setCurrentItem(item)
        finally:
            self.blockSignals(False)
        self.reordered.emit()
        return True

    def dropEvent(self, event):
        # Notes are never put inside another note: a drop on an item puts
        # the dragged note before or after it.
        if self.filtered or event.source() is not self:
            event.ignore()
            return
        current = self.currentItem()
        self.blockSignals(True)
        try:
            super().dropEvent(event)
            if current is not None:
                self.setCurrentItem(current)
        finally:
            self.blockSignals(False)
        self.reordered.emit()

    # --------------------------------------------------------------- filter

    def show_only(self, visible):
        """Shows the notes whose rowid is in `visible`, or all for None."""
        self.filtered = visible is not None
        self.setDragEnabled(not self.filtered)
        for key, item in self.items.items():
            hidden = visible is not None and key.rowid not in visible
            if item.isHidden() != hidden:
                item.setHidden(hidden)

    def visible_count(self):
        return sum(not item.isHidden() for item in self.items.values())
