# SPDX-License-Identifier: GPL-3.0-or-later
"""A note's text as a QTextDocument: loading a stored body, and finding a
place again after the text was replaced.  No widgets: the open note, the
merge of two versions and the editor all load bodies the same way, so that
Qt's rendering of a body is the same wherever it is made.

A note is stored as the document's toHtml().  The body's own default font
(font-family and font-size of its <body>, which the font tool rewrites) is
made the document's default font before the body is loaded, so that text
written later takes the note's font and the body is saved with the same
declaration it had.
"""

import re

from PyQt5 import QtCore, QtGui

BODY_STYLE = re.compile(r"<body\b[^>]*?\bstyle\s*=\s*\"([^\"]*)\"", re.IGNORECASE)
FONT_FAMILY = re.compile(r"font-family\s*:\s*([^;]+)", re.IGNORECASE)
FONT_SIZE = re.compile(r"font-size\s*:\s*(\d+(?:\.\d+)?)\s*(pt|px)", re.IGNORECASE)


def note_font(body, fallback):
    """The default font that `body` declares on its <body>, or `fallback`."""
    match = BODY_STYLE.search(body[:8192])
    if not match:
        return QtGui.QFont(fallback)
    font = QtGui.QFont(fallback)
    family = FONT_FAMILY.search(match.group(1))
    if family:
        first = family.group(1).split(",")[0].strip().strip("'\"")
        if first:
            font.setFamily(first)
    size = FONT_SIZE.search(match.group(1))
    if size:
        value = float(size.group(1))
        if size.group(2).lower() == "pt" and 0 < value <= 500:
            font.setPointSizeF(value)
        elif size.group(2).lower() == "px" and 0 < value <= 500:
            font.setPixelSize(round(value))
    return font


def is_rich(body):
    return QtCore.Qt.mightBeRichText(body)


def load_body(document, body, fallback=None):
    """Puts a stored body into `document`: rich text as HTML with the
    body's own default font, anything else as plain text.  Nothing counts
    as a change, and there is nothing to undo."""
    fallback = fallback if fallback is not None else QtGui.QGuiApplication.font()
    if is_rich(body):
        document.setDefaultFont(note_font(body, fallback))
        document.setHtml(body)
    else:
        document.setDefaultFont(fallback)
        document.setPlainText(body)
    document.clearUndoRedoStacks()
    document.setModified(False)


def rendered(body):
    """`body` as Qt writes it once loaded: what an editor of it would save
    if nothing were typed."""
    document = QtGui.QTextDocument()
    load_body(document, body)
    return document.toHtml()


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
