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
MARKDOWN_SPECIAL = re.compile(r"[\\`*_{}\[\]()#+!<>|]")
# Families the editor's code (Ctrl+E) and pasted code are set in.
CODE_NAMES = {"monospace", "courier new", "courier", "dejavu sans mono", "liberation mono",
              "noto mono", "noto sans mono", "consolas", "menlo", "monaco"}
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


def is_code_format(fmt):
    """Text set in the editor's code font (Ctrl+E), or a fixed-pitch one."""
    families = [fmt.fontFamily()] + list(fmt.fontFamilies() or [])
    return fmt.fontFixedPitch() or any(
        isinstance(family, str) and family.strip("'\" ").lower() in CODE_NAMES
        for family in families)


def mark_code(document):
    """Code spans get Markdown's backticks and preformatted blocks a fenced
    block, whatever fonts this machine has: Qt's writer only knows text
    whose font it finds to be fixed-pitch, and writes each line of a <pre>
    as a paragraph of its own.  Each run of preformatted lines is replaced
    by a placeholder paragraph; (document, {placeholder: lines})."""
    blocks = {}
    cursor = QtGui.QTextCursor(document)
    cursor.beginEditBlock()
    runs, run = [], []
    block = document.begin()
    while block.isValid():
        if block.blockFormat().nonBreakableLines() and block.textList() is None:
            run.append(block)
        elif run:
            runs.append(run)
            run = []
        iterator = block.begin()
        spans = []
        while not iterator.atEnd():
            fragment = iterator.fragment()
            iterator += 1
            fmt = fragment.charFormat()
            if not fmt.fontFixedPitch() and is_code_format(fmt):
                spans.append((fragment.position(), fragment.length()))
        for position, length in spans:
            piece = QtGui.QTextCursor(document)
            piece.setPosition(position)
            piece.setPosition(position + length, QtGui.QTextCursor.KeepAnchor)
            fixed = QtGui.QTextCharFormat()
            fixed.setFontFixedPitch(True)
            piece.mergeCharFormat(fixed)
        block = block.next()
    if run:
        runs.append(run)
    for number, lines in reversed(list(enumerate(runs))):
        placeholder = f"TESSARYCODEBLOCK{number}X"
        blocks[placeholder] = [line.text() for line in lines]
        piece = QtGui.QTextCursor(document)
        piece.setPosition(lines[0].position())
        piece.setPosition(lines[-1].position() + lines[-1].length() - 1,
                          QtGui.QTextCursor.KeepAnchor)
        piece.insertText(placeholder, QtGui.QTextCharFormat())
        plain = QtGui.QTextBlockFormat()
        piece.setBlockFormat(plain)
    cursor.endEditBlock()
    return blocks


def fenced(lines):
    fence = "```"
    while any(line.lstrip().startswith(fence) for line in lines):
        fence += "`"
    return "\n".join([fence, *lines, fence])


def note_markdown(document):
    blocks = mark_code(document)
    text = document.toMarkdown(QtGui.QTextDocument.MarkdownDialectGitHub)
    for placeholder, lines in blocks.items():
        text = text.replace(placeholder, fenced(lines), 1)
    return BOX_ITEM.sub(lambda m: f"{m.group(1)}{BOXES[m.group(2)]} ", text)


# Marks an index that Tessary wrote, which an import reads as the tree.
INDEX_MARK = "<!-- generator: Tessary -->"


def write_index(folder, entries):
    """index.md: every note exported, as a nested list in the tree's order,
    each linking to its file (entries: (title, file name or None, depth))."""
    lines, depth = ["# Notes", "", INDEX_MARK, ""], -1
    for title, name, level in entries:
        level = min(level, depth + 1)
        depth = level
        label = MARKDOWN_SPECIAL.sub(r"\\\g<0>", title)
        item = f"[{label}](<{name}>)" if name is not None else label
        lines.append(f"{'  ' * level}- {item}")
    note_files.write_text(os.path.join(folder, "index.md"), "\n".join(lines) + "\n", "\n")


def write(path, title, text, warnings):
    folder, name = os.path.split(path)
    document = note_files.note_document(text)
    for feature in sorted(lost_features(document)):
        warnings.add(feature)
    page = note_files.write_images(note_markdown(document), folder,
                                   os.path.splitext(name)[0])
    note_files.write_text(path, page, newline="\n")
