# SPDX-License-Identifier: GPL-3.0-or-later
"""Merging two changes made to one note from the same text: the user's,
and another program's that was stored meanwhile.  No toolkit.

The texts are Qt's HTML, which holds one paragraph a line, so they are
merged line by line against their common base (three-way, with
python3-merge3): changes to different paragraphs are both kept, also when
the paragraphs are next to each other.  Where both sides changed the same
paragraphs, the paragraphs are merged word by word, but only where one
side changed nothing but markup (the font tool rewrites style
declarations, the user types words): two changes to what a reader sees
in one paragraph are never spliced together.  They make a conflict, and
the caller keeps both versions.
"""

import difflib
import re

from merge3 import Merge3

TOKENS = re.compile(r"\w+|\s+|[^\w\s]")
TAGS = re.compile(r"<[^>]*>")


def merge_texts(base, mine, theirs):
    """The text with both changes of `base` (`mine` and `theirs`), or None
    when they overlap."""
    if theirs in (base, mine):
        return mine
    if mine == base:
        return theirs
    lines = [text.splitlines(keepends=True) for text in (base, mine, theirs)]
    merged = []
    for group in Merge3(*lines, sequence_matcher=_matcher).merge_groups():
        if group[0] != "conflict":
            merged.extend(group[1])
            continue
        region = merge_region(*group[1:])
        if region is None:
            return None
        merged.append(region)
    return "".join(merged)


def merge_region(base, mine, theirs):
    """Lines that both sides changed, merged, or None."""
    lines = merge_changes(base, mine, theirs)
    if lines is not None:
        return "".join(lines)
    base, mine, theirs = ("".join(part) for part in (base, mine, theirs))
    if _shown(mine) != _shown(base) and _shown(theirs) != _shown(base):
        return None
    tokens = merge_changes(*(TOKENS.findall(part) for part in (base, mine, theirs)))
    return None if tokens is None else "".join(tokens)


def merge_changes(base, mine, theirs):
    """The sequence `base` with the changes of both `mine` and `theirs`
    applied, or None where the changes touch the same items (changes next
    to each other do not)."""
    changes = sorted(_changes(base, mine) + _changes(base, theirs), key=lambda c: (c[0], c[1]))
    result, position, last = [], 0, None
    for low, high, items in changes:
        if last is not None:
            if (low, high, items) == last:
                continue  # both made the same change
            if _overlap(last[:2], (low, high)):
                return None
        result.extend(base[position:low])
        result.extend(items)
        position = max(position, high)
        last = (low, high, items)
    result.extend(base[position:])
    return result


def _overlap(first, second):
    (low, high), (other_low, other_high) = first, second
    if low == high == other_low == other_high:
        return True  # two insertions at one place: which goes first?
    if low == high:
        return other_low < low < other_high
    if other_low == other_high:
        return low < other_low < high
    return other_low < high and low < other_high


def _changes(base, other):
    """(low, high, replacement) for each change from `base` to `other`."""
    matcher = difflib.SequenceMatcher(None, base, other, autojunk=False)
    return [(i1, i2, other[j1:j2]) for tag, i1, i2, j1, j2 in matcher.get_opcodes()
            if tag != "equal"]


def _matcher(junk, a, b):
    return difflib.SequenceMatcher(junk, a, b, autojunk=False)


def _shown(html):
    """What a reader sees of a piece of HTML: its text without the tags."""
    return TAGS.sub("", html)
