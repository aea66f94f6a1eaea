# SPDX-License-Identifier: GPL-3.0-or-later
"""Word and character counts of a note and of its selection, for the
status bar.  Words are runs of letters and digits (with the apostrophes
and hyphens inside them); a Chinese or Japanese character is a word of
its own, as word processors count them, since nothing marks where their
words end.  Characters are what the reader sees, line breaks not
counted.  Checklist boxes and images are no words."""

import re

from ..text.scripts import IDEOGRAPHIC

WORD = re.compile(rf"(?=[^\W_])[{IDEOGRAPHIC}]"
                  rf"|[^\W_{IDEOGRAPHIC}]+(?:['\u2019\-][^\W_{IDEOGRAPHIC}]+)*")
UNCOUNTED = re.compile("[\u2029\u2028\n\ufffc\u2610\u2611]")


def count(text):
    """(words, characters) of `text` (plain text, or a selection's text
    with its paragraph separators)."""
    return len(WORD.findall(text)), len(text) - len(UNCOUNTED.findall(text))


def describe(words, characters):
    return f"{words:,} word{'s' if words != 1 else ''}, " \
           f"{characters:,} character{'s' if characters != 1 else ''}"


def counts_text(document, cursor):
    """The status bar's text: the note's counts, and the selection's when
    there is one ("12 of 840 words, 60 of 4,211 characters")."""
    words, characters = count(document.toPlainText())
    if cursor.hasSelection():
        chosen_words, chosen_characters = count(cursor.selectedText())
        return (f"{chosen_words:,} of {words:,} words, "
                f"{chosen_characters:,} of {characters:,} characters")
    return describe(words, characters)
