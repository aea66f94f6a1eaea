# SPDX-License-Identifier: GPL-3.0-or-later
"""Markdown-style shortcuts typed at the start of a paragraph: "# " to
"### " make a heading, "- " or "* " a bulleted list, "1. " a numbered list,
"[ ] " or "[x] " a checklist item.  The conversion is an undo step of its
own, so Ctrl+Z right after it gives back the characters as typed."""

import re

from PyQt5 import QtGui

from . import formats, outline

MARKERS = (
    (re.compile(r"(#{1,3}) \Z"), "heading"),
    (re.compile(r"[-*] \Z"), "bullets"),
    (re.compile(r"1[.)] \Z"), "numbers"),
    (re.compile(r"\[( |x|X)?\] \Z"), "checklist"),
)


def marker_at(cursor):
    """The shortcut that the text before the cursor is, as (kind, match),
    or None: only the whole start of a plain paragraph counts."""
    block = cursor.block()
    before = block.text()[:cursor.positionInBlock()]
    if cursor.hasSelection() or len(before) > 5 or formats.is_code(cursor.charFormat()):
        return None
    for pattern, kind in MARKERS:
        match = pattern.match(before)
        if match is None:
            continue
        if kind != "heading" and block.textList() is not None:
            return None
        if kind == "heading" and (block.textList() is not None
                                  or block.blockFormat().headingLevel()):
            return None
        return kind, match
    return None


def apply_shortcut(editor):
    """Turns a marker just typed into its format.  Returns the format to
    type in next, or None when there was no marker."""
    cursor = editor.textCursor()
    found = marker_at(cursor)
    if found is None:
        return None
    kind, match = found
    block = cursor.block()
    cursor.beginEditBlock()
    cursor.movePosition(QtGui.QTextCursor.StartOfBlock, QtGui.QTextCursor.KeepAnchor)
    cursor.removeSelectedText()
    typing = editor.currentCharFormat()
    if kind == "heading":
        level = len(match.group(1))
        formats.apply_heading([block], level)
        typing = formats.typing_format_for_heading(typing, level)
    elif kind == "checklist":
        outline.toggle_checklist(cursor)
        if match.group(1) in ("x", "X"):
            outline.toggle_box(block)
        cursor.movePosition(QtGui.QTextCursor.EndOfBlock)
    else:
        fmt = QtGui.QTextListFormat()
        fmt.setStyle(QtGui.QTextListFormat.ListDisc if kind == "bullets"
                     else QtGui.QTextListFormat.ListDecimal)
        cursor.createList(fmt)
    cursor.endEditBlock()
    editor.setTextCursor(cursor)
    return typing
