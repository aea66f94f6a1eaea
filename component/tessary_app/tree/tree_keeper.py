# SPDX-License-Identifier: GPL-3.0-or-later
"""The tree's own commands: moving notes (dragged, Alt+arrows), a new
sub-note, pins and the order of each folder.  Changes go to the store
first (store.tree) and are shown once it has them; the list as read
(note_list) keeps the folders open and the orders chosen."""

from PyQt5 import QtCore

from .note_view import AFTER, BEFORE, INTO, LAST
from ..store import StoreError
from ..store.tree import TOP

SORT_NAMES = ("user", "title", "modified", "created")


class TreeKeeper(QtCore.QObject):
    def __init__(self, note_list, actions, sort_menu, session, current, make_note, teller,
                 parent=None):
        super().__init__(parent)
        self.list = note_list  # note_list.NoteList
        self.notes = note_list.notes
        self.view = note_list.view
        self.actions = actions  # the commands (window/actions.Actions)
        self._session = session  # () -> the NotesSession, or None
        self._current = current  # () -> the key of the note in the editor, or None
        self.make_note = make_note  # (inside) -> the key of a new note, or None
        self.teller = teller
        view = self.view
        view.move_requested.connect(self.move)
        view.selectionModel().currentChanged.connect(lambda *_: self.show_pin())
        actions.actionNewSubNote.triggered.connect(self.new_sub_note)
        actions.actionMoveIn.triggered.connect(lambda: self.indent(True))
        actions.actionMoveOut.triggered.connect(lambda: self.indent(False))
        actions.actionPin.triggered.connect(self.set_pinned)
        for name, action in zip(SORT_NAMES, actions.actionSorts):
            action.triggered.connect(lambda _=False, sort=name: self.sort_level(sort))
        sort_menu.aboutToShow.connect(self.show_sort)

    @property
    def session(self):
        return self._session()

    @property
    def tree(self):
        return self.session.store.tree

    def can_change(self):
        return self.session is not None and not self.session.read_only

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
            self.teller.failed(f"\u201c{self.notes.title_of(key)}\u201d could not be moved",
                               error)
            return
        holder = target.doc_key if where == INTO else (
            TOP if where == LAST else self.notes.holder_of(target))
        self.show_moved(key, holder, where, target)

    def place_after(self, key, other):
        """Puts note `key` right after the note `other`, in its folder."""
        self.move(key, AFTER, other)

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
                    self.list.refresh_folder(holder)
                if before not in (TOP, holder):
                    self.list.refresh_folder(before)
                if holder != TOP:
                    self.list.keep_open(holder)
                    view.reveal(self.tree.path_to(key))
                self.list.open_remembered()
                current = self._current()
                view.select(current if current in self.notes else key)
        except StoreError as error:
            self.teller.failed("The tree could not be read again", error)
        self.list.changed(counted=False)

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
            self.teller.failed(f"\u201c{self.notes.title_of(key)}\u201d could not be moved",
                               error)
            return
        if not moved:
            self.teller.report("There is no note above it to move it into." if inward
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
            self.make_note(None)
            return
        key = self.make_note(holder)
        if key is not None:
            self.list.keep_open(holder.doc_key)

    def set_pinned(self, on):
        key = self.view.current_key()
        if key is None or not self.can_change():
            return
        try:
            self.tree.set_pinned(key, on)
        except StoreError as error:
            self.teller.failed(f"\u201c{self.notes.title_of(key)}\u201d could not be pinned",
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
                    self.list.read_top_level()
                else:
                    self.list.refresh_folder(holder)
                self.view.select(key)
        except StoreError as error:
            self.teller.failed("The tree could not be read again", error)

    def show_pin(self):
        """The Pin command shows whether the selected note is pinned."""
        key = self.view.current_key()
        self.actions.actionPin.setChecked(key is not None and self.notes.is_pinned(key))

    def _level(self):
        key = self.view.current_key()
        return self.notes.holder_of(key) if key is not None else TOP

    def show_sort(self):
        sort = self.notes.sort_of(self._level())
        for name, action in zip(SORT_NAMES, self.actions.actionSorts):
            action.setChecked(name == sort)

    def sort_level(self, sort):
        """Lists the level of the selected note in the order `sort`."""
        if self.session is None:
            return
        doc_key = self._level()
        if self.notes.sort_of(doc_key) == sort:
            return
        self.list.set_sort(doc_key, sort)
        key = self.view.current_key()
        try:
            with self.view.quietly():
                if doc_key == TOP:
                    self.list.read_top_level()
                else:
                    self.list.refresh_folder(doc_key)
                self.list.open_remembered()
                if key is not None:
                    self.view.select(key)
        except StoreError as error:
            self.teller.failed("The notes could not be read in that order", error)
