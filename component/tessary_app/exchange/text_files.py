# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as plain text (UTF-8): its words and line breaks; images are
left out."""

from . import note_files

EXTENSION = "txt"


def note_text(text):
    if not note_files.is_rich(text):
        return text
    return note_files.note_document(text).toPlainText().replace("\ufffc", "")


def write(path, title, text, warnings):
    if note_files.is_rich(text) and "<img" in text:
        warnings.add("images")
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(note_text(text))
