# SPDX-License-Identifier: GPL-3.0-or-later
"""Two versions of a note made apart, from a common version: merged, or
found to be a conflict.  Pure functions on states (dicts of title, body,
trashed and place, see records.state_of); no database.

Every choice here depends only on the three states and the two sides'
(clock, revision) order, never on which machine runs it, so two machines
merging the same pair come to the same result.
"""

from ..text.merge import merge_texts

EMPTY = {"title": "", "body": "", "trashed": False,
         "place": {"parent": "", "position": None, "pinned": False}}


def _three_way(base, mine, theirs):
    """The side that changed, or None when both changed differently."""
    if mine == theirs or theirs == base:
        return mine, True
    if mine == base:
        return theirs, True
    return None, False


def _content(state):
    return state["title"], state["body"]


def merge(base, earlier, later):
    """(state, outcome) for two versions `earlier` and `later` of `base`,
    ordered by their clocks, then their revisions (the order decides what
    no rule does, and makes the result the same on every machine).

    outcome: "merged" (both kept in one state), "kept-edit" (one side moved
    the note to the trash while the other edited it: the edit wins, the note
    stays), "conflict" (both changed the same: the state returned is the
    later side's, and the caller keeps the other beside it)."""
    base = base or EMPTY
    mine, theirs = earlier, later
    edited_mine = _content(mine) != _content(base)
    edited_theirs = _content(theirs) != _content(base)
    if mine["trashed"] != theirs["trashed"]:
        trashed_side, other = (mine, theirs) if mine["trashed"] else (theirs, mine)
        other_edited = edited_theirs if other is theirs else edited_mine
        if other_edited:
            return dict(other, trashed=False), "kept-edit"
        # The other side only moved it, or changed nothing: the trash wins.
        return dict(trashed_side), "merged"
    title, clean_title = _three_way(base["title"], mine["title"], theirs["title"])
    body = merge_texts(base["body"], mine["body"], theirs["body"])
    if not clean_title or body is None:
        return dict(later), "conflict"
    place, clean_place = _three_way(base["place"], mine["place"], theirs["place"])
    if not clean_place:
        place = later["place"]
    return {"title": title, "body": body, "trashed": mine["trashed"], "place": place}, "merged"
