# SPDX-License-Identifier: GPL-3.0-or-later
"""Two texts side by side with their differences marked: what the older
one has that the newer lacks, and the other way round.  Plain text in,
HTML out (for a read-only view); no toolkit.

Lines are compared first; where lines differ, their words are, so that a
word typed into a paragraph is marked, not the whole paragraph.  Very long
changed stretches are marked whole: comparing them word by word would
take longer than the reader waits.
"""

import difflib
import html
import re

LONGEST_WORD_COMPARISON = 20_000  # words on either side of a changed stretch
WORDS = re.compile(r"\s+|\w+|[^\w\s]")

SAME, REMOVED, ADDED = "same", "removed", "added"
STYLES = {
    REMOVED: "background-color:#ffd0cc; text-decoration:line-through;",
    ADDED: "background-color:#c8f0cc;",
}


def _words(text):
    return WORDS.findall(text)


def _segments(old_lines, new_lines):
    """([(text, SAME or REMOVED)], [(text, SAME or ADDED)])."""
    old, new = [], []
    matcher = difflib.SequenceMatcher(None, old_lines, new_lines, autojunk=False)
    for tag, a1, a2, b1, b2 in matcher.get_opcodes():
        old_part, new_part = "".join(old_lines[a1:a2]), "".join(new_lines[b1:b2])
        if tag == "equal":
            old.append((old_part, SAME))
            new.append((new_part, SAME))
            continue
        old_words, new_words = _words(old_part), _words(new_part)
        if tag != "replace" or max(len(old_words), len(new_words)) > LONGEST_WORD_COMPARISON:
            old.append((old_part, REMOVED))
            new.append((new_part, ADDED))
            continue
        words = difflib.SequenceMatcher(None, old_words, new_words, autojunk=False)
        for wtag, w1, w2, v1, v2 in words.get_opcodes():
            if wtag == "equal":
                old.append(("".join(old_words[w1:w2]), SAME))
                new.append(("".join(new_words[v1:v2]), SAME))
            else:
                old.append(("".join(old_words[w1:w2]), REMOVED))
                new.append(("".join(new_words[v1:v2]), ADDED))
    return old, new


def _html(segments):
    parts = []
    for text, kind in segments:
        if not text:
            continue
        escaped = html.escape(text).replace("\n", "<br />")
        parts.append(escaped if kind == SAME else f'<span style="{STYLES[kind]}">{escaped}</span>')
    return ('<div style="white-space:pre-wrap; font-family:sans-serif;">'
            + "".join(parts) + "</div>")


def marked(old_text, new_text):
    """(old as HTML, new as HTML, how many stretches are marked in the two)."""
    old_lines = old_text.splitlines(keepends=True)
    new_lines = new_text.splitlines(keepends=True)
    # Equal lines at both ends are taken as they are: the comparison is of
    # the part that changed, however long the note.
    head = 0
    while head < min(len(old_lines), len(new_lines)) and old_lines[head] == new_lines[head]:
        head += 1
    tail = 0
    while tail < min(len(old_lines), len(new_lines)) - head and \
            old_lines[-1 - tail] == new_lines[-1 - tail]:
        tail += 1
    old, new = _segments(old_lines[head:len(old_lines) - tail],
                         new_lines[head:len(new_lines) - tail])
    start, end = "".join(old_lines[:head]), "".join(old_lines[len(old_lines) - tail:])
    old = [(start, SAME), *old, (end, SAME)]
    new = [(start, SAME), *new, (end, SAME)]
    changes = sum(1 for text, kind in old + new if kind != SAME and text.strip())
    return _html(old), _html(new), changes
