# SPDX-License-Identifier: GPL-3.0-or-later
"""One open notes database, without widgets: the store, the notes open
for editing, the text waiting to be saved with its recovery file, and the
watcher of other programs' changes.  The window shows what the session
says; several windows or tabs may show one session's notes.

Saving.  Open notes are saved when they say so (a pause in typing, or
every few seconds while it goes on), when one is closed, and whenever the
window asks.  A save that cannot be done keeps the text waiting and in the
recovery file and is tried again from the event loop; a database that
another program holds is tried again the moment it lets go.  A note that
the user did not change is never written: Qt's own rendering of a body
differs from what the font tool or another program stored.

Other programs.  When the database changed elsewhere, the list is read
again and every open note without changes is reloaded where its reader
was; one with changes is saved at once, merged with the other program's
change (merge).  Changes that overlap are a conflict: both versions are
kept, and every open note says so until the user keeps one (conflicts).

History.  Versions of the notes are kept as the revisions part says
(revision_keeper): before a save that starts or goes on with editing, when
editing ends, when another program replaces what a note showed, and before
a conflict is ended.

A damaged file.  When SQLite says the file is damaged, nothing more is
written to it: what the user types stays in the recovery file, and the
session says so once (damaged), for the window to offer a backup or a
recovery of the notes.

Never frozen.  Every database call waits at most the store's short busy
timeout; a busy database is tried again from the event loop.

What changed, for whoever keeps something of the notes (the search
index, search/index_keeper): the notes that this session saves, renames,
makes, deletes or restores (notes_touched), a change by another program
(changed_elsewhere), and the file replaced by another (file_replaced).
"""

import time

from PyQt5 import QtCore

from . import recovery
from .open_note import OpenNote
from .outside_watcher import DATA, FILE, OutsideChangesWatcher
from ..tags.tag_keeper import TagKeeper
from ..history.revision_keeper import RevisionKeeper
from .save_queue import SaveQueue
from ..store import NoteKey, NoteStore, StoreError, shown_path, token_digest

# While another program holds the database, how often to look whether it
# has let go.  The font tool lets go for a moment every few seconds; a save
# must start within that moment.
LOCK_WATCH_MS = 100
RECOVERED_SUFFIX = " (recovered)"


def merge_with_stored(base_text, mine, current):
    """`mine` (made from `base_text`) merged with the stored body `current`
    (store.NoteBody), all as Qt writes them; None where the two changes
    overlap or the body is no text."""
    if current.kind not in ("text", "null"):
        return None
    # Needed only when two programs changed a note: not loaded at start-up.
    from ..text.merge import merge_texts
    from ..editing.note_document import rendered

    return merge_texts(rendered(base_text), mine, rendered(current.text))


