# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as plain text (UTF-8): its words and line breaks, list items with
their markers ("- ", "1. ") indented by level, indented paragraphs
indented; images are left out."""

from PyQt5 import QtGui

from ..editing.document import NoteDocument
from . import note_files

EXTENSION = "txt"
INDENT = "    "
NUMBERED = {QtGui.QTextListFormat.ListDecimal, QtGui.QTextListFormat.ListLowerAlpha,
            QtGui.QTextListFormat.ListUpperAlpha, QtGui.QTextListFormat.ListLowerRoman,
            QtGui.QTextListFormat.ListUpperRoman}


def line_of(block):
    """The block's text as a line of plain text, with its list marker."""
    text = block.text().replace("\ufffc", "").replace("\u2028", "\n")
    items = block.textList()
    if items is None:
        return INDENT * block.blockFormat().indent() + text
    fmt = items.format()
    depth = max(fmt.indent() - 1, 0) + block.blockFormat().indent()
    if fmt.style() in NUMBERED:
        marker = items.itemText(block) or f"{items.itemNumber(block) + 1}."
    else:
        marker = "-"
    return f"{INDENT * depth}{marker} {text}"


def note_text(text):
    if not note_files.is_rich(text):
        return text
    # Its lines only: what loading sorts out of the note's fonts for an
    # editor is no part of them (and takes as long as the reading).
    document = NoteDocument()
    document.setHtml(text)
    lines = []
    block = document.begin()
    while block.isValid():
        lines.append(line_of(block))
        block = block.next()
    return "\n".join(lines)


def write(path, title, text, warnings):
    if note_files.is_rich(text) and "<img" in text:
        warnings.add("images")
    note_files.write_text(path, note_text(text), newline="\n")
