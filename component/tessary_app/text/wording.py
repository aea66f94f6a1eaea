# SPDX-License-Identifier: GPL-3.0-or-later
"""Small pieces of the sentences the application says."""


def plural(count, word):
    """"1 note", "3 notes"."""
    return f"{count} {word}{'' if count == 1 else 's'}"


# The title a note is made with, and shown for one whose title cannot be read.
NEW_NOTE_TITLE = "Untitled note"