class NotesSession(QtCore.QObject):
    # The notes may have changed elsewhere: the list should be read again.
    notes_changed = QtCore.pyqtSignal()
    # What is saved, or not, changed (the status bar's "Saved", the title's *).
    save_state_changed = QtCore.pyqtSignal()
    # A body that this session stored: (NoteKey, the text).
    note_saved = QtCore.pyqtSignal(object, str)
    # Another program changed notes: texts read earlier may be old.
    texts_changed = QtCore.pyqtSignal()
    # Something the user should know: (topic, sentence); and a topic that is over.
    warning = QtCore.pyqtSignal(object, str)
    warning_over = QtCore.pyqtSignal(object)
    # An open note was let go (deleted, closed with the session).
    note_closed = QtCore.pyqtSignal(object)
    # The file is damaged (StoreError): nothing is written to it any more.
    damaged = QtCore.pyqtSignal(object)
    # Tessary changed these notes ([NoteKey]): saved, renamed, made, deleted, restored.
    notes_touched = QtCore.pyqtSignal(list)
    # Another program changed the database's notes.
    changed_elsewhere = QtCore.pyqtSignal()
    # The database's name leads to another file now, open in its place.
    file_replaced = QtCore.pyqtSignal()

    def __init__(self, store, path, parent=None):
        super().__init__(parent)
        self.store = store
        self.path = path
        self.queue = SaveQueue(store, recovery.RecoveryFile(path), merge=merge_with_stored)
        self.open_notes = {}  # NoteKey -> OpenNote
        self.watcher = OutsideChangesWatcher(store, self)
        self.watcher.changed.connect(self.on_outside_change)
        self.retry_timer = QtCore.QTimer(self)
        self.retry_timer.setSingleShot(True)
        self.retry_timer.timeout.connect(self.save_waiting)
        self.lock_watch = QtCore.QTimer(self)
        self.lock_watch.setInterval(LOCK_WATCH_MS)
        self.lock_watch.timeout.connect(self.save_when_let_go)
        self.claims = []  # recovery files left behind, held for this session to offer
        self.note_saved.connect(lambda key, _text: self.touched([key]))
        self.autosave = True  # notes saved as they are typed
        self.damage = None  # the StoreError that found the file damaged
        self.revisions = RevisionKeeper(self)
        self.revisions.failed.connect(self.noticed)
        self.revisions.start()
        # The table of the notes' tags, read from their texts.
        self.tags = TagKeeper(store, self)
        self.texts_changed.connect(self.tags.outside_change)
        self.tags.start()

    @classmethod
    def open(cls, path, page=None, parent=None):
        """(session, [NoteRow], after): see NoteStore.open, whose StoreError
        it raises."""
        store, rows, after = NoteStore.open(path, page=page)
        return cls(store, path, parent), rows, after

    @property
    def read_only(self):
        return self.store.read_only or self.damage is not None

    def close(self):
        """Ends the session: nothing is saved here (see save_now)."""
        self.retry_timer.stop()
        self.lock_watch.stop()
        self.watcher.stop()
        self.revisions.stop()
        self.tags.stop()
        for note in list(self.open_notes.values()):
            self._forget(note)
        self.queue.recovery_file.close()
        for claim in self.claims:
            claim.release()
        self.claims = []
        self.store.close()

    # ---------------------------------------------------------- open notes

    def open_note(self, key, title):
        """The note `key`, open for editing (read now, or again soon when
        the database is busy)."""
        note = self.open_notes.get(key)
        if note is not None:
            return note
        note = OpenNote(key, title, self)
        self.open_notes[key] = note
        # Without autosave, notes are saved when left, closed or saved by hand.
        note.save_due.connect(lambda n: self.autosave and self.save_now())
        note.journal_due.connect(self.keep_in_recovery_file)
        note.read_due.connect(self.read)
        note.edited.connect(self.save_state_changed)
        note.edited.connect(lambda: self.revisions.edited(note.key))
        self.read(note)
        return note

    def close_note(self, note):
        """Saves the note (what cannot be saved waits) and lets it go."""
        if note.key in self.open_notes:
            self.save_now()
            self.revisions.left(note.key)
            self._forget(note)

    def _forget(self, note):
        note.stop_timers()
        self.open_notes.pop(note.key, None)
        self.note_closed.emit(note)
        note.deleteLater()

    def _rekey(self, note, key):
        """The note is known under another key now (renumbered, saved anew)."""
        if key != note.key:
            self.revisions.moved(note.key, key)
            self.open_notes.pop(note.key, None)
            note.key = key
            self.open_notes[key] = note

    def read(self, note):
        """Shows the note's stored body, or the text that waits for it."""
        waiting = self.queue.get(note.key)
        if waiting is not None:
            # Text that could not be saved yet: it stays what the user sees.
            note.show_waiting(waiting, self.read_only)
            self.update_conflicts(note)
            return
        try:
            body = self.store.read_body(note.key)
        except StoreError as error:
            if error.transient:
                note.show_notice(f"Waiting for the database: {error}\u2026", retry=True)
            else:
                note.show_notice(f"This note cannot be read: {error}.")
                self.noticed(error)
            return
        if body is None:
            note.show_notice("This note no longer exists in the database.")
            return
        self._rekey(note, body.key)
        note.show_body(body, self.read_only)
        self.update_conflicts(note)

    def update_conflicts(self, note):
        """The versions kept beside the note, as the database has them now."""
        try:
            note.set_conflicts(self.store.conflicts_of(note.key))
        except StoreError:
            pass  # as they were, until the next look

    def refresh(self, note):
        """Another program committed: the note shows its stored text again,
        unless it has changes of its own, which are saved now (also when
        they already wait in the recovery file, and autosave is off)."""
        if note.modified or note.key in self.queue:
            # Saved now: a change made elsewhere meanwhile is merged with it,
            # or kept beside it.
            self.save_now()
            return
        try:
            body = self.store.read_body(note.key)
        except StoreError as error:
            self.noticed(error)
            self.watcher.look_again()
            return
        if body is None:
            if note.notice is None:
                note.show_notice("This note was deleted by another program.")
            return
        self._rekey(note, body.key)
        if body.token != note.base_token:
            # What the note showed goes into its history.
            self.revisions.replaced(note.key, note.base_token, note.title)
            if body.kind == "text" and note.notice is None:
                note.replace_text(body.text, body.token)
            else:
                note.show_body(body, self.read_only)
        self.update_conflicts(note)

    # -------------------------------------------------------------- saving

    def unsaved(self):
        return bool(self.queue) or any(note.modified for note in self.open_notes.values())

    def save_state(self):
        """What the status bar says about saving."""
        if self.damage is not None:
            return ("Not saved: the database is damaged (kept in a recovery file)"
                    if self.unsaved() else "Damaged: nothing is written to it")
        if self.read_only:
            return "Read-only"
        if self.queue and self.queue.problem is not None:
            state = f"Not saved: {self.queue.problem}"
            if self.queue.recovery_problem is not None:
                state += " (and no recovery copy could be written)"
            return state
        return "Saving\u2026" if self.unsaved() else "Saved"

    def save_now(self):
        """Saves every open note that has changes, and whatever still waits."""
        for note in self.open_notes.values():
            note.autosave_pause.stop()
            note.autosave_longest.stop()
        if self.unsaved():
            self.save_waiting()

    def _hand_over(self, for_recovery=False):
        """The text of every open note with changes joins what waits (for
        the recovery file only: a long note's as its edits since it was
        saved).  Text taken from a note that has none now (they were
        undone) no longer waits: the note is as stored."""
        for note in self.open_notes.values():
            waiting = self.queue.get(note.key)
            if note.modified:
                text = note.recovery_text() if for_recovery else note.unsaved_text()
                text.keep = self.revisions.reason_to_keep(note.key)
                self.queue.put(text)
            elif note.editable and waiting is not None and waiting.revision is not None:
                self.queue.drop(note.key)

    def keep_in_recovery_file(self, _note=None):
        """What has not reached the database yet is copied to the recovery
        file: text a save could not store is flushed to the disk; typing
        that only waits for its save is not, since this comes every second
        (it survives a crash of Tessary, not one of the system)."""
        self._hand_over(for_recovery=True)
        self.queue.keep_recovery_copy(durable=self.queue.problem is not None)
        self.save_state_changed.emit()

    def save_waiting(self):
        self.retry_timer.stop()
        self.lock_watch.stop()
        began = time.perf_counter()
        self._hand_over()
        changed_list = False
        saved = self.queue.save_all()
        took = time.perf_counter() - began
        for text, outcome in saved:
            self.revisions.moved(text.key, outcome.key)
            self.revisions.saved(outcome.key, text.keep)
            self.note_saved.emit(outcome.key, outcome.text)
            note = self.open_notes.get(text.key)
            if note is not None:
                self._rekey(note, outcome.key)
                if outcome.kind == "merged":
                    note.replace_text(outcome.text, outcome.token)
                    note.written_token = outcome.token
                else:
                    note.mark_saved(text, outcome)
                note.saved_in(took)
            if outcome.kind == "recreated":
                changed_list = True
                if text.key.rowid >= 0:
                    self.warning.emit(("recreated", outcome.key),
                                      f"\u201c{text.title}\u201d was deleted by another program"
                                      " while it had unsaved changes here; it was saved again as"
                                      " a new note.")
            elif outcome.kind == "conflict":
                changed_list = True
                self.texts_changed.emit()
                if note is not None:
                    self.update_conflicts(note)
                else:
                    self.warning.emit(("conflict", outcome.key),
                                      f"\u201c{text.title}\u201d was also changed by another"
                                      " program. Your text is in the note; the other version"
                                      f" is kept as the note \u201c{outcome.other_title}\u201d.")
        if changed_list:
            self.notes_changed.emit()
        if self.queue.problem is not None:
            self.noticed(self.queue.problem)
        if self.queue:
            if self.queue.problem is not None and self.queue.problem.kind == "others":
                self.lock_watch.start()
            else:
                self.retry_timer.start(self.queue.retry_delay())
        self.save_state_changed.emit()

    def noticed(self, error):
        """A StoreError met along the way: a damaged file stops every write
        (see the module's text)."""
        if error.kind != "damaged" or self.damage is not None:
            return
        self.damage = error
        self.store.stop_writing(error)
        self._hand_over()
        self.queue.keep_recovery_copy(durable=True)
        # What is shown can no longer be changed: nothing could be saved.
        for note in self.open_notes.values():
            if note.editable:
                note.editable = False
                note.shown_changed.emit()
        self.damaged.emit(error)
        self.save_state_changed.emit()

    def save_when_let_go(self):
        """Saves what waits as soon as no other program holds the database."""
        if not self.queue:
            self.lock_watch.stop()
            return
        try:
            busy = self.store.in_use_by_others()
        except OSError:
            busy = False  # the save itself will say what is wrong
        if not busy:
            self.save_waiting()

    # ------------------------------------------------------ other programs

    def on_outside_change(self, what):
        if what == FILE:
            self.reopen_replaced_file()
            return
        self.notes_changed.emit()
        self.texts_changed.emit()
        self.changed_elsewhere.emit()
        for note in list(self.open_notes.values()):
            self.refresh(note)

    def follow_renumbered(self, present):
        """A VACUUM may give the rows of a table without an INTEGER PRIMARY
        KEY new rowids: each open note whose key is not among `present`
        (the keys of the notes now) is found again by its docID, where no
        other note has the same."""
        for note in list(self.open_notes.values()):
            if note.key in present:
                continue
            same = [key for key in present if key.doc_key == note.key.doc_key]
            if len(same) != 1:
                continue
            old = note.key
            self._rekey(note, same[0])
            waiting = self.queue.waiting.pop(old, None)
            if waiting is not None:
                waiting.key = note.key
                self.queue.put(waiting)

    def reopen_replaced_file(self):
        """The database's name leads to another file now (a sync tool or a
        restore replaced it), or to none."""
        try:
            store, _, _ = NoteStore.open(self.path, page=1)  # the list is read again after
        except StoreError:
            self.warning.emit("gone", f"{shown_path(self.path)} was deleted, moved or replaced."
                              " Changes wait in a recovery file until it can be saved again.")
            return
        self.warning_over.emit("gone")
        self.store.close()
        self.store = self.queue.store = store
        self.watcher.use(store)
        self.file_replaced.emit()
        self.on_outside_change(DATA)
        self.save_waiting()

    # ----------------------------------------------------------- the notes

    def list_notes(self):
        return self._noticing(self.store.list_notes)

    def list_page(self, after, limit):
        return self._noticing(self.store.list_page, after, limit)

    def _noticing(self, step, *args):
        """`step` of the store; a damaged file found on the way stops every
        write at once (noticed), before the error goes on to the caller."""
        try:
            return step(*args)
        except StoreError as error:
            self.noticed(error)
            raise

    def create_note(self, title, body=""):
        key = self.store.create_note(title, body)
        self.touched([key])
        return key

    def replace_bodies(self, changes, reason):
        """Many notes' new bodies in one step (see NoteStore.replace_bodies),
        after what is typed is saved; open notes show their new text."""
        self.save_now()
        made, left = self.store.replace_bodies(changes, reason)
        self.touched([key for key, _, _ in made])
        changed = {key.doc_key for key, _, _ in made}
        for note in list(self.open_notes.values()):
            if note.key.doc_key in changed:
                self.refresh(note)
        return made, left

    def create_notes(self, notes):
        """Many new notes in one step (see NoteStore.create_notes)."""
        keys = self.store.create_notes(notes)
        self.touched(keys)
        return keys

    def rename_note(self, key, title):
        self.store.rename_note(key, title)
        self.touched([key])
        for holder in (self.open_notes.get(key), self.queue.get(key)):
            if holder is not None:
                holder.title = title

    def stored_title(self, key):
        """The note's title in the database, or None when it cannot be read."""
        try:
            return self.store.title_of(key)
        except StoreError:
            return None

    def delete_note(self, key):
        """Moves the note to the trash, with the notes it holds; the trash
        entry's id.  Open notes among them are saved first and closed; when
        one has changes that cannot be saved yet, nothing is deleted
        (StoreError)."""
        notes = [key, *self.store.tree.subtree(key)]
        if any(one in self.open_notes or one in self.queue for one in notes):
            self.save_now()
            if any(one in self.queue for one in notes):
                raise StoreError("it has changes that could not be saved yet", "waiting")
        trash_id = self.store.delete_note(key)
        for one in notes:
            note = self.open_notes.get(one)
            if note is not None:
                self._forget(note)
        self.touched(notes)
        for note in self.open_notes.values():
            self.update_conflicts(note)
        return trash_id

    def end_conflict(self, note, other_key, keep_other):
        """Ends the open note's conflict in favour of the other version
        (`keep_other`: the two notes swap their texts) or its own; the note's
        text as it was is kept in its history first."""
        self.revisions.keep_now(note.key, "before-conflict")
        if keep_other:
            self.swap_bodies(note, other_key)

    def swap_bodies(self, note, other_key):
        """The open note takes the text of the note `other_key`, which takes
        the note's: how a conflict is ended in favour of the other version."""
        self.store.swap_bodies(note.key, other_key)
        self.touched([note.key, other_key])
        self.texts_changed.emit()
        self.refresh(note)

    def restore_note(self, trash_id):
        """Brings a note back from the trash, with the notes deleted together
        with it; the key of the note asked for."""
        key = self.store.restore_note(trash_id)
        self.texts_changed.emit()
        self.touched(self.store.restored)
        return key

    def trash(self):
        return self.store.trash()

    def purge(self, trash_id=None):
        self.store.purge(trash_id)

    # ------------------------------------------------------------ recovery

    def left_behind(self, path=None):
        """What earlier runs could not save for this database (or for the
        database `path`, whose notes this one took in): recovery.Claim
        objects, held for this session until restored, discarded or closed."""
        claims = recovery.left_behind(path or self.path)
        self.claims += claims
        return claims

    def restore_recovered(self, claims):
        """Saves recovered text into its note, where the note is still as it
        was when the text was written; as a new note otherwise."""
        self.save_now()
        for number, claim in enumerate(claims):
            for position, text in enumerate(claim.texts):
                try:
                    body = self.store.read_body(text.key)
                except StoreError:
                    body = None
                if body is None or token_digest(body.token) != text.base \
                        or body.key in self.queue:
                    # A key that no note has: the save makes a new note.
                    text = recovery.UnsavedText(
                        NoteKey(-1 - number * 10000 - position, b"recovered"),
                        text.title + RECOVERED_SUFFIX, ("none", ""), text.html, text.when)
                else:
                    text.key, text.base = body.key, body.token
                    # The note's text before it goes into its history.
                    text.keep = "before-restore"
                self.queue.put(text)
        self.queue.keep_recovery_copy()
        if self.queue.recovery_problem is None:
            self.discard_recovered(claims)
        self.save_waiting()
        self.notes_changed.emit()
        for note in list(self.open_notes.values()):
            self.refresh(note)

    def discard_recovered(self, claims):
        for claim in claims:
            claim.discard()
            if claim in self.claims:
                self.claims.remove(claim)

    # ------------------------------------------------------ what changed

    def touched(self, keys):
        """Tessary changed the notes `keys`: whoever keeps something of their
        texts (the tags here, the search index) reads them again."""
        self.tags.notes_written(keys)
        if keys:
            self.notes_touched.emit(list(keys))
