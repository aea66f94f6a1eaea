# SPDX-License-Identifier: GPL-3.0-or-later
"""The list of notes (the launcher's ui.tabMainL): titles in list order,
renamed in place, moved by dragging or with Alt+Up/Alt+Down, filtered by
the search field.  It only shows and forwards: the window stores.

Which note an item stands for is kept in dictionaries on the Python side
rather than in the items: a database of 10,000 notes fills the list at
every start, and data and flags set on each item would make that slower.
"""

import itertools

from PyQt5 import QtCore, QtWidgets


class NoteList(QtWidgets.QTreeWidget):
    renamed = QtCore.pyqtSignal(object, str)  # NoteKey, new title
    rename_requested = QtCore.pyqtSignal()  # a double click on a note
    reordered = QtCore.pyqtSignal()  # the user moved a note
    title_edit_ended = QtCore.pyqtSignal()

    def __init__(self):
        super().__init__()
        self.setObjectName("tabMainL")
        self.setHeaderHidden(True)
        self.setRootIsDecorated(False)
        self.setUniformRowHeights(True)
        # Titles are edited only when the window says so (F2, a double click).
        self.setEditTriggers(QtWidgets.QAbstractItemView.NoEditTriggers)
        self.setDragDropMode(QtWidgets.QAbstractItemView.InternalMove)
        self.setDefaultDropAction(QtCore.Qt.MoveAction)
        self.items = {}  # NoteKey -> item
        # id() of an item -> NoteKey: the items themselves cannot be hashed;
        # self.items keeps them, and so their ids, alive.
        self.keys_by_id = {}
        self._filling = False
        self.filtered = False
        self.itemChanged.connect(self._item_changed)
        self.itemDoubleClicked.connect(lambda *_: self.rename_requested.emit())
        self.itemDelegate().closeEditor.connect(lambda *_: self.title_edit_ended.emit())

    # -------------------------------------------------------------- content

    def _make_item(self, key, title):
        item = QtWidgets.QTreeWidgetItem([title])
        self.items[key] = item
        self.keys_by_id[id(item)] = key
        return item

    def set_notes(self, rows, current=None):
        """Shows `rows` (store.NoteRow) and selects `current`, without
        announcing a change of the current note."""
        self._filling = True
        self.blockSignals(True)
        try:
            self.clear()
            self.items = {}
            self.keys_by_id = {}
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

    def add_notes(self, rows):
        """Appends `rows` (store.NoteRow); while a search filters the list,
        they stay hidden until it is applied again."""
        items = [self._make_item(row.key, row.title) for row in rows]
        self._filling = True
        try:
            self.addTopLevelItems(items)
            if self.filtered:
                for item in items:
                    item.setHidden(True)
        finally:
            self._filling = False

    def add_note(self, key, title):
        self._filling = True
        try:
            item = self._make_item(key, title)
            self.addTopLevelItem(item)
        finally:
            self._filling = False
        return item

    def remove_note(self, key):
        """Takes the note out of the list and makes the shown note that takes
        its place current (the next one, or the one before where none
        follows), without announcing it; that note's key, or None."""
        item = self.items.pop(key, None)
        if item is None:
            return None
        del self.keys_by_id[id(item)]
        index = self.indexOfTopLevelItem(item)
        self.blockSignals(True)
        try:
            self.takeTopLevelItem(index)
            following = self._shown_near(index)
            self.setCurrentItem(following)
        finally:
            self.blockSignals(False)
        return self.key_of(following)

    def _shown_near(self, index):
        """The first item not hidden by a search from `index` on, else the
        last one before it; None when every item is hidden."""
        after = range(index, self.topLevelItemCount())
        before = range(index - 1, -1, -1)
        for place in itertools.chain(after, before):
            if not self.topLevelItem(place).isHidden():
                return self.topLevelItem(place)
        return None

    def set_title(self, key, title):
        item = self.items.get(key)
        if item is not None:
            self._filling = True
            try:
                item.setText(0, title)
            finally:
                self._filling = False

    def key_of(self, item):
        return self.keys_by_id.get(id(item)) if item is not None else None

    def current_key(self):
        return self.key_of(self.currentItem())

    def select(self, key):
        if key in self.items:
            self.setCurrentItem(self.items[key])

    def edit_title(self, key):
        item = self.items.get(key)
        if item is not None:
            item.setFlags(item.flags() | QtCore.Qt.ItemIsEditable)
            self.scrollToItem(item)
            self.editItem(item, 0)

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
        # the dragged note before it (upper half) or after it (lower half).
        moved = self.currentItem()
        target = self.itemAt(event.pos())
        if self.filtered or event.source() is not self or moved is None or target is moved:
            event.ignore()
            return
        event.setDropAction(QtCore.Qt.MoveAction)
        event.accept()
        self.blockSignals(True)
        try:
            self.takeTopLevelItem(self.indexOfTopLevelItem(moved))
            if target is None:
                place = self.topLevelItemCount()
            else:
                place = self.indexOfTopLevelItem(target)
                if event.pos().y() > self.visualItemRect(target).center().y():
                    place += 1
            self.insertTopLevelItem(place, moved)
            self.setCurrentItem(moved)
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
