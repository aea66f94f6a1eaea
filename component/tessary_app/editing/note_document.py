# SPDX-License-Identifier: GPL-3.0-or-later
"""A note's text as a document: loading a stored body, and finding a
place again after the text was replaced.  No widgets: the open note, the
merge of two versions and the editor all load bodies into an
editing.document.NoteDocument the same way (the body's own font, images
loaded safely), so that Qt's rendering of a body is the same wherever it
is made.
"""

from PyQt5 import QtGui

from . import checkboxes
from .document import NoteDocument


def load_body(document, body, fallback=None):
    """Puts a stored body into the NoteDocument `document`: rich text as
    HTML with the body's own default font, anything else as plain text.
    Nothing counts as a change, and there is nothing to undo."""
    document.load(body, fallback if fallback is not None else QtGui.QGuiApplication.font())


def rendered(body):
    """`body` as Qt writes it once loaded: what an editor of it would save
    if nothing were typed."""
    document = NoteDocument()
    load_body(document, body)
    return document.toHtml()


def replace_as_one_step(document, body):
    """Puts the stored `body` in place of the text of `document` as one edit
    that Undo takes back, where that leaves just what loading it would (else
    it loads it, and there is nothing to undo).  Nothing counts as a change."""
    cursor = QtGui.QTextCursor(document)
    cursor.beginEditBlock()
    cursor.select(QtGui.QTextCursor.Document)
    cursor.insertFragment(QtGui.QTextDocumentFragment.fromHtml(body, document))
    checkboxes.markers_from_boxes(document)
    cursor.endEditBlock()
    if document.toHtml() != rendered(body):
        # Another default font, say: only loading gives the same text.
        load_body(document, body)
    document.setModified(False)


def paragraphs(document):
    """The text of each block of `document`."""
    texts = []
    block = document.begin()
    while block.isValid():
        texts.append(block.text())
        block = block.next()
    return texts


class PlaceMap:
    """Where a place in the old text of a document is in its new text.

    Paragraphs are matched as wholes (the new text is mostly the old one
    with other paragraphs changed): a place in a paragraph that is still
    there keeps its offset in it; one in a changed paragraph goes to the
    same offset of what replaced it, as far as it reaches."""

    def __init__(self, old, new):
        import difflib  # only when another version comes in: not loaded at start-up

        self.old_starts = self._starts(old)
        self.new_starts = self._starts(new)
        self.new_lengths = [len(text) for text in new]
        matcher = difflib.SequenceMatcher(None, old, new, autojunk=False)
        self.opcodes = matcher.get_opcodes()

    @staticmethod
    def _starts(texts):
        starts, position = [], 0
        for text in texts:
            starts.append(position)
            position += len(text) + 1
        return starts

    def __call__(self, position):
        if not self.old_starts:
            return 0
        block = max(0, _last_at_or_before(self.old_starts, position))
        offset = position - self.old_starts[block]
        for tag, old_low, old_high, new_low, new_high in self.opcodes:
            if old_low <= block < old_high:
                if tag == "equal":
                    target = new_low + (block - old_low)
                elif new_high > new_low:
                    target = min(new_low + (block - old_low), new_high - 1)
                else:
                    target = new_low
                break
        else:
            target = len(self.new_starts) - 1
        if not self.new_starts:
            return 0
        target = min(max(target, 0), len(self.new_starts) - 1)
        return self.new_starts[target] + min(offset, self.new_lengths[target])


def _last_at_or_before(starts, position):
    low, high = 0, len(starts)
    while low < high:
        middle = (low + high) // 2
        if starts[middle] <= position:
            low = middle + 1
        else:
            high = middle
    return low - 1
