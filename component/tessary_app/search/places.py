# SPDX-License-Identifier: GPL-3.0-or-later
"""Where a note is in the tree, told beside its title in the lists that
show notes by title alone (the quick switcher, the search's results), so
that two notes of the same title can be told apart."""

import collections

from ..store import StoreError

SEPARATOR = " \u203a "


def place_finder(tree, notes):
    """place(key) for notes [(NoteKey, title)]: for a note whose title is
    also another's, the titles of the notes that hold it ("Projects \u203a
    2026"; "" at the top level), read from the store.tree.NoteTree `tree`
    when first asked; "" for the others."""
    counts = collections.Counter(title for _, title in notes)
    repeated = {key for key, title in notes if counts[title] > 1}
    known = {}

    def place(key):
        if key not in repeated:
            return ""
        if key not in known:
            try:
                known[key] = SEPARATOR.join(tree.titles_above(key))
            except StoreError:
                known[key] = ""  # the title alone, as before
        return known[key]

    return place
