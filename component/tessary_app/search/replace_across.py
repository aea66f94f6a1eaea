# SPDX-License-Identifier: GPL-3.0-or-later
"""Replace in all notes: a preview of every note and line that would
change, then one step that changes them all, which Undo takes back (each
note's text before is also kept in its history).  No widgets.

A change is made from a note's stored body and applies only where the
note still holds that body when it is applied; a note changed meanwhile
is left alone and said.  Undo likewise gives back only notes that still
hold what the replace made of them."""

import collections

from PyQt5 import QtCore, QtWidgets

from ..editing.document import NoteDocument
from ..editing.note_document import load_body
from ..editing.replacing import replace_in_document
from ..store import StoreError
from ..text.find_replace import apply_edits
from ..text.plain_text import visible_text
from ..text.wording import plural

PREVIEW_LINE = 120
# What one note would become: its title, the body it is made from and that
# body's token, the new body, (before, after) of each line that changes,
# and how many matches change.
NoteChange = collections.namedtuple("NoteChange", "key title old token body lines count")


def line_previews(text, edits):
    """(before, after) of each line of `text` that `edits` change."""
    previews, starts = [], [0]
    for number, character in enumerate(text):
        if character == "\n":
            starts.append(number + 1)
    starts.append(len(text) + 1)
    for low, high in zip(starts, starts[1:]):
        inside = [(start - low, end - low, new) for start, end, new in edits
                  if low <= start < high]
        if inside:
            line = text[low:high - 1]
            previews.append((line[:PREVIEW_LINE], apply_edits(line, inside)[:PREVIEW_LINE]))
    return previews


def planned_change(row, body, finder, replace_with):
    """The NoteChange of one note, or None when nothing in it matches."""
    if body is None or body.kind != "text" or not body.text:
        return None
    if not finder.spans(visible_text(body.text), limit=1):
        return None  # the quick look: most notes have no match
    if QtCore.Qt.mightBeRichText(body.text):
        document = NoteDocument()
        load_body(document, body.text)
        text = document.toPlainText()
        edits = finder.edits(text, replace_with)
        if not edits:
            return None
        replace_in_document(document, edits)
        new = document.toHtml()
    else:
        text = body.text
        edits = finder.edits(text, replace_with)
        if not edits:
            return None
        new = apply_edits(text, edits)
    return NoteChange(row.key, row.title, body.text, body.token, new,
                      line_previews(text, edits), len(edits))


def plan_replace(store, finder, replace_with):
    """The NoteChange of every note that would change, in list order.
    Raises StoreError, and PatternError for a replacement that cannot be
    used."""
    changes = []
    for row in store.list_notes():
        change = planned_change(row, store.read_body(row.key), finder, replace_with)
        if change is not None:
            changes.append(change)
    return changes


class ReplaceInNotes(QtWidgets.QUndoCommand):
    """The replace, as one command of the notes' undo stack.  `apply`
    (session.replace_bodies) writes the bodies; `tell` says what happened."""

    def __init__(self, changes, find_text, apply, tell):
        super().__init__(f"Replace \u201c{find_text}\u201d in {plural(len(changes), 'note')}")
        self.changes = changes
        self.apply = apply
        self.tell = tell
        self.made = []  # (key, token of the new body, token before)

    def redo(self):
        try:
            made, left = self.apply([(c.key, c.token, c.body) for c in self.changes],
                                    "before-replace")
        except StoreError as error:
            self.tell(f"Nothing was replaced: {error}")
            self.setObsolete(True)
            return
        self.made = made
        count = sum(c.count for c in self.changes if any(m[0].doc_key == c.key.doc_key
                                                         for m in made))
        text = f"Replaced {count:,} match{'es' if count != 1 else ''} in " \
               f"{plural(len(made), 'note')}."
        if left:
            text += f" {plural(len(left), 'note')} changed meanwhile and " \
                    f"{'was' if len(left) == 1 else 'were'} left as {'it was' if len(left) == 1 else 'they were'}."
        self.tell(text)
        self.setObsolete(not made)

    def undo(self):
        before = {c.key.doc_key: c for c in self.changes}
        back = []
        for key, new_token, _old_token in self.made:
            change = before.get(key.doc_key)
            if change is not None:
                back.append((key, new_token, change.old))
        try:
            made, left = self.apply(back, "replace-undone")
        except StoreError as error:
            self.tell(f"The replace was not undone: {error}")
            return
        text = f"The replace was undone in {plural(len(made), 'note')}."
        if left:
            text += f" {plural(len(left), 'note')} changed since and kept " \
                    f"{'its' if len(left) == 1 else 'their'} text."
        self.tell(text)
