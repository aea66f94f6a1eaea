# SPDX-License-Identifier: GPL-3.0-or-later
"""The commands that change the notes themselves rather than their text:
new, rename, delete and restore (undoable, see note_commands), the trash,
and ending a conflict (the tree's own commands, moves among them, are
tree_keeper's).  It works on the session, the list (note_list) and the
note shown (tab_keeper), and tells the user through a Teller."""

from PyQt5 import QtCore, QtWidgets

from .note_commands import DeleteNote, RestoreNote
from ..store import StoreError
from ..store.tree import TOP
from ..text.wording import NEW_NOTE_TITLE
from .trash_dialog import TrashDialog


class NoteKeeper(QtCore.QObject):
    # No note is left to show: the sentence the editor shows instead.
    nothing_shown = QtCore.pyqtSignal(str)

    def __init__(self, actions, editor, search, note_list, shown, session, teller,
                 show_deleted_history, parent=None, place_after=None):
        super().__init__(parent)
        # (key, other): puts the note `key` right after `other`, in its folder.
        self.place_after = place_after
        self.editor = editor
        self.search = search  # search.note_search.NoteSearch
        self.list = note_list  # tree.note_list.NoteList
        self.notes = note_list.notes
        self.view = note_list.view
        self.shown = shown  # tabs.tab_keeper.TabKeeper: the note in the editor
        self._session = session  # () -> the NotesSession, or None
        self.teller = teller
        self._show_deleted_history = show_deleted_history  # (trash_id, title, parent)
        self.titling = None  # a new note whose title is being typed
        self.undo_stack = QtWidgets.QUndoStack(self)
        view = self.view
        actions.actionNewNote.triggered.connect(lambda: self.new_note(beside=view.current_key()))
        actions.actionRename.triggered.connect(self.start_rename)
        actions.actionDelete.triggered.connect(self.delete_note)
        actions.actionMoveUp.triggered.connect(lambda: view.move_current(-1))
        actions.actionMoveDown.triggered.connect(lambda: view.move_current(1))
        actions.actionUndoDelete.triggered.connect(self.undo_delete)
        view.undo_requested.connect(self.undo_delete)
        actions.actionTrash.triggered.connect(self.show_trash)
        view.rename_requested.connect(self.start_rename)
        view.title_edit_ended.connect(self.on_title_edit_ended)
        self.notes.rename_requested.connect(self.rename_note)
        self.undo_stack.undoTextChanged.connect(
            lambda text: actions.actionUndoDelete.setText(
                f"&Undo {text}" if text else "&Undo Delete"))

    @property
    def session(self):
        return self._session()

    def can_change(self):
        return self.session is not None and not self.session.read_only

    def ask(self, question, confirm, detail=""):
        return self.teller.ask(question, confirm, detail)

    def selected_key(self):
        """The note chosen in the list: among the search's results while a
        search is in force, else in the tree."""
        if self.search.active:
            return self.search.view.current_key()
        return self.view.current_key()

    # ------------------------------------------------------- new and rename

    def new_note(self, inside=None, beside=None):
        """A new note, at the end of the top level, inside the note
        `inside`, or right after the note `beside` in its folder, opened with
        its title being edited; its key, or None."""
        return self.add_note(inside=inside, beside=beside)

    def add_note(self, edit_title=True, inside=None, beside=None):
        """Makes a new note (at the end of the top level, inside the note
        `inside`, or right after the note `beside`) and opens it, with its
        title being edited when asked; its key, or None."""
        if beside is not None and beside not in self.notes:
            beside = None
        if beside is not None and inside is None:
            holder = self.notes.holder_of(beside)
            inside = self.notes.key_with_doc_key(holder) if holder != TOP else None
        if not self.can_change():
            return None
        self.session.save_now()
        try:
            key = self.session.create_note(NEW_NOTE_TITLE)
        except StoreError as error:
            self.teller.failed("The new note could not be made", error)
            return None
        self.search.field.clear()
        self.list.add_new_note(key, inside)
        if beside is not None and self.place_after is not None:
            self.place_after(key, beside)
        self.shown.show_note(key)
        if edit_title:
            self.titling = key
            self.view.edit_title(key)
        return key

    def on_title_edit_ended(self):
        if self.titling is not None:
            self.titling = None
            # After the list has taken the focus back from its title editor.
            QtCore.QTimer.singleShot(0, self.editor.setFocus)

    def start_rename(self):
        key = self.selected_key()
        if self.can_change() and key is not None:
            # Titles are edited in the tree: a search in force ends first.
            self.search.field.clear()
            self.list.reveal(key)
            self.view.edit_title(key)

    def rename_note(self, key, title):
        title = " ".join(title.split())
        old = self.session.stored_title(key) or self.notes.title_of(key)
        if not title or title == old:
            self.notes.set_title(key, old)
            return
        try:
            self.session.rename_note(key, title)
        except StoreError as error:
            self.teller.failed("The note could not be renamed", error)
            return
        self.notes.set_title(key, title)
        self.list.changed(counted=False)

    # ---------------------------------------------------- delete and restore

    def delete_note(self):
        key = self.selected_key()
        if key is None or not self.can_change():
            return
        title = self.notes.title_of(key) or self.session.stored_title(key)
        try:
            inside = len(self.session.store.tree.subtree(key))
        except StoreError:
            inside = 0
        held = f" and the {inside} notes in it" if inside > 1 else \
            " and the note in it" if inside else ""
        if self.ask(f"Move \u201c{title}\u201d{held} to the trash?", "Delete",
                    "You can bring it back with Notes \u25b8 Undo Delete or from the trash."):
            self.undo_stack.push(DeleteNote(self, key, title))

    def undo_delete(self):
        if self.can_change() and self.undo_stack.canUndo():
            self.undo_stack.undo()

    def trash_note(self, key, title):
        """Moves the note to the trash, and opens the one that takes its
        place; the trash entry's id, or None when it stays."""
        try:
            gone = [key, *self.session.store.tree.subtree(key)]
            trash_id = self.session.delete_note(key)
        except StoreError as error:
            if error.kind == "waiting":
                self.teller.warn("failure", f"\u201c{title}\u201d has changes that could not be"
                                 " saved yet, so it was not deleted.")
            else:
                self.teller.failed(f"\u201c{title}\u201d could not be deleted", error)
            return None
        # Its tabs, and those of the notes inside it, went with them.
        view = self.view
        with view.quietly():
            place = self.notes.remove_note(key)
        self.list.changed()
        if self.search.active:
            following = self.search.drop(gone)
        else:
            following = view.near(*place) if place is not None else None
        if self.shown.current is not None:
            view.select(self.shown.current)
        elif following is not None:
            self.shown.show_note(following)
        else:
            view.select(None)
            self.nothing_shown.emit(
                "No note is open: no other note matches the search." if self.search.active
                else "No notes left. Press Ctrl+N to write a new one." if not len(self.notes)
                else "No note is open. Choose one in the list.")
        self.teller.tell("deleted", f"\u201c{title}\u201d was moved to the trash.",
                         [("Undo", self.undo_delete)])
        return trash_id

    def untrash_note(self, trash_id):
        """Puts a note of the trash back into the list and opens it; its key,
        or None when it could not be restored."""
        try:
            key = self.session.restore_note(trash_id)
        except StoreError as error:
            self.teller.failed("The note could not be restored", error)
            return None
        self.teller.settled("deleted")
        self.list.reload_list()
        self.list.reveal(key)
        self.shown.show_note(key)
        return key

    def restore_from_trash(self, trash_id, title):
        command = RestoreNote(self, trash_id, title)
        self.undo_stack.push(command)
        return command.key is not None

    # ------------------------------------------------------------ conflicts

    @staticmethod
    def mine_is_other(note, other):
        """True when the user's own text is the other version: another
        program saved over what this window had stored."""
        return note.written_token is not None and other.body.token == note.written_token

    def versions(self, note, other):
        """(the user's text, the other text) of a conflict."""
        here = note.document.toHtml()
        return (other.body.text, here) if self.mine_is_other(note, other) else (
            here, other.body.text)

    def keep_version(self, which):
        """Ends the open note's conflict: the note keeps "mine" or "theirs",
        and the version not kept goes to the trash (undoable)."""
        note = self.shown.note
        if note is None or not note.conflicts or not self.can_change():
            return
        other = note.conflicts[0]
        keep_other = (which == "mine") == self.mine_is_other(note, other)
        self.session.save_now()
        if note.key in self.session.queue:
            self.teller.warn("failure", f"\u201c{note.title}\u201d has changes that could not be"
                             " saved yet, so the conflict was left as it is.")
            return
        try:
            self.session.end_conflict(note, other.key, keep_other)
        except StoreError as error:
            self.teller.failed("The version could not be kept", error)
            return
        self.undo_stack.push(DeleteNote(self, other.key, other.title))

    def compare_versions(self):
        note = self.shown.note
        if note is None or not note.conflicts:
            return
        from ..history.compare_dialog import CompareDialog  # seldom needed: not loaded at start-up

        mine, theirs = self.versions(note, note.conflicts[0])
        choice = CompareDialog(self.teller.parent, note.title, mine, theirs).result_choice()
        if choice is not None:
            self.keep_version(choice)

    # ---------------------------------------------------------------- trash

    @property
    def read_only(self):
        return self.session.read_only

    def trash_entries(self):
        try:
            return self.session.trash()
        except StoreError as error:
            self.teller.failed("The trash could not be read", error)
            return []

    def show_deleted_history(self, trash_id, title, parent=None):
        return self._show_deleted_history(trash_id, title, parent)

    def purge_trash(self, trash_id):
        try:
            self.session.purge(trash_id)
        except StoreError as error:
            self.teller.failed("The trash could not be emptied", error)

    def show_trash(self):
        if self.session is not None:
            TrashDialog(self.teller.parent, self).exec_()
