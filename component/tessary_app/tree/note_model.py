# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree of notes of the open database, as an item model.

The items are Qt's own (QStandardItemModel): a view of 10,000 notes asks
the model about every note it lays out, and answers given in Python would
cost it many milliseconds each time.  Only hasChildren is answered here,
and only for rows on screen.

Reading.  The top level is read a page at a time (canFetchMore/fetchMore
on the root), as the view comes to the end of what was read, so that a
big database's window comes up as fast as a small one's and holds no
more than was looked at; the notes a note holds are read when it is first opened
(fetchMore on its item).  Each folder is listed in the order chosen for
it (sorts: doc_key -> "user", "title", "modified" or "created"; TOP for
the top level), pinned notes first.

Changing.  Titles change only when the store has taken them: an edit in
the view asks for a rename (rename_requested).  Moves, pins and folders
read again are applied here by the window once the store has them;
update_folder keeps the items (and the notes read inside them) of notes
that stay, so that only what changed is touched.  Whatever takes rows out,
puts them back or replaces them all says so before and after (reshaping):
Qt would close a title editor open on such a row, and the keys typed into
it would be lost, so the view carries the editor across.
"""

import contextlib
import datetime

from PyQt5 import QtCore, QtGui

from ..store import StoreError
from ..store.tree import TOP

# Notes read at once; the rest of a big top level a page at a time, in
# pages larger than the first: each page read has the view lay out every
# row again (a few milliseconds at 100,000 notes), so fewer pages cost
# less, while a page still takes only a few tens of milliseconds.
LIST_PAGE = 300
LATER_PAGE = 1000

KEY_ROLE = QtCore.Qt.UserRole + 1  # the NoteKey of an item
HOLDS_ROLE = QtCore.Qt.UserRole + 3  # True: the note holds notes (read or not)
READ_ROLE = QtCore.Qt.UserRole + 4  # True: the notes it holds are in the model
PINNED_ROLE = QtCore.Qt.UserRole + 5

# Editable: the view decides when a title is edited (F2, a double click).
NOTE_FLAGS = (QtCore.Qt.ItemIsSelectable | QtCore.Qt.ItemIsEnabled | QtCore.Qt.ItemIsEditable
              | QtCore.Qt.ItemIsDragEnabled | QtCore.Qt.ItemIsDropEnabled)
# A note that holds none says so in its flags: the view then never asks
# the model (in Python) whether it has children, which it would of every
# row again after each page read.
LEAF_FLAGS = NOTE_FLAGS | QtCore.Qt.ItemNeverHasChildren
SORTS = (("user", "Own Order"), ("title", "Title"), ("modified", "Last Changed"),
         ("created", "Created"))


def set_holds(item, holds):
    """Marks the note of `item` as one that holds notes (read or not), or not."""
    holds = bool(holds)
    if item.data(HOLDS_ROLE) is None or bool(item.data(HOLDS_ROLE)) != holds:
        item.setData(holds, HOLDS_ROLE)
    flags = NOTE_FLAGS if holds or item.rowCount() else LEAF_FLAGS
    if item.flags() != flags:
        item.setFlags(flags)


def when_text(seconds):
    if seconds is None:
        return "unknown"
    return datetime.datetime.fromtimestamp(seconds).strftime("%Y-%m-%d %H:%M")


def times_tip(created, modified):
    """What the list says of a note's times (a tooltip)."""
    return f"Created: {when_text(created)}\nChanged: {when_text(modified)}"


_pin_icon = None


def pin_icon():
    """A small drawn pin: the mark of a pinned note (no icon theme needed)."""
    global _pin_icon
    if _pin_icon is None:
        pixmap = QtGui.QPixmap(16, 16)
        pixmap.fill(QtCore.Qt.transparent)
        painter = QtGui.QPainter(pixmap)
        painter.setRenderHint(QtGui.QPainter.Antialiasing)
        painter.setPen(QtGui.QPen(QtGui.QColor(110, 110, 110), 1.6))
        painter.drawLine(QtCore.QPointF(8, 8), QtCore.QPointF(4, 14))
        painter.setPen(QtCore.Qt.NoPen)
        painter.setBrush(QtGui.QColor(214, 60, 60))
        painter.drawEllipse(QtCore.QPointF(9.5, 5.5), 4.2, 4.2)
        painter.end()
        _pin_icon = QtGui.QIcon(pixmap)
    return _pin_icon


