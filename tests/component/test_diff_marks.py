# SPDX-License-Identifier: GPL-3.0-or-later
"""Differences marked between two versions of a note's text, without a
display: words, not whole paragraphs; markup in the text shown as text."""

import re

import pytest

from tessary_app.text.diff_marks import marked

SPAN = re.compile(r'<span style="[^"]*(line-through|#c8f0cc)[^"]*">(.*?)</span>', re.S)


def marks(html):
    return [text.replace("<br />", "\n") for _, text in SPAN.findall(html)]


@pytest.mark.parametrize("old, new, removed, added", [
    ("same text\n", "same text\n", [], []),
    ("one two three\nkept\n", "one 2 three\nkept\n", ["two"], ["2"]),
    ("first\nsecond\n", "first\ninserted\nsecond\n", [], ["inserted\n"]),
    ("a\nb\nc\n", "a\nc\n", ["b\n"], []),
    ("x < y & <b>bold</b>\n", "x > y & <b>bold</b>\n", ["&lt;"], ["&gt;"]),
    ("line\n" * 3000 + "the end", "line\n" * 3000 + "the new end", [], ["new "]),
], ids=["same", "word", "line added", "line removed", "markup as text", "long"])
def test_changed_words_are_marked_on_their_side(old, new, removed, added):
    old_html, new_html, changes = marked(old, new)
    assert marks(old_html) == removed and marks(new_html) == added
    assert (changes == 0) == (not removed and not added)
    assert "<b>" not in old_html + new_html
