# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as a Markdown file: headings, lists, checklists, emphasis, code,
links and images (as files beside it) survive; what Markdown cannot hold
(colours, highlights, fonts and sizes, underline) is left out and said."""

import os
import re

from PyQt5 import QtGui

from . import note_files

EXTENSION = "md"
BOXES = {"\u2610": "[ ]", "\u2611": "[x]"}
BOX_ITEM = re.compile(r"^(\s*(?:[-*+]|\d+[.)]) )([\u2610\u2611]) ?", re.MULTILINE)


def lost_features(document):
    """What of `document` Markdown cannot hold, as words for a sentence."""
    lost = set()
    default = document.defaultFont()
    block = document.begin()
    while block.isValid():
        iterator = block.begin()
        while not iterator.atEnd():
            fmt = iterator.fragment().charFormat()
            iterator += 1
            if fmt.isAnchor():
                continue
            if fmt.hasProperty(QtGui.QTextFormat.ForegroundBrush):
                lost.add("colours")
            if fmt.hasProperty(QtGui.QTextFormat.BackgroundBrush):
                lost.add("highlights")
            # The note's own font is no loss: only text set apart by its font.
            sized = fmt.hasProperty(QtGui.QTextFormat.FontPointSize) and \
                fmt.fontPointSize() != default.pointSizeF()
            faced = fmt.hasProperty(QtGui.QTextFormat.FontFamily) and \
                fmt.fontFamily() not in (default.family(), "monospace") and \
                not fmt.fontFixedPitch()
            if sized or faced or fmt.hasProperty(QtGui.QTextFormat.FontPixelSize):
                lost.add("fonts and sizes")
            if fmt.fontUnderline():
                lost.add("underline")
        block = block.next()
    return lost


def note_markdown(document):
    text = document.toMarkdown(QtGui.QTextDocument.MarkdownDialectGitHub)
    return BOX_ITEM.sub(lambda m: f"{m.group(1)}{BOXES[m.group(2)]} ", text)


def write(path, title, text, warnings):
    folder, name = os.path.split(path)
    document = note_files.note_document(text)
    for feature in sorted(lost_features(document)):
        warnings.add(feature)
    page = note_files.write_images(note_markdown(document), folder,
                                   os.path.splitext(name)[0])
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(page)
