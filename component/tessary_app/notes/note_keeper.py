# SPDX-License-Identifier: GPL-3.0-or-later
"""The commands that change the notes themselves rather than their text:
new, rename, delete and restore (undoable, see note_commands), and the
trash (the tree's own commands, moves among them, are tree_keeper's).  It works on the window's session, list and editor, and tells
the user through the window's banners and questions."""

from PyQt5 import QtCore, QtWidgets

from .note_commands import DeleteNote, RestoreNote
from ..store import StoreError
from .trash_dialog import TrashDialog

NEW_NOTE_TITLE = "Untitled note"


class NoteKeeper(QtCore.QObject):
    def __init__(self, window):
        super().__init__(window)
        self.window = window
        self.ui = window.ui
        self.notes = window.notes
        self.titling = None  # a new note whose title is being typed
        self.undo_stack = QtWidgets.QUndoStack(self)
        ui, view = self.ui, self.ui.tabMainL
        ui.actionNewNote.triggered.connect(lambda: self.new_note())
        ui.actionRename.triggered.connect(self.start_rename)
        ui.actionDelete.triggered.connect(self.delete_note)
        ui.actionMoveUp.triggered.connect(lambda: view.move_current(-1))
        ui.actionMoveDown.triggered.connect(lambda: view.move_current(1))
        ui.actionUndoDelete.triggered.connect(self.undo_delete)
        view.undo_requested.connect(self.undo_delete)
        ui.actionTrash.triggered.connect(self.show_trash)
        view.rename_requested.connect(self.start_rename)
        view.title_edit_ended.connect(self.on_title_edit_ended)
        self.notes.rename_requested.connect(self.rename_note)
        self.undo_stack.undoTextChanged.connect(
            lambda text: ui.actionUndoDelete.setText(f"&Undo {text}" if text else "&Undo Delete"))

    @property
    def session(self):
        return self.window.session

    def can_change(self):
        return self.session is not None and not self.session.read_only

    def ask(self, question, confirm, detail=""):
        return self.window.ask(question, confirm, detail)

    # ------------------------------------------------------- new and rename

    def new_note(self, inside=None):
        """A new note, at the end of the top level or inside the note
        `inside`, opened with its title being edited; its key, or None."""
        return self.add_note(inside=inside)

    def add_note(self, edit_title=True, inside=None):
        """Makes a new note (at the end of the top level or inside the note
        `inside`) and opens it, with its title being edited when asked; its
        key, or None."""
        if not self.can_change():
            return None
        self.window.save_now()
        try:
            key = self.session.create_note(NEW_NOTE_TITLE)
        except StoreError as error:
            self.window.failed("The new note could not be made", error)
            return None
        self.ui.search.clear()
        self.window.show_new_note(key, inside)
        self.window.show_summary()
        if edit_title:
            self.titling = key
            self.ui.tabMainL.edit_title(key)
        return key

    def on_title_edit_ended(self):
        if self.titling is not None:
            self.titling = None
            # After the list has taken the focus back from its title editor.
            QtCore.QTimer.singleShot(0, self.ui.editor.setFocus)

    def start_rename(self):
        key = self.window.selected_key()
        if self.can_change() and key is not None:
            # Titles are edited in the tree: a search in force ends first.
            self.ui.search.clear()
            self.window.reveal(key)
            self.ui.tabMainL.edit_title(key)

    def rename_note(self, key, title):
        title = " ".join(title.split())
        old = self.session.stored_title(key) or self.notes.title_of(key)
        if not title or title == old:
            self.notes.set_title(key, old)
            return
        try:
            self.session.rename_note(key, title)
        except StoreError as error:
            self.window.failed("The note could not be renamed", error)
            return
        self.notes.set_title(key, title)
        self.window.notes_changed(counted=False)

    # ---------------------------------------------------- delete and restore

    def delete_note(self):
        key = self.window.selected_key()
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
        window = self.window
        try:
            gone = [key, *self.session.store.tree.subtree(key)]
            trash_id = self.session.delete_note(key)
        except StoreError as error:
            if error.kind == "waiting":
                window.warn("failure", f"\u201c{title}\u201d has changes that could not be saved"
                            " yet, so it was not deleted.")
            else:
                window.failed(f"\u201c{title}\u201d could not be deleted", error)
            return None
        # Its tabs, and those of the notes inside it, went with them.
        view = self.ui.tabMainL
        with view.quietly():
            place = self.notes.remove_note(key)
        window.notes_changed()
        if window.search.active:
            following = window.search.drop(gone)
        else:
            following = view.near(*place) if place is not None else None
        if window.current is not None:
            view.select(window.current)
        elif following is not None:
            window.show_note(following)
        else:
            view.select(None)
            window.show_no_note(
                "No note is open: no other note matches the search." if window.search.active
                else "No notes left. Press Ctrl+N to write a new one." if not len(self.notes)
                else "No note is open. Choose one in the list.")
        window.show_summary()
        self.ui.banners.show_banner("deleted", f"\u201c{title}\u201d was moved to the trash.",
                                    [("Undo", self.undo_delete)])
        return trash_id

    def untrash_note(self, trash_id):
        """Puts a note of the trash back into the list and opens it; its key,
        or None when it could not be restored."""
        try:
            key = self.session.restore_note(trash_id)
        except StoreError as error:
            self.window.failed("The note could not be restored", error)
            return None
        self.ui.banners.remove("deleted")
        self.window.reload_list()
        self.window.reveal(key)
        self.window.show_note(key)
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
        note = self.window.note
        if note is None or not note.conflicts or not self.can_change():
            return
        other = note.conflicts[0]
        keep_other = (which == "mine") == self.mine_is_other(note, other)
        self.window.save_now()
        if note.key in self.session.queue:
            self.window.warn("failure", f"\u201c{note.title}\u201d has changes that could not be"
                             " saved yet, so the conflict was left as it is.")
            return
        try:
            self.session.end_conflict(note, other.key, keep_other)
        except StoreError as error:
            self.window.failed("The version could not be kept", error)
            return
        self.undo_stack.push(DeleteNote(self, other.key, other.title))

    def compare_versions(self):
        note = self.window.note
        if note is None or not note.conflicts:
            return
        from ..history.compare_dialog import CompareDialog  # seldom needed: not loaded at start-up

        mine, theirs = self.versions(note, note.conflicts[0])
        choice = CompareDialog(self.window, note.title, mine, theirs).result_choice()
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
            self.window.failed("The trash could not be read", error)
            return []

    def show_deleted_history(self, trash_id, title, parent=None):
        return self.window.history.show_deleted(trash_id, title, parent)

    def purge_trash(self, trash_id):
        try:
            self.session.purge(trash_id)
        except StoreError as error:
            self.window.failed("The trash could not be emptied", error)

    def show_trash(self):
        if self.session is not None:
            TrashDialog(self.window, self).exec_()
