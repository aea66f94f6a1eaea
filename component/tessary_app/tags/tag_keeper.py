# SPDX-License-Identifier: GPL-3.0-or-later
"""Keeps the table of tags (store.tags) in step with the notes' texts.

The notes Tessary writes are read again a moment after (notes_written:
saves, replaces, new notes); a pass over every note, a chunk at a time
from the event loop, follows the opening of the database and every change
by another program (outside_change).  Nothing waits on it: a busy
database is tried again a second later; a database that cannot be written
keeps the table as it is."""

from PyQt5 import QtCore

from ..store import StoreError
from ..store.tags import forget_missing, put_tags, tags_of_chunk
from ..text.tags import tags_in

WRITTEN_MS = 300  # after Tessary wrote notes, their tags are read again
PASS_START_MS = 1500  # the first pass, once the window is up
RETRY_MS = 1000  # after the database could not be read or written


class TagKeeper(QtCore.QObject):
    changed = QtCore.pyqtSignal()  # the tags kept changed

    def __init__(self, store, parent=None):
        super().__init__(parent)
        self.store = store
        self.waiting = {}  # doc_key -> NoteKey written and not looked at yet
        self.after = None  # where the pass goes on; None: at its start
        self.passing = False
        self.written_timer = QtCore.QTimer(self)
        self.written_timer.setSingleShot(True)
        self.written_timer.setInterval(WRITTEN_MS)
        self.written_timer.timeout.connect(self.look_at_written)
        self.pass_timer = QtCore.QTimer(self)
        self.pass_timer.setSingleShot(True)
        self.pass_timer.timeout.connect(self.pass_step)

    def start(self, delay=PASS_START_MS):
        self.outside_change(delay)

    def stop(self):
        self.written_timer.stop()
        self.pass_timer.stop()
        self.passing = False

    def notes_written(self, keys):
        for key in keys:
            self.waiting[key.doc_key] = key
        if not self.written_timer.isActive():
            self.written_timer.start()

    def outside_change(self, delay=0):
        """Every note is read again (from the start, where a pass is under way)."""
        self.passing, self.after = True, None
        self.pass_timer.start(delay)

    def look_at_written(self):
        waiting, self.waiting = self.waiting, {}
        found = {}
        try:
            for doc_key, key in waiting.items():
                body = self.store.read_body(key)
                found[doc_key] = tags_in(body.text) if body is not None and \
                    body.kind == "text" else []
            changed = put_tags(self.store, found)
        except StoreError as error:
            if error.transient:
                self.waiting.update(waiting)
                self.written_timer.start(RETRY_MS)
            return
        if changed:
            self.changed.emit()

    def pass_step(self):
        if not self.passing:
            return
        try:
            found, after = tags_of_chunk(self.store, self.after)
            changed = put_tags(self.store, found)
            if after is None:
                forget_missing(self.store)
        except StoreError as error:
            if error.transient:
                self.pass_timer.start(RETRY_MS)
            else:
                self.passing = False
            return
        self.after = after
        if after is None:
            self.passing = False
        else:
            self.pass_timer.start(0)
        if changed or after is None:
            self.changed.emit()
