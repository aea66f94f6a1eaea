# SPDX-License-Identifier: GPL-3.0-or-later
"""Text waiting to be saved: tried again until the database takes it, with
a copy in the recovery file for as long as it waits.

The session hands over the open notes' text when it saves (after a pause
in typing, on leaving a note, on closing) and when it keeps a copy in the
recovery file; whatever a save cannot store stays here, and the session
asks again after retry_delay() milliseconds.

A note that another program changed since its text was taken is merged
with that change where `merge` can (see merge), and saved with both
versions kept where it cannot; either way both versions go into the note's
history.  Each text carries why its save keeps the stored body as a
version first (UnsavedText.keep), until it is saved.
"""

from ..store import StoreError

# Milliseconds before the next attempt, by the kind of the last failure.
# Another program's reads and commits are short: try again soon, then less
# often.  A read-only or full disk, or a file that went away, needs the
# user; try now and then in case it comes back.
RETRY_SOON = (250, 500, 1000, 2000)
RETRY_SLOWLY = 5000


def _what(text):
    """What tells a text from another for its note."""
    edits = None if text.journal is None else (text.journal.name, len(text.journal.edits))
    return text.title, text.base, text.html, edits


class SaveQueue:
    def __init__(self, store, recovery_file, merge=None):
        self.store = store
        # (base text, the text to save, store.NoteBody now) -> merged text or None
        self.merge = merge
        self.recovery_file = recovery_file
        self.waiting = {}  # NoteKey -> recovery.UnsavedText
        self.problem = None  # StoreError of the last attempt that failed
        self.recovery_problem = None  # OSError of the recovery copy
        self.failures = 0  # attempts that failed in a row

    def __bool__(self):
        return bool(self.waiting)

    def __contains__(self, key):
        return key in self.waiting

    def get(self, key):
        return self.waiting.get(key)

    def put(self, text):
        """Lets `text` wait for its note.  The same text again keeps its
        entry, and its time: retries do not rewrite the recovery copy.  A
        version the waiting text was to keep is still kept."""
        waiting = self.waiting.get(text.key)
        if waiting is None or _what(waiting) != _what(text):
            if waiting is not None and text.keep is None:
                text.keep = waiting.keep
            self.waiting[text.key] = text
        else:
            waiting.revision = text.revision
            waiting.keep = waiting.keep or text.keep

    def drop(self, key):
        """The note's text no longer needs saving."""
        self.waiting.pop(key, None)

    def save_all(self):
        """Tries to save everything that waits, the oldest first; returns
        [(UnsavedText, store.SaveOutcome)] of what was saved.  A database
        that is busy ends the round: the others would wait for it too."""
        saved = []
        self.problem = None
        for key, text in list(self.waiting.items()):
            if text.journal is not None:
                # Only a recovery copy: the text it stands for is saved.
                text = self.waiting[key] = text.whole()
            try:
                outcome = self._save(text)
            except StoreError as error:
                self.problem = error
                if error.transient or error.kind in ("readonly", "gone", "full", "damaged"):
                    break
                continue
            del self.waiting[key]
            saved.append((text, outcome))
        self.failures = self.failures + 1 if self.problem else 0
        self.keep_recovery_copy()
        return saved

    def _save(self, text):
        store = self.store
        if self.merge is None or text.base_text is None:
            return store.save_body(text.key, text.base, text.html, text.title, keep=text.keep)
        # Merged inside the save's transaction: however often another program
        # writes, no write can come between the merge and its save.
        return store.save_body(text.key, text.base, text.html, text.title, keep=text.keep,
                               merge=lambda current: self.merge(text.base_text, text.html,
                                                                current))

    def keep_recovery_copy(self, durable=True):
        """The recovery file holds what waits, and disappears when nothing
        does; flushed to the disk unless only typing waits (see
        recovery.RecoveryFile.write)."""
        try:
            self.recovery_file.write(list(self.waiting.values()), durable=durable)
            self.recovery_problem = None
        except OSError as error:
            self.recovery_problem = error

    def retry_delay(self):
        """Milliseconds until the next attempt, after a failed one."""
        if self.problem is None:
            return RETRY_SOON[0]
        if self.problem.transient:
            return RETRY_SOON[min(self.failures, len(RETRY_SOON)) - 1]
        return RETRY_SLOWLY
