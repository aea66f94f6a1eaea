# SPDX-License-Identifier: GPL-3.0-or-later
"""One note open for editing, without widgets: its own document (and so
its own undo), where its text came from, when it is due to be saved or
copied to the recovery file, and the conflicts it is part of.  An editor
shows its document; the session reads, saves and reloads it.

Timing.  A note is saved about a second after typing stops, and at least
every few seconds while it goes on (save_due): every 2.5 s, or for a long
note, whose save takes longer, as seldom as keeps its saves under a
hundredth of the typing time (at most every 10 s).  What is typed reaches the
recovery file within a second (journal_due), so that a crash loses at
most that second.  A keystroke only starts timers that are not running
yet: nothing it does grows with the note.  A long note's copy is the text
as last saved with the edits made since (recovery_text): writing the whole
of it as HTML every second would cost more than the typing.
"""

import itertools
import time

from PyQt5 import QtCore

from ..editing import edit_journal
from ..editing.document import NoteDocument
from ..editing.note_document import PlaceMap, load_body, paragraphs, replace_as_one_step
from .recovery import Journal, UnsavedText

AUTOSAVE_PAUSE_MS = 1000  # after the last keystroke
AUTOSAVE_LONGEST_MS = 2500  # at most, while typing goes on
AUTOSAVE_SHARE = 0.01  # of the time, while typing goes on, that saves may take
AUTOSAVE_SPACED_MOST_MS = 10_000  # the longest wait for a save while typing goes on
# From a keystroke to its copy in the recovery file: at most a second,
# with room for a busy machine.
JOURNAL_LONGEST_MS = 750
READ_RETRY_MS = (100, 200, 400, 800, 1000)
# From this length on, a note's recovery copy is its text as last saved
# and the edits made since: its HTML takes a millisecond or more to write.
JOURNAL_FROM_CHARACTERS = 100_000
# Names of journals, each new in this process: a recovery file tells the
# edits of one from another's by them.
_journal_names = itertools.count(1)

# The largest note the editor opens: laying out more holds the window for
# minutes.  A larger one is shown as a notice and kept as it is.
OPEN_LIMIT = 20 * 1024 * 1024
BODY_NOTICES = {
    "blob": "This note cannot be shown: its body is binary data, not text.",
    "integer": "This note cannot be shown: its body is a number, not text.",
    "real": "This note cannot be shown: its body is a number, not text.",
    "undecodable": "This note cannot be shown: its text is not valid UTF-8.",
}


def _timer(parent, slot, interval):
    timer = QtCore.QTimer(parent)
    timer.setSingleShot(True)
    timer.setInterval(interval)
    timer.timeout.connect(slot)
    return timer


