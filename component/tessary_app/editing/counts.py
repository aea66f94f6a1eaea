# SPDX-License-Identifier: GPL-3.0-or-later
"""Word and character counts of a note and of its selection, for the
status bar.  Words are runs of letters and digits (with the apostrophes
and hyphens inside them); a Chinese or Japanese character is a word of
its own, as word processors count them, since nothing marks where their
words end.  Characters are what the reader sees, line breaks not
counted.  Checklist boxes and images are no words."""

import functools
import re
import weakref

from ..text.scripts import IDEOGRAPHIC

WORD = re.compile(rf"(?=[^\W_])[{IDEOGRAPHIC}]"
                  rf"|[^\W_{IDEOGRAPHIC}]+(?:['\u2019\-][^\W_{IDEOGRAPHIC}]+)*")
# Also the marks of a table's start and end, which a paragraph's text may hold.
UNCOUNTED = re.compile("[\u2029\u2028\n\ufffc\u2610\u2611\ufdd0\ufdd1]")


def count(text):
    """(words, characters) of `text` (plain text, or a selection's text
    with its paragraph separators)."""
    return len(WORD.findall(text)), len(text) - len(UNCOUNTED.findall(text))


def describe(words, characters):
    return f"{words:,} word{'s' if words != 1 else ''}, " \
           f"{characters:,} character{'s' if characters != 1 else ''}"


class _ParagraphCounts:
    """The counts of each paragraph of a document, kept up to date from its
    contentsChange: a keystroke counts its paragraph again, not the note.
    No words run from one paragraph into the next, so the note's counts are
    their sums."""

    def __init__(self):
        self.paragraphs = None  # (words, characters) of each block; None: count them all
        self.revision = None  # of the document they were counted in
        self.words = self.characters = 0

    def changed(self, document_ref, at, _removed, added):
        document = document_ref()
        if document is None or self.paragraphs is None or document.revision() == self.revision:
            return  # nothing counted yet, or the same text laid out anew
        first = document.findBlock(at)
        last = document.findBlock(at + added)
        if not last.isValid():
            last = document.lastBlock()
        start, stop = first.blockNumber(), last.blockNumber() + 1
        replaced = stop - start - (document.blockCount() - len(self.paragraphs))
        if replaced < 0 or start + replaced > len(self.paragraphs):
            self.paragraphs = None
            return
        counted = []
        block = first
        while block.isValid() and block.blockNumber() < stop:
            counted.append(count(block.text()))
            block = block.next()
        for words, characters in self.paragraphs[start:start + replaced]:
            self.words -= words
            self.characters -= characters
        for words, characters in counted:
            self.words += words
            self.characters += characters
        self.paragraphs[start:start + replaced] = counted
        self.revision = document.revision()

    def totals(self, document):
        # A document tells its changes only once it has a layout: one changed
        # before is counted again.
        if self.paragraphs is None or self.revision != document.revision() or \
                len(self.paragraphs) != document.blockCount():
            self.paragraphs = []
            block = document.begin()
            while block.isValid():
                self.paragraphs.append(count(block.text()))
                block = block.next()
            self.words = sum(words for words, _ in self.paragraphs)
            self.characters = sum(characters for _, characters in self.paragraphs)
            self.revision = document.revision()
        return self.words, self.characters


_counted = weakref.WeakKeyDictionary()  # document -> _ParagraphCounts


def note_counts(document):
    """(words, characters) of the whole of `document`, as count() gives for
    its plain text."""
    counts = _counted.get(document)
    if counts is None:
        counts = _counted[document] = _ParagraphCounts()
        document.contentsChange.connect(functools.partial(counts.changed, weakref.ref(document)))
    return counts.totals(document)


def counts_text(document, cursor):
    """The status bar's text: the note's counts, and the selection's when
    there is one ("12 of 840 words, 60 of 4,211 characters")."""
    words, characters = note_counts(document)
    if cursor.hasSelection():
        chosen_words, chosen_characters = count(cursor.selectedText())
        return (f"{chosen_words:,} of {words:,} words, "
                f"{chosen_characters:,} of {characters:,} characters")
    return describe(words, characters)
