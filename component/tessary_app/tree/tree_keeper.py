# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree's own commands: moving notes (dragged, Alt+arrows), a new
sub-note, pins, the order of each folder, and which folders are open.
Changes go to the store first (store.tree) and are shown once it has
them; the folders open and the order chosen for each are remembered in
the settings, for each database."""

from PyQt5 import QtCore

from .note_model import KEY_ROLE, READ_ROLE, set_holds
from .note_view import AFTER, BEFORE, INTO, LAST
from ..store import StoreError
from ..store.tree import TOP

SORT_NAMES = ("user", "title", "modified", "created")


class TreeKeeper(QtCore.QObject):
    def __init__(self, window):
        super().__init__(window)
        self.window = window
        self.ui = window.ui
        self.notes = window.notes
        self.view = window.ui.tabMainL
        self.opened = set()  # doc_keys of the folders open
        ui, view = self.ui, self.view
        view.move_requested.connect(self.move)
        view.folder_toggled.connect(self.on_folder_toggled)
        # Folders inside folders open once their holder's notes are read.
        self.notes.children_read.connect(self.open_inside, QtCore.Qt.QueuedConnection)
        ui.actionNewSubNote.triggered.connect(self.new_sub_note)
        ui.actionMoveIn.triggered.connect(lambda: self.indent(True))
        ui.actionMoveOut.triggered.connect(lambda: self.indent(False))
        ui.actionPin.triggered.connect(self.set_pinned)
        for name, action in zip(SORT_NAMES, ui.actions.actionSorts):
            action.triggered.connect(lambda _=False, sort=name: self.sort_level(sort))
        ui.menuSort.aboutToShow.connect(self.show_sort)

    @property
    def session(self):
        return self.window.session

    @property
    def tree(self):
        return self.session.store.tree

    def can_change(self):
        return self.session is not None and not self.session.read_only

    # --------------------------------------------------------- a database

    def attach(self, session, path):
        """The tree of `session`'s database, as it was left: its folders'
        orders and the folders open.  The top level's first rows and where
        the rest starts, as (rows, after) for NoteTreeModel.set_notes."""
        settings = self.window.settings
        self.notes.sorts = settings.folder_sorts(path)
        self.notes.children_source = lambda doc_key, sort: session.store.tree.children(
            doc_key, sort)
        self.opened = set(settings.open_folders(path))

    def first_rows(self, rows, after):
        """The top level to show first: `rows` and `after` as the store read
        them in the user's order, or the whole level in the order chosen."""
        sort = self.notes.sort_of(TOP)
        if sort == "user":
            return rows, after
        return self.tree.children(TOP, sort), None

    def detach(self):
        self.notes.children_source = None
        self.opened = set()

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
        if self.window.path is not None:
            self.window.settings.set_open_folders(self.window.path, self.opened)

    # --------------------------------------------------------- reading again

    def reload(self):
        """Reads every folder shown again (another program changed notes):
        only what differs is touched.  Raises StoreError."""
        changed = False
        for doc_key in self.notes.read_folders():
            if doc_key == TOP and self.notes.after is not None:
                continue  # still being read a page at a time
            if self.notes.folder_item(doc_key) is None:
                continue  # went with a folder read again before it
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

    # ------------------------------------------------------------- moving

    def move(self, key, where, target):
        """Moves note `key` (dragged, or Alt+arrows): INTO, BEFORE or AFTER
        the note `target`, or LAST at the top level."""
        if not self.can_change():
            return
        tree = self.tree
        try:
            if where == INTO:
                tree.move(key, target.doc_key)
            elif where == BEFORE:
                tree.move_before(key, target)
            elif where == AFTER:
                tree.move_after(key, target)
            else:
                tree.move(key, TOP)
        except StoreError as error:
            self.window.failed(f"\u201c{self.notes.title_of(key)}\u201d could not be moved",
                               error)
            return
        holder = target.doc_key if where == INTO else (
            TOP if where == LAST else self.notes.holder_of(target))
        self.show_moved(key, holder, where, target)

    def show_moved(self, key, holder, where=LAST, target=None):
        """Shows note `key` where the store has put it now: in `holder`,
        WHERE relative to `target`."""
        before = self.notes.holder_of(key)
        view = self.view
        try:
            with view.quietly():
                if holder == TOP and self.notes.sort_of(TOP) == "user":
                    if where == LAST and self.notes.after is not None:
                        self.notes.remove_note(key)  # comes with the last page
                    else:
                        self.notes.place_note(key, TOP, self._top_place(key, where, target))
                else:
                    self.notes.place_note(key, holder, None)
                    self.refresh_folder(holder)
                if before not in (TOP, holder):
                    self.refresh_folder(before)
                if holder != TOP:
                    self.opened.add(holder)
                    self.window.settings.set_open_folders(self.window.path, self.opened)
                    view.reveal(self.tree.path_to(key))
                self.open_remembered()
                view.select(self.window.current if self.window.current in self.notes else key)
        except StoreError as error:
            self.window.failed("The tree could not be read again", error)
        self.window.notes_changed(counted=False)

    def _top_place(self, key, where, target):
        """The row of the top level (counted without `key`) where the store
        put it: by `target`, within its pin group; None: at the end."""
        top = [other for other in self.notes.folder_keys(TOP) if other != key]
        pins = sum(1 for other in top if self.notes.is_pinned(other))
        if where in (BEFORE, AFTER) and target in top:
            place = top.index(target) + (1 if where == AFTER else 0)
        else:
            place = len(top)
        return min(place, pins) if self.notes.is_pinned(key) else max(place, pins)

    def indent(self, inward):
        """Alt+Right: into the note above; Alt+Left: out of its folder."""
        key = self.view.current_key()
        if key is None or not self.can_change():
            return
        siblings = self.notes.siblings(key)
        above = siblings[siblings.index(key) - 1] if siblings.index(key) > 0 else None
        holder = self.notes.holder_of(key)
        try:
            moved = self.tree.indent(key) if inward else self.tree.outdent(key)
        except StoreError as error:
            self.window.failed(f"\u201c{self.notes.title_of(key)}\u201d could not be moved",
                               error)
            return
        if not moved:
            self.window.report("There is no note above it to move it into." if inward
                               else "It is at the top level already.")
            return
        if inward:
            self.show_moved(key, above.doc_key if above is not None else TOP)
        else:
            outer = self.notes.key_with_doc_key(holder)
            self.show_moved(key, self.notes.holder_of(outer) if outer is not None else TOP,
                            AFTER if outer is not None else LAST, outer)

    # ----------------------------------------------------- new, pins, sorts

    def new_sub_note(self):
        """Notes > New Sub-note: a new note inside the selected one."""
        holder = self.view.current_key()
        if holder is None or not self.can_change():
            self.window.keeper.new_note()
            return
        key = self.window.keeper.new_note(inside=holder)
        if key is not None:
            self.opened.add(holder.doc_key)
            self.window.settings.set_open_folders(self.window.path, self.opened)

    def set_pinned(self, on):
        key = self.view.current_key()
        if key is None or not self.can_change():
            return
        try:
            self.tree.set_pinned(key, on)
        except StoreError as error:
            self.window.failed(f"\u201c{self.notes.title_of(key)}\u201d could not be pinned",
                               error)
            self.show_pin()
            return
        holder = self.notes.holder_of(key)
        try:
            with self.view.quietly():
                if holder == TOP and self.notes.after is not None and on:
                    # The pinned notes come first, in the order they had.
                    order = self.notes.folder_keys(TOP)
                    place = sum(1 for other in order[:order.index(key)]
                                if self.notes.is_pinned(other))
                    self.notes.place_note(key, TOP, place)
                    self.notes.mark_pinned(key, True)
                elif holder == TOP and self.notes.after is not None:
                    self.window.read_top_level()
                else:
                    self.refresh_folder(holder)
                self.view.select(key)
        except StoreError as error:
            self.window.failed("The tree could not be read again", error)

    def show_pin(self):
        """The Pin command shows whether the selected note is pinned."""
        key = self.view.current_key()
        self.ui.actionPin.setChecked(key is not None and self.notes.is_pinned(key))

    def _level(self):
        key = self.view.current_key()
        return self.notes.holder_of(key) if key is not None else TOP

    def show_sort(self):
        sort = self.notes.sort_of(self._level())
        for name, action in zip(SORT_NAMES, self.ui.actions.actionSorts):
            action.setChecked(name == sort)

    def sort_level(self, sort):
        """Lists the level of the selected note in the order `sort`."""
        if self.session is None:
            return
        doc_key = self._level()
        if self.notes.sort_of(doc_key) == sort:
            return
        if sort == "user":
            self.notes.sorts.pop(doc_key, None)
        else:
            self.notes.sorts[doc_key] = sort
        self.window.settings.set_folder_sorts(self.window.path, self.notes.sorts)
        key = self.view.current_key()
        try:
            with self.view.quietly():
                if doc_key == TOP:
                    self.window.read_top_level()
                else:
                    self.refresh_folder(doc_key)
                self.open_remembered()
                if key is not None:
                    self.view.select(key)
        except StoreError as error:
            self.window.failed("The notes could not be read in that order", error)
