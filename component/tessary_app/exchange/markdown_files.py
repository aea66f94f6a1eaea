# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as a Markdown file: headings, lists, checklists, emphasis, code
(code blocks fenced with their language), tables (as pipe tables), links
and images (as files beside it) survive; what Markdown cannot hold
(colours, highlights, fonts and sizes, underline) is left out and said."""

import os
import re

from PyQt5 import QtGui

from ..editing import code_blocks, formats
from ..text.tags import tags_in
from . import note_files

EXTENSION = "md"
BOXES = {"\u2610": "[ ]", "\u2611": "[x]"}
MARKDOWN_SPECIAL = re.compile(r"[\\`*_{}\[\]()#+!<>|]")
# The front matter an export writes: the note's tags, which its text holds too.
OWN_FRONT_MATTER = re.compile(r"\A---\ntags: \[([^\]\n]*)\]\n---\n(?:\n)?")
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


def mark_code(document):
    """Code spans get Markdown's backticks and preformatted blocks a fenced
    block, whatever fonts this machine has: Qt's writer only knows text
    whose font it finds to be fixed-pitch, can lose a closing backtick where
    it wraps a long line, and writes each line of a <pre> as a paragraph of
    its own.  Each code span and each run of preformatted lines is replaced
    by a placeholder word; {placeholder: Markdown}."""
    found = {}
    runs, run, spans = [], [], []
    block = document.begin()
    while block.isValid():
        language = code_blocks.language_of(block)
        if language is not None:
            if run and code_blocks.language_of(run[-1]) != language:
                runs.append(run)
                run = []
            run.append(block)
        else:
            if run:
                runs.append(run)
                run = []
            iterator = block.begin()
            while not iterator.atEnd():
                fragment = iterator.fragment()
                iterator += 1
                fmt = fragment.charFormat()
                if not fmt.isImageFormat() and formats.is_code(fmt) and fragment.text().strip():
                    spans.append((fragment.position(), fragment.length(), fragment.text()))
        block = block.next()
    if run:
        runs.append(run)
    pieces = [(lines[0].position(), lines[-1].position() + lines[-1].length() - 1,
               fenced([line.text() for line in lines], code_blocks.language_of(lines[0])), True)
              for lines in runs]
    pieces += [(position, position + length, code_span(text), False)
               for position, length, text in spans]
    cursor = QtGui.QTextCursor(document)
    cursor.beginEditBlock()
    # From the end, so that the positions of the pieces before stay right.
    for number, (start, end, markdown, whole_block) in enumerate(sorted(pieces, reverse=True)):
        placeholder = f"TESSARYCODE{number}X"
        found[placeholder] = markdown
        cursor.setPosition(start)
        cursor.setPosition(end, QtGui.QTextCursor.KeepAnchor)
        cursor.insertText(placeholder, QtGui.QTextCharFormat())
        if whole_block:
            cursor.setBlockFormat(QtGui.QTextBlockFormat())
    cursor.endEditBlock()
    return found


def code_span(text):
    ticks = "`"
    while ticks in text:
        ticks += "`"
    padding = " " if text.startswith("`") or text.endswith("`") else ""
    return f"{ticks}{padding}{text}{padding}{ticks}"


def fenced(lines, language=code_blocks.PLAIN):
    fence = "```"
    while any(line.lstrip().startswith(fence) for line in lines):
        fence += "`"
    named = "" if language == code_blocks.PLAIN else code_blocks.clean_language(language)
    return "\n".join([fence + named, *lines, fence])


def mark_tables(document):
    """Each table (outside tables) becomes a placeholder word for its pipe
    table: Qt's writer leaves the delimiter row without dashes under empty
    cells, splits a row where a cell has two paragraphs and lets a "|" of
    a cell end it.  {placeholder: Markdown}."""
    found = {}
    tables = []
    for frame in document.rootFrame().childFrames():
        if isinstance(frame, QtGui.QTextTable):
            tables.append(frame)
    cursor = QtGui.QTextCursor(document)
    cursor.beginEditBlock()
    for number, table in enumerate(reversed(tables)):
        placeholder = f"TESSARYTABLE{number}X"
        found[placeholder] = pipe_table(table)
        start = table.firstCursorPosition().position() - 1
        table.removeRows(0, table.rows())
        cursor.setPosition(start)
        cursor.insertBlock(QtGui.QTextBlockFormat(), QtGui.QTextCharFormat())
        cursor.insertText(placeholder)
        cursor.insertBlock(QtGui.QTextBlockFormat(), QtGui.QTextCharFormat())
    cursor.endEditBlock()
    return found


def cell_markdown(table, cell):
    """A cell's text as Markdown on one line: its paragraphs joined by
    <br>, each "|" escaped."""
    cursor = QtGui.QTextCursor(table.document())
    cursor.setPosition(cell.firstCursorPosition().position())
    cursor.setPosition(cell.lastCursorPosition().position(), QtGui.QTextCursor.KeepAnchor)
    inner = QtGui.QTextDocument()
    inner.setDefaultFont(table.document().defaultFont())
    QtGui.QTextCursor(inner).insertFragment(cursor.selection())
    text = note_markdown(inner).strip()
    lines = [line.strip() for line in text.split("\n") if line.strip()]
    return "<br>".join(lines).replace("|", "\\|")


def pipe_table(table):
    """A table as a Markdown pipe table, its first row the header."""
    rows = []
    for row in range(table.rows()):
        cells = []
        for column in range(table.columns()):
            cell = table.cellAt(row, column)
            covered = cell.row() != row or cell.column() != column
            cells.append("" if covered else cell_markdown(table, cell))
        rows.append(cells)
    widths = [max(3, *(len(row[c]) for row in rows)) for c in range(table.columns())]

    def line(cells):
        return "| " + " | ".join(text.ljust(width) for text, width in zip(cells, widths)) + " |"

    return "\n".join([line(rows[0]), "| " + " | ".join("-" * w for w in widths) + " |",
                       *(line(row) for row in rows[1:])])


def note_markdown(document):
    blocks = mark_tables(document)
    blocks.update(mark_code(document))
    text = document.toMarkdown(QtGui.QTextDocument.MarkdownDialectGitHub)
    for placeholder, markdown in blocks.items():
        text = text.replace(placeholder, markdown, 1)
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


def front_matter(tags):
    """The page's head naming the note's tags, for the tools that read it."""
    return f"---\ntags: [{', '.join(tags)}]\n---\n\n" if tags else ""


def without_own_front_matter(text):
    """`text` read from a file without the front matter an export wrote,
    where every tag it names is in the text (so nothing is lost); any
    other front matter stays as it is."""
    match = OWN_FRONT_MATTER.match(text)
    if match is None:
        return text
    named = {tag.strip().casefold() for tag in match.group(1).split(",") if tag.strip()}
    rest = text[match.end():]
    return rest if named <= set(tags_in(rest)) else text


def write(path, title, text, warnings):
    folder, name = os.path.split(path)
    document = note_files.note_document(text)
    for feature in sorted(lost_features(document)):
        warnings.add(feature)
    page = note_files.write_images(front_matter(tags_in(text)) + note_markdown(document),
                                   folder, os.path.splitext(name)[0])
    note_files.write_text(path, page, newline="\n")


# Qt's reading of Markdown drops an empty list item ("-", "1.", "- [ ]"):
# the block before it becomes the item and the paragraph after it joins the
# list.  Given a stand-in character to hold, the item is read as it is.
EMPTY_ITEM = re.compile(r"( {0,3}(?:[-*+]|\d{1,9}[.)])(?:[ \t]+\[[ xX]\])?)[ \t]*")
LIST_ITEM = re.compile(r"\s*(?:[-*+]|\d{1,9}[.)])(?:\s|$)")
FENCE = re.compile(r" {0,3}(`{3,}|~{3,})")
HELD = "\ue000"  # private use: in no text a user writes


def hold_empty_items(text):
    """(`text` with HELD in each empty list item outside code, whether any
    was).  Only an item after a blank line, a heading or another item: after
    a paragraph's line a lone "-" underlines a heading.  Text that holds
    HELD itself is left as it is."""
    if HELD in text:
        return text, False
    lines, fence, held = text.split("\n"), None, False
    for number, line in enumerate(lines):
        opening = FENCE.match(line)
        if fence is not None:
            if opening and opening.group(1)[0] == fence[0] and \
                    len(opening.group(1)) >= len(fence) and not line[opening.end():].strip():
                fence = None
            continue
        if opening:
            fence = opening.group(1)
            continue
        before = lines[number - 1] if number else ""
        empty = EMPTY_ITEM.fullmatch(line)
        if empty and (not before.strip() or before.lstrip().startswith("#")
                      or LIST_ITEM.match(before)):
            lines[number] = f"{empty.group(1)} {HELD}"
            held = True
    return "\n".join(lines), held
