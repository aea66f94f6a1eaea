# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree's notes as the database has them: the top level read a page at
a time as the view comes to its end (a long list is never read whole only
to be shown), read again when its order changes or another program
changed notes; the folders that were open, opened again;
a note revealed (its folders opened) and a new note placed.  The folders
open and the order chosen for each are remembered in the settings, for
each database."""

import time

from PyQt5 import QtCore

from .note_model import KEY_ROLE, LIST_PAGE, READ_ROLE, set_holds
from ..store import StoreError
from ..store.tree import TOP, TreeRow
from ..text.wording import NEW_NOTE_TITLE

LIST_START_MS = 50  # more of a short view's list is read once the window is painted


class NoteList(QtCore.QObject):
    # Notes were made, deleted or restored (True), or only renamed or moved (False).
    notes_changed = QtCore.pyqtSignal(bool)
    # A page of the top level was read: how many are listed changed.
    page_read = QtCore.pyqtSignal()
    # The list cannot be read further (a StoreError that is not passing).
    unreadable = QtCore.pyqtSignal(object)

    def __init__(self, notes, view, settings, session, current, teller, parent=None):
        super().__init__(parent)
        self.notes = notes  # note_model.NoteTreeModel
        self.view = view  # note_view.NoteView
        self.settings = settings
        self._session = session  # () -> the NotesSession, or None
        self._current = current  # () -> the key of the note in the editor, or None
        self.teller = teller
        self.path = None
        self.opened = set()  # doc_keys of the folders open
        self.timer = QtCore.QTimer(self, singleShot=True)
        self.timer.timeout.connect(self.fill_view)
        view.folder_toggled.connect(self.on_folder_toggled)
        # Folders inside folders open once their holder's notes are read.
        notes.children_read.connect(self.open_inside, QtCore.Qt.QueuedConnection)
        notes.fetch_failed.connect(self.on_page_failed)
        notes.fetched.connect(self.on_page_read)

    @property
    def tree(self):
        return self._session().store.tree

    def _on_screen(self):
        return self.view.window().isVisible()

    # --------------------------------------------------------- a database

    def attach(self, session, path, rows, after):
        """Shows the tree of `session`'s database as it was left: its
        folders' orders and the folders open; `rows` and `after` are the top
        level's first rows and where the rest starts (NoteStore.open)."""
        self.path = path
        session.notes_changed.connect(self.on_notes_changed)
        self.notes.sorts = self.settings.folder_sorts(path)
        self.notes.children_source = lambda doc_key, sort: session.store.tree.children(
            doc_key, sort)
        self.opened = set(self.settings.open_folders(path))
        try:
            rows, after = self.first_rows(rows, after)
        except StoreError as error:
            self.teller.failed("The notes could not be read in the order chosen", error)
        self.notes.set_notes(rows, source=session.list_page, after=after)
        self.open_remembered()
        if after is not None and self._on_screen():
            self.timer.start(0)

    def first_rows(self, rows, after):
        """The top level to show first: `rows` and `after` as the store read
        them in the user's order, or the whole level in the order chosen."""
        sort = self.notes.sort_of(TOP)
        if sort == "user":
            return rows, after
        return self.tree.children(TOP, sort), None

    def detach(self):
        self.timer.stop()
        self.path = None
        self.notes.children_source = None
        self.opened = set()
        self.notes.set_notes([])

    def start_reading(self):
        """The window is on screen: pages of a long list are read as the
        view comes to their place."""
        self.notes.fetching = True
        if self.notes.canFetchMore() and not self.timer.isActive():
            self.timer.start(LIST_START_MS)

    def changed(self, counted=True):
        self.notes_changed.emit(counted)

    # ------------------------------------------------------ open folders

    def open_remembered(self):
        """Opens the folders that were open, as far as they are read."""
        self.view.open_folders(self.opened)

    def open_inside(self, doc_key):
        item = self.notes.folder_item(doc_key)
        if item is None:
            return
        inside = [item.child(row).data(KEY_ROLE).doc_key
                  for row in range(item.rowCount())]
        self.view.open_folders([key for key in inside if key in self.opened])

    def on_folder_toggled(self, doc_key, opened):
        if opened:
            self.opened.add(doc_key)
        else:
            self.opened.discard(doc_key)
        if self.path is not None:
            self.settings.set_open_folders(self.path, self.opened)

    def keep_open(self, doc_key):
        """The folder `doc_key` is open from now on, and at the next start."""
        self.opened.add(doc_key)
        self.settings.set_open_folders(self.path, self.opened)

    def set_sort(self, doc_key, sort):
        """The level `doc_key` is listed in the order `sort` from now on."""
        if sort == "user":
            self.notes.sorts.pop(doc_key, None)
        else:
            self.notes.sorts[doc_key] = sort
        self.settings.set_folder_sorts(self.path, self.notes.sorts)

    # --------------------------------------------------------- reading again

    def reload(self):
        """Reads every folder shown again (another program changed notes):
        only what differs is touched.  Raises StoreError."""
        changed = False
        for doc_key in self.notes.read_folders():
            if self.notes.folder_item(doc_key) is None:
                continue  # went with a folder read again before it
            if doc_key == TOP and self.notes.after is not None:
                # Read a page at a time: as far again as it was read.
                rows, after = self.tree.top_page(None, max(self.notes.rowCount(), LIST_PAGE))
                changed |= self.notes.update_folder(TOP, rows)
                self.notes.after = after
                continue
            rows = self.tree.children(doc_key, self.notes.sort_of(doc_key))
            changed |= self.notes.update_folder(doc_key, rows)
        if changed:
            self.open_remembered()
        return changed

    def refresh_folder(self, doc_key):
        """Reads one folder again, where it is read (TOP, or a note's notes
        once opened)."""
        item = self.notes.folder_item(doc_key)
        if item is None:
            return
        if doc_key != TOP and not item.data(READ_ROLE):
            # Not read yet: only whether it holds notes may have changed.
            set_holds(item, True)
            return
        if self.notes.update_folder(doc_key, self.tree.children(doc_key,
                                                                self.notes.sort_of(doc_key))):
            self.open_remembered()

    def read_top_level(self):
        """Reads the top level of the tree again from its first page (its
        order changed), keeping the folders open and the note selected.
        Raises StoreError."""
        self.timer.stop()
        session = self._session()
        rows, after = session.store.tree.top_page(None, LIST_PAGE)
        rows, after = self.first_rows(rows, after)
        self.notes.set_notes(rows, source=session.list_page, after=after)
        self.open_remembered()
        self._select_current()
        if after is not None and self._on_screen():
            self.timer.start(0)

    def reload_list(self):
        """Reads the folders shown again, after another program's change."""
        session = self._session()
        try:
            with self.view.quietly():
                self.reload()
                session.follow_renumbered(self.notes.nodes)
                self._select_current()
        except StoreError:
            # Shown again at the next look for outside changes.
            session.watcher.look_again()
        self.changed()

    def on_notes_changed(self):
        """The session says that notes may have changed elsewhere."""
        self.reload_list()

    def _select_current(self):
        current = self._current()
        if current is not None:
            self.view.select(current)

    # ------------------------------------------------- a page at a time

    def fill_view(self):
        """Reads pages of the top level while the view shows its end: Qt's
        view asks for the next page only as it is scrolled there."""
        while self._session() is not None and self.notes.canFetchMore() \
                and self.view.shows_end():
            after = self.notes.after
            self.notes.fetchMore()
            if self.notes.after == after:
                break  # could not be read now: on_page_failed tries again

    def on_page_read(self):
        if self.notes.after is None:
            self.open_remembered()
            # Opened before the list had come to it.
            self._select_current()
        self.page_read.emit()

    def read_rest_of_top_level(self, until=None):
        """Reads the pages of the top level not read yet: all of them, or
        those up to the one that lists the note `until`."""
        while self.notes.after is not None and self._session() is not None \
                and (until is None or until not in self.notes):
            after = self.notes.after
            self.notes.fetchMore()
            if self.notes.after == after:
                break  # could not be read now
        self.timer.stop()

    def on_page_failed(self, error):
        if error.transient:
            self.timer.start(200)
            return
        self.unreadable.emit(error)

    # ------------------------------------------------------- one note

    def reveal(self, key):
        """Opens the folders that hold note `key` and selects it."""
        try:
            path = self.tree.path_to(key)
        except StoreError:
            path = []
        if not path and key not in self.notes:
            self.read_rest_of_top_level(until=key)
        with self.view.quietly():
            self.view.reveal(path)
            self.view.select(key)

    def add_new_note(self, key, inside=None):
        """Lists a note just made: last at the top level, or inside the note
        `inside` (moved there first), and selects it."""
        holder = TOP
        if inside is not None:
            try:
                self.tree.move(key, inside.doc_key)
                holder = inside.doc_key
            except StoreError as error:
                self.teller.failed("The new note could not be put inside the note", error)
        now = time.time()
        row = TreeRow(key, NEW_NOTE_TITLE, False, False, now, now)
        if holder == TOP and self.notes.sort_of(TOP) == "user":
            self.read_rest_of_top_level()
            if key not in self.notes:  # else the last page read had it already
                self.notes.add_note(row)
        else:
            self.notes.add_note(row, holder)
            try:
                self.refresh_folder(holder)
            except StoreError:
                pass  # shown with the next reading
        self.reveal(key)
        self.changed()