class OpenNote(QtCore.QObject):
    shown_changed = QtCore.pyqtSignal()  # a text or a notice to show, editable or not
    edited = QtCore.pyqtSignal()  # the user changed the text
    save_due = QtCore.pyqtSignal(object)  # this note
    journal_due = QtCore.pyqtSignal(object)
    read_due = QtCore.pyqtSignal(object)  # reading failed for a moment: try again
    replacing = QtCore.pyqtSignal()  # its text is about to be replaced in place
    replaced = QtCore.pyqtSignal(object)  # PlaceMap: where each old place is now
    conflicts_changed = QtCore.pyqtSignal()

    def __init__(self, key, title, parent=None):
        super().__init__(parent)
        self.key = key
        self.title = title
        self.document = NoteDocument(self)
        self.base_token = None  # token of the stored body the text comes from
        self.base_text = None  # that body (None: not text), the base of a merge
        self.written_token = None  # token of the body this window wrote last
        self.editable = False
        self.notice = "Reading the note\u2026"  # shown instead of the text; None: the text
        self.conflicts = []  # store.Conflict: other versions kept beside this note
        self.read_attempts = 0
        self._loading = False
        # The recovery copy of a long note: (Journal, the text it starts
        # from), or None when its copy is made whole; and the revision of the
        # document its last edit made.
        self._journal = None
        self._journal_revision = None
        self.autosave_pause = _timer(self, lambda: self.save_due.emit(self), AUTOSAVE_PAUSE_MS)
        self.autosave_longest = _timer(self, lambda: self.save_due.emit(self),
                                       AUTOSAVE_LONGEST_MS)
        self.journal_timer = _timer(self, lambda: self.journal_due.emit(self), JOURNAL_LONGEST_MS)
        self.read_timer = _timer(self, lambda: self.read_due.emit(self), READ_RETRY_MS[0])
        self.document.contentsChanged.connect(self._on_change)
        self.document.contentsChange.connect(self._write_down)

    def __repr__(self):
        return f"<OpenNote {self.key} {self.title!r}>"

    @property
    def modified(self):
        """True when the text holds changes that are not stored yet."""
        return self.editable and self.document.isModified()

    # -------------------------------------------------------------- showing

    def show_body(self, body, read_only):
        """Shows a body as read (store.NoteBody)."""
        self.read_timer.stop()
        self.read_attempts = 0
        self.base_token = body.token
        self.title = body.title
        if body.kind == "text" and len(body.text) > OPEN_LIMIT:
            self.base_text = None
            self.editable = False
            self.notice = (f"This note cannot be shown: it is {len(body.text) // (1024 * 1024)} MB,"
                           f" more than the {OPEN_LIMIT // (1024 * 1024)} MB the editor opens."
                           " It is kept as it is.")
        elif body.kind in ("text", "null"):
            self.base_text = body.text
            self._load(body.text)
            self.editable = not read_only
            self.notice = None
        else:
            self.base_text = None
            self.editable = False
            self.notice = BODY_NOTICES.get(body.kind, "This note cannot be shown.")
        self.shown_changed.emit()

    def show_waiting(self, text, read_only):
        """Shows text that waits to be saved (recovery.UnsavedText): it stays
        what the user sees, with its changes."""
        self.read_timer.stop()
        self.base_token, self.base_text = text.base, text.base_text
        self._load(text.html)
        self.editable = not read_only
        self.notice = None
        self.document.setModified(True)
        self.shown_changed.emit()
        self._on_change()

    def show_notice(self, text, retry=False):
        """Shows `text` instead of the note; with `retry`, reading is tried
        again a moment later, then less and less often."""
        self.stop_timers()
        self.editable = False
        self.notice = text
        if retry:
            self.read_timer.start(READ_RETRY_MS[min(self.read_attempts, len(READ_RETRY_MS) - 1)])
            self.read_attempts += 1
        self.shown_changed.emit()

    def replace_text(self, text, token):
        """Another version of the note's text, stored as `token`, put in
        place of this one where editors keep their place."""
        old = paragraphs(self.document)
        self.replacing.emit()
        self.base_token, self.base_text = token, text
        self._load(text)
        self.replaced.emit(PlaceMap(old, paragraphs(self.document)))

    def restore_text(self, text, token):
        """An earlier version of the note's text, stored as `token` (restored
        from the history), put in place of this one as a step the editor can
        undo, giving back the text it replaced."""
        old = paragraphs(self.document)
        self.replacing.emit()
        self.base_token, self.base_text = token, text
        self._loading = True
        try:
            replace_as_one_step(self.document, text)
        finally:
            self._loading = False
        self._journal = None  # whole copies until the next save
        self.replaced.emit(PlaceMap(old, paragraphs(self.document)))

    def _load(self, text):
        self._loading = True
        try:
            load_body(self.document, text)
        finally:
            self._loading = False
        self._start_journal(text)

    # -------------------------------------------------------------- editing

    def _on_change(self):
        if self._loading or not self.modified:
            return
        self.autosave_pause.start()
        if not self.autosave_longest.isActive():
            self.autosave_longest.start()
        if not self.journal_timer.isActive():
            self.journal_timer.start()
        self.edited.emit()

    def _start_journal(self, text):
        """From now on, a long note's recovery copy is `text`, which the
        document holds now, and the edits made after."""
        self._journal = None
        if isinstance(text, str) and self.document.characterCount() >= JOURNAL_FROM_CHARACTERS:
            journal = Journal(str(next(_journal_names)),
                              edit_journal.shape(self.document), [],
                              time.strftime("%Y-%m-%d %H:%M:%S"))
            self._journal = (journal, text)
            self._journal_revision = self.document.revision()
            # Without a layout, a document tells no changes.
            self.document.documentLayout()

    def _write_down(self, at, removed, added):
        if self._loading or self._journal is None:
            return
        if self.document.revision() == self._journal_revision:
            return  # the same text, laid out anew
        self._journal_revision = self.document.revision()
        entry = edit_journal.edit_entry(self.document, at, removed, added)
        if entry is None:
            self._journal = None  # whole copies until the next save
        else:
            self._journal[0].edits.append(entry)

    def saved_in(self, seconds):
        """Its last save took `seconds`: while typing goes on, saves are
        spaced to take at most AUTOSAVE_SHARE of the time."""
        spaced = round(seconds * 1000 / AUTOSAVE_SHARE)
        self.autosave_longest.setInterval(
            max(AUTOSAVE_LONGEST_MS, min(AUTOSAVE_SPACED_MOST_MS, spaced)))

    def stop_timers(self):
        for timer in (self.autosave_pause, self.autosave_longest, self.journal_timer,
                      self.read_timer):
            timer.stop()

    def unsaved_text(self):
        """The text as it is now, to be saved (recovery.UnsavedText)."""
        text = UnsavedText(self.key, self.title, self.base_token, self.document.toHtml(),
                           time.strftime("%Y-%m-%d %H:%M:%S"), base_text=self.base_text)
        text.revision = self.document.revision()
        return text

    def recovery_text(self):
        """The text as it is now, for the recovery file: an UnsavedText
        with a journal for a long note, whose html is the text it was last
        saved as."""
        if self._journal is not None and self.document.revision() != self._journal_revision:
            self._journal = None  # changed without telling: whole copies until the next save
        if self._journal is None:
            return self.unsaved_text()
        journal, html = self._journal
        text = UnsavedText(self.key, self.title, self.base_token, html,
                           time.strftime("%Y-%m-%d %H:%M:%S"), base_text=self.base_text)
        text.journal = Journal(journal.name, journal.shape, list(journal.edits), journal.since)
        text.revision = self.document.revision()
        return text

    def mark_saved(self, text, outcome):
        """`text` (taken from this note) is stored now, as store.SaveOutcome
        `outcome` says."""
        self.key = outcome.key
        self.base_token = self.written_token = outcome.token
        self.base_text = text.html
        if text.revision == self.document.revision():
            self.document.setModified(False)
            self.journal_timer.stop()
            self._start_journal(text.html)
        else:
            self._journal = None

    def set_conflicts(self, conflicts):
        if conflicts != self.conflicts:
            self.conflicts = conflicts
            self.conflicts_changed.emit()