class NoteTreeModel(QtGui.QStandardItemModel):
    rename_requested = QtCore.pyqtSignal(object, str)  # NoteKey, the title typed
    fetch_failed = QtCore.pyqtSignal(object)  # StoreError of a page that could not be read
    fetched = QtCore.pyqtSignal()  # a page of the top level was read
    children_read = QtCore.pyqtSignal(object)  # doc_key of a note whose notes were read
    # Rows are about to be taken out, put back or replaced (True), or that is
    # over (False); nested changes say so once.
    reshaping = QtCore.pyqtSignal(bool)

    def __init__(self, parent=None):
        super().__init__(parent)
        self.invisibleRootItem().setFlags(QtCore.Qt.ItemIsDropEnabled)
        self.nodes = {}  # NoteKey -> QStandardItem
        self.by_doc_key = {}  # NoteKey.doc_key -> QStandardItem
        self.source = None  # reads the next page: (after, limit) -> ([TreeRow], after)
        self.after = None  # where the next page starts; None: everything was read
        # Reads the notes a note holds: (doc_key, sort) -> [TreeRow].
        self.children_source = None
        self.sorts = {}  # doc_key -> sort of that folder ("user" where not given)
        # Pages are read only once the window is on screen, so that the first
        # paint never waits for them.
        self.fetching = False
        self._reshaping = 0

    @contextlib.contextmanager
    def reshaped(self):
        """Rows are taken out, put back or replaced meanwhile (see reshaping)."""
        self._reshaping += 1
        if self._reshaping == 1:
            self.reshaping.emit(True)
        try:
            yield
        finally:
            self._reshaping -= 1
            if not self._reshaping:
                self.reshaping.emit(False)

    def setData(self, index, value, role=QtCore.Qt.EditRole):
        if index.isValid() and role == QtCore.Qt.EditRole:
            self.rename_requested.emit(self.key_of(index), str(value))
            # The title shown changes once the database has taken it (set_title).
            return False
        return super().setData(index, value, role)

    def supportedDropActions(self):
        return QtCore.Qt.MoveAction

    def dropMimeData(self, data, action, row, column, parent):
        return False  # a note dropped is moved by the store (note_view.dropEvent)

    def hasChildren(self, parent=QtCore.QModelIndex()):
        if not parent.isValid():
            return self.rowCount() > 0
        item = self.itemFromIndex(parent)
        return item is not None and (item.rowCount() > 0 or bool(item.data(HOLDS_ROLE)))

    def sort_of(self, doc_key):
        return self.sorts.get(doc_key, "user")

    # ------------------------------------------------------------- reading

    def canFetchMore(self, parent=QtCore.QModelIndex()):
        if not parent.isValid():
            return self.after is not None and self.source is not None and self.fetching
        item = self.itemFromIndex(parent)
        return item is not None and bool(item.data(HOLDS_ROLE)) and not item.data(READ_ROLE) \
            and self.children_source is not None

    def fetchMore(self, parent=QtCore.QModelIndex()):
        """Reads the next page of the top level, or the notes a note holds."""
        if not self.canFetchMore(parent):
            return
        if parent.isValid():
            self.read_children(self.itemFromIndex(parent))
            return
        try:
            rows, after = self.source(self.after, LATER_PAGE)
        except StoreError as error:
            self.fetch_failed.emit(error)
            return
        self.after = after
        self._append(self.invisibleRootItem(), rows)
        self.fetched.emit()

    def read_children(self, item):
        """Reads the notes that `item`'s note holds; False when it could
        not be read now (the item stays as it was)."""
        key = item.data(KEY_ROLE)
        try:
            rows = self.children_source(key.doc_key, self.sort_of(key.doc_key))
        except StoreError as error:
            self.fetch_failed.emit(error)
            return False
        item.setData(True, READ_ROLE)
        self._append(item, rows)
        if not rows:
            set_holds(item, False)
        self.children_read.emit(key.doc_key)
        return True

    # -------------------------------------------------------------- content

    def _item(self, row):
        """A new item for the store.tree.TreeRow `row`."""
        # Each page of a long list makes hundreds of these: only what differs
        # from a new item is set.
        item = QtGui.QStandardItem(row.title)
        item.setData(row.key, KEY_ROLE)
        if row.has_children:
            item.setData(True, HOLDS_ROLE)
        item.setFlags(NOTE_FLAGS if row.has_children else LEAF_FLAGS)
        if row.pinned:
            self._show_pin(item, True)
        item.setToolTip(times_tip(row.created, row.modified))
        self.nodes[row.key] = item
        self.by_doc_key[row.key.doc_key] = item
        return item

    @staticmethod
    def _show_pin(item, pinned):
        if bool(item.data(PINNED_ROLE)) != pinned:
            item.setData(pinned, PINNED_ROLE)
            item.setIcon(pin_icon() if pinned else QtGui.QIcon())

    def _describe(self, item, row):
        """What the item shows of `row` besides its title."""
        self._show_pin(item, row.pinned)
        set_holds(item, row.has_children)
        tip = times_tip(row.created, row.modified)
        if item.toolTip() != tip:
            item.setToolTip(tip)

    def _append(self, parent, rows):
        if rows:
            parent.appendRows([self._item(row) for row in rows])

    def set_notes(self, rows, source=None, after=None):
        """Shows `rows` (store.tree.TreeRow) as the top level; with
        `source` and `after`, the rest of it is read a page at a time."""
        with self.reshaped():
            self.beginResetModel()
            self.blockSignals(True)
            try:
                self.setRowCount(0)
                self.nodes = {}
                self.by_doc_key = {}
                self._append(self.invisibleRootItem(), rows)
            finally:
                self.blockSignals(False)
            self.source, self.after = source, after
            self.endResetModel()

    def _forget(self, item):
        """Forgets `item` and every item inside it."""
        stack = [item]
        while stack:
            current = stack.pop()
            key = current.data(KEY_ROLE)
            self.nodes.pop(key, None)
            if self.by_doc_key.get(key.doc_key) is current:
                del self.by_doc_key[key.doc_key]
            stack.extend(current.child(row) for row in range(current.rowCount()))

    def folder_item(self, doc_key):
        """The item whose notes are the folder `doc_key` (the root for TOP),
        or None when that note is not in the model."""
        if doc_key == TOP:
            return self.invisibleRootItem()
        return self.by_doc_key.get(doc_key)

    def update_folder(self, doc_key, rows):
        """The folder `doc_key` lists `rows` now (read again): items of notes
        that stay are kept with what was read inside them, moved where the
        order changed; True when the notes or their order changed."""
        parent = self.folder_item(doc_key)
        if parent is None:
            return False
        before = [parent.child(row).data(KEY_ROLE) for row in range(parent.rowCount())]
        if doc_key != TOP:
            set_holds(parent, bool(rows))
            parent.setData(True, READ_ROLE)
        if before == [row.key for row in rows]:
            for number, row in enumerate(rows):
                self._refresh_item(parent.child(number), row)
            return False
        with self.reshaped():
            kept = {}
            for number in range(parent.rowCount() - 1, -1, -1):
                taken = parent.takeRow(number)[0]
                kept[taken.data(KEY_ROLE)] = taken
            items = []
            for row in rows:
                item = kept.pop(row.key, None)
                if item is None:
                    item = self._item(row)
                else:
                    self._refresh_item(item, row)
                items.append(item)
            for gone in kept.values():
                self._forget(gone)
            # One at a time: appendRows leaves the notes inside a row put back
            # without their model (Qt 5.15), and so without an index.
            for item in items:
                parent.appendRow(item)
        return True

    def _refresh_item(self, item, row):
        if item.text() != row.title:
            item.setText(row.title)
        self._describe(item, row)
        if not row.has_children and item.rowCount():
            self._forget_children(item)

    def _forget_children(self, item):
        with self.reshaped():
            for number in range(item.rowCount() - 1, -1, -1):
                self._forget(item.takeRow(number)[0])

    def add_note(self, row, doc_key=TOP, place=None):
        """Adds the note of TreeRow `row` to the folder `doc_key` (at its end,
        or at row `place`), where that folder is read; its index."""
        parent = self.folder_item(doc_key)
        if parent is None:
            return QtCore.QModelIndex()
        if doc_key != TOP:
            set_holds(parent, True)
            if not parent.data(READ_ROLE):
                return QtCore.QModelIndex()  # read with the others when opened
        item = self._item(row)
        if place is None:
            parent.appendRow(item)
        else:
            parent.insertRow(place, item)
        return item.index()

    def remove_note(self, key):
        """Takes the note out, with the notes it holds: (holder's doc_key,
        the row it had), or None when it was not in the model."""
        item = self.nodes.get(key)
        if item is None:
            return None
        holder = item.parent()
        row = item.row()
        self._forget(item)
        with self.reshaped():
            (holder or self.invisibleRootItem()).removeRow(row)
        if holder is not None and not holder.rowCount():
            set_holds(holder, False)
        return (holder.data(KEY_ROLE).doc_key if holder is not None else TOP), row

    def place_note(self, key, doc_key, place):
        """Moves the note (with what it holds) into the folder `doc_key`, at
        row `place` counted without it (its end when None).  Where that
        folder is not read, the note leaves the model (it comes back when
        the folder is opened)."""
        item = self.nodes.get(key)
        target = self.folder_item(doc_key)
        if item is None:
            return
        with self.reshaped():
            holder = item.parent() or self.invisibleRootItem()
            taken = holder.takeRow(item.row())[0]
            if holder is not self.invisibleRootItem() and not holder.rowCount():
                set_holds(holder, False)
            if target is None or (doc_key != TOP and not target.data(READ_ROLE)):
                self._forget(taken)
                if target is not None:
                    set_holds(target, True)
                return
            if doc_key != TOP:
                set_holds(target, True)
            count = target.rowCount()
            target.insertRow(count if place is None else max(0, min(place, count)), taken)

    def mark_pinned(self, key, pinned):
        item = self.nodes.get(key)
        if item is not None:
            self._show_pin(item, pinned)

    def set_title(self, key, title):
        item = self.nodes.get(key)
        if item is not None and item.text() != title:
            item.setText(title)

    # -------------------------------------------------------------- lookups

    def __contains__(self, key):
        return key in self.nodes

    def __len__(self):
        return len(self.nodes)

    def folder_keys(self, doc_key):
        """The keys of the notes read in the folder `doc_key`, in order."""
        parent = self.folder_item(doc_key)
        if parent is None:
            return []
        return [parent.child(row).data(KEY_ROLE) for row in range(parent.rowCount())]

    def siblings(self, key):
        """The keys of the notes in the same folder as `key`, in order."""
        item = self.nodes.get(key)
        if item is None:
            return []
        holder = item.parent() or self.invisibleRootItem()
        return [holder.child(row).data(KEY_ROLE) for row in range(holder.rowCount())]

    def holder_of(self, key):
        """The doc_key of the folder that shows `key` (TOP at the top level)."""
        item = self.nodes.get(key)
        holder = item.parent() if item is not None else None
        return holder.data(KEY_ROLE).doc_key if holder is not None else TOP

    def is_pinned(self, key):
        item = self.nodes.get(key)
        return item is not None and bool(item.data(PINNED_ROLE))

    def read_folders(self):
        """The doc_keys of the folders whose notes are in the model, TOP first."""
        return [TOP] + [key.doc_key for key, item in self.nodes.items() if item.data(READ_ROLE)]

    def title_of(self, key):
        item = self.nodes.get(key)
        return item.text() if item is not None else None

    def index_of(self, key):
        item = self.nodes.get(key)
        return item.index() if item is not None else QtCore.QModelIndex()

    def key_with_doc_key(self, doc_key):
        """The key of a note in the model named by `doc_key`, or None."""
        item = self.by_doc_key.get(doc_key)
        return item.data(KEY_ROLE) if item is not None else None

    @staticmethod
    def key_of(index):
        return index.data(KEY_ROLE) if index.isValid() else None
