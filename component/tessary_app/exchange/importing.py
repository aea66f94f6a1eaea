# SPDX-License-Identifier: GPL-3.0-or-later
"""Import: Markdown, HTML and text files become new notes, at the end of
the list; an import never changes a note that exists.

HTML is taken as it is; its local images (regular image files, within the
limits of editing.resources) come into the note as `data:` images, so an
HTML export reads back as the notes it was made from.  Markdown is read by
Qt, its task items becoming checklist items and its fenced code code
blocks in the fence's language.  Text stays plain text.
"""

import html.parser
import os
import re

from PyQt5 import QtCore, QtGui

from ..editing import code_blocks, formats, images, resources
from ..editing.document import NoteDocument
from ..store import StoreError
from ..store.links import note_href
from ..store.attachments import put_attachment
from . import html_files, markdown_files, note_links
from .attachment_files import attachments_from_files

IMPORT_LIMIT = 20 * 1024 * 1024
KINDS = {".md": "markdown", ".markdown": "markdown", ".mdown": "markdown",
         ".html": "html", ".htm": "html", ".xhtml": "html", ".txt": "text", ".text": "text"}
FILE_FILTER = "Notes (*.md *.markdown *.html *.htm *.txt);;All files (*)"


# An item of an exported index.md: "  - [Title](<file.md>)".
MARKDOWN_ITEM = re.compile(r"^( *)- \[.*\]\(<?([^>)]+)>?\)\s*$", re.MULTILINE)


# Shapes no real document reaches, which would hold the window for minutes
# while Qt reads them (its reading of nesting and of table rows grows faster
# than their number).
NESTING_LIMIT = 1000
ROW_LIMIT = 20000
TAG = re.compile(r"<(/?)([a-zA-Z][a-zA-Z0-9]*)\b[^>]*?(/?)>")
# Elements that hold nothing, or that end themselves where the next begins.
NOT_NESTING = {"br", "img", "hr", "meta", "link", "input", "col", "area", "base", "wbr",
               "source", "p", "li", "td", "th", "tr", "option", "dt", "dd"}
MARKDOWN_ROW = re.compile(r"^[ \t]*\|", re.MULTILINE)
MARKDOWN_QUOTES = re.compile(r"^[ \t]*((?:>[ \t]*)+)", re.MULTILINE)


class ImportRefused(Exception):
    """A file that cannot be imported; the text is a sentence."""


def kind_of(path):
    return KINDS.get(os.path.splitext(path)[1].lower())


def _read(path):
    if not os.path.isfile(path):
        raise ImportRefused(f"{path} is not a file.")
    with open(path, "rb") as handle:
        data = handle.read(IMPORT_LIMIT + 1)
    if len(data) > IMPORT_LIMIT:
        raise ImportRefused(f"{path} is larger than {IMPORT_LIMIT // (1024 * 1024)} MB.")
    return data


def decoded(data, html=False):
    if html:
        codec = QtCore.QTextCodec.codecForHtml(QtCore.QByteArray(data),
                                               QtCore.QTextCodec.codecForName(b"UTF-8"))
        return codec.toUnicode(data)
    try:
        return data.decode("utf-8-sig")
    except UnicodeDecodeError:
        return data.decode("latin-1")


def images_inline(document, base, errors):
    """Every local image of `document` (relative to the address `base`) as
    a data: image."""
    runs = []
    block = document.begin()
    while block.isValid():
        iterator = block.begin()
        while not iterator.atEnd():
            fragment = iterator.fragment()
            iterator += 1
            if fragment.charFormat().isImageFormat():
                runs.append((fragment.position(), fragment.length(),
                             fragment.charFormat().toImageFormat()))
        block = block.next()
    for position, length, fmt in runs:
        url = QtCore.QUrl(fmt.name())
        if url.scheme().lower() == "data" or resources.is_remote(url):
            continue
        path = resources.local_path(url, base)
        if path is None:
            continue
        try:
            address, image = images.from_file(path, full_size=True)
        except images.ImageRefused as refused:
            errors.append(str(refused))
            continue
        fmt.setName(address)
        document.addResource(QtGui.QTextDocument.ImageResource, QtCore.QUrl(address), image)
        piece = QtGui.QTextCursor(document)
        piece.setPosition(position)
        piece.setPosition(position + length, QtGui.QTextCursor.KeepAnchor)
        piece.setCharFormat(fmt)


def boxes_from_markers(document):
    """Task items that Qt read from Markdown become checklist items."""
    block = document.begin()
    marker_type = QtGui.QTextBlockFormat.MarkerType
    while block.isValid():
        marker = block.blockFormat().marker()
        if marker != marker_type.NoMarker and block.textList() is not None:
            cursor = QtGui.QTextCursor(block)
            fmt = block.blockFormat()
            fmt.setMarker(marker_type.NoMarker)
            cursor.setBlockFormat(fmt)
            cursor.insertText(("\u2611 " if marker == marker_type.Checked else "\u2610 "))
        block = block.next()


def let_go_held(document):
    """The stand-ins that held the empty list items go (markdown_files.hold_empty_items)."""
    found = document.find(markdown_files.HELD)
    while not found.isNull():
        found.removeSelectedText()
        found = document.find(markdown_files.HELD, found)


def refuse_hostile_shapes(path, text, kind):
    """ImportRefused for a file nested deeper or with more table rows than
    any real document has."""
    depth = deepest = rows = 0
    if kind == "html":
        for closing, name, empty in TAG.findall(text):
            name = name.lower()
            if name == "tr" and not closing:
                rows += 1
            if name in NOT_NESTING or empty:
                continue
            depth = max(depth - 1, 0) if closing else depth + 1
            deepest = max(deepest, depth)
    else:
        rows = len(MARKDOWN_ROW.findall(text))
        deepest = max((quotes.count(">") for quotes in MARKDOWN_QUOTES.findall(text)), default=0)
    if deepest > NESTING_LIMIT:
        raise ImportRefused(f"{path} is nested more than {NESTING_LIMIT:,} levels deep, more than "
                            "any real document; it was not imported.")
    if rows > ROW_LIMIT:
        raise ImportRefused(f"{path} has a table of more than {ROW_LIMIT:,} rows; it was not "
                            "imported.")


def oversized_images_out(document, path, errors):
    """data: images larger than a note may hold are left out, and said."""
    runs = [(low, high, fmt.toImageFormat()) for low, high, fmt in
            formats.fragments_in(document, 0, document.characterCount()) if fmt.isImageFormat()]
    for low, high, fmt in reversed(runs):
        name = fmt.name()
        if not name[:5].lower() == "data:":
            continue
        size = len(name) * 3 // 4  # base64: four characters for three bytes
        if size > images.STORE_LIMIT:
            piece = QtGui.QTextCursor(document)
            piece.setPosition(low)
            piece.setPosition(high, QtGui.QTextCursor.KeepAnchor)
            piece.removeSelectedText()
            errors.append(f"An image of {path} is {images.megabytes(size)}, more than the "
                          f"{images.megabytes(images.STORE_LIMIT)} an image in a note may take;"
                          " it was left out.")


def note_from_file(path):
    """(title, body, errors) of the note that the file at `path` makes."""
    kind = kind_of(path)
    if kind is None:
        raise ImportRefused(f"{path} is not a Markdown, HTML or text file.")
    data = _read_checked(path)
    title = os.path.splitext(os.path.basename(path))[0] or "untitled"
    if kind == "text":
        return title, decoded(data), []
    errors = []
    document = NoteDocument()
    document.set_note_font(QtGui.QGuiApplication.font())
    # Images load from the file's folder while the file is read.
    base = QtCore.QUrl.fromLocalFile(os.path.abspath(path))
    document.setMetaInformation(QtGui.QTextDocument.DocumentUrl, base.toString())
    if kind == "html":
        html = code_blocks.language_on_pre(html_files.code_lines_apart(decoded(data, html=True)))
        refuse_hostile_shapes(path, html, kind)
        document.load(html, QtGui.QGuiApplication.font(), rich=True)
        title = document.metaInformation(QtGui.QTextDocument.DocumentTitle).strip() or title
    else:
        text = markdown_files.without_own_front_matter(decoded(data))
        refuse_hostile_shapes(path, text, kind)
        text, held = markdown_files.hold_empty_items(text)
        document.setMarkdown(text, QtGui.QTextDocument.MarkdownDialectGitHub)
        boxes_from_markers(document)
        if held:
            let_go_held(document)
        code_blocks.code_from_markdown(document)
    document.setMetaInformation(QtGui.QTextDocument.DocumentTitle, "")
    document.setMetaInformation(QtGui.QTextDocument.DocumentUrl, "")
    oversized_images_out(document, path, errors)
    images_inline(document, base, errors)
    return title, document.toHtml(), errors


def _read_checked(path):
    try:
        return _read(path)
    except OSError as error:
        raise ImportRefused(f"{path} cannot be read ({error.strerror}).") from None


def index_tree(path):
    """For an index page that Tessary wrote (index.html or index.md of an
    export): [(real path of a note's file, depth)] in the tree's order;
    None for any other file."""
    try:
        text = decoded(_read(path), html=kind_of(path) == "html")
    except (OSError, ImportRefused):
        return None
    folder = os.path.dirname(os.path.abspath(path))
    if kind_of(path) == "html":
        if html_files.INDEX_MARK not in text:
            return None
        reader = IndexReader()
        reader.feed(text)
        found = reader.found
    elif kind_of(path) == "markdown":
        if markdown_files.INDEX_MARK not in text:
            return None
        found = [(len(indent) // 2, href) for indent, href in MARKDOWN_ITEM.findall(text)]
    else:
        return None
    tree = []
    for depth, href in found:
        target = note_links.local_target(href, folder)
        if target is not None:
            tree.append((target, depth))
    return tree


class IndexReader(html.parser.HTMLParser):
    """The links of nested lists, with their depth: [(depth, href)]."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.depth = -1
        self.found = []

    def handle_starttag(self, tag, attrs):
        if tag == "ul":
            self.depth += 1
        elif tag == "a" and self.depth >= 0:
            href = dict(attrs).get("href")
            if href:
                self.found.append((self.depth, href))

    def handle_endtag(self, tag):
        if tag == "ul":
            self.depth -= 1


def planned_notes(paths):
    """The files to make notes of, in order, each with the index of its
    parent among them (or None), and the index pages that gave the tree."""
    real = {}
    for path in paths:
        real.setdefault(os.path.realpath(path), path)
    trees = []
    for path in list(real.values()):
        if os.path.basename(path).lower().startswith("index."):
            tree = index_tree(path)
            if tree is not None:
                trees.append(tree)
                del real[os.path.realpath(path)]
    order, parents = [], {}
    for tree in trees:
        stack = []  # (depth, real path) of the folders around the next entry
        for target, depth in tree:
            while stack and stack[-1][0] >= depth:
                stack.pop()
            if target in real and target not in parents:
                parents[target] = next((holder for _, holder in reversed(stack)
                                        if holder in parents), None)
                order.append(target)
            stack.append((depth, target))
    order += [target for target in real if target not in parents]
    position = {target: number for number, target in enumerate(order)}
    return [(real[target], target,
             position.get(parents.get(target)) if parents.get(target) in position else None)
            for target in order]


class ImportCancelled(Exception):
    """The user stopped the import; nothing was made."""


def import_files(store, paths, progress=None):
    """Makes a new note of each file, in one step: an import lands whole or
    not at all, so one stopped and started again makes nothing twice.  An
    index page of an export gives the notes their places in the tree, and
    links between the files become links between the new notes.  Before
    each file, progress(files read, files in all) may return False to stop
    (ImportCancelled).  Returns (keys made, sentences about the files or
    images that could not be taken)."""
    problems, notes, files = [], [], []
    planned = planned_notes(paths)
    kept = {}  # position among planned -> position among notes
    for number, (path, target, parent) in enumerate(planned):
        if progress is not None and progress(number, len(planned)) is False:
            raise ImportCancelled()
        try:
            title, body, errors = note_from_file(path)
        except ImportRefused as error:
            problems.append(str(error))
            continue
        problems.extend(errors)
        rich = kind_of(path) != "text"
        if rich:
            try:
                body = attachments_from_files(body, os.path.dirname(target),
                                              lambda data: put_attachment(store, data))
            except (OSError, StoreError) as error:
                problems.append(f"{path} was not imported: its attached files could not be"
                                f" read ({getattr(error, 'strerror', None) or error}).")
                continue
        kept[number] = len(notes)
        files.append((target, os.path.dirname(target), body, rich))
        notes.append([title, None, kept.get(parent)])
    if not notes:
        return [], problems
    dropped = [0]

    def body_for(number):
        def body(keys):
            target, folder, text, rich = files[number]
            if not rich:
                return text
            hrefs = {file[0]: note_href(key.doc_key) for file, key in zip(files, keys)
                     if key.doc_key}
            text, count = note_links.links_to_notes(text, folder, hrefs)
            dropped[0] += count
            return text
        return body

    for number, note in enumerate(notes):
        note[1] = body_for(number)
    try:
        made = store.create_notes([tuple(note) for note in notes])
    except StoreError as error:
        problems.append(f"Nothing was imported: {error}")
        return [], problems
    if dropped[0]:
        problems.append(f"{dropped[0]} link{'s' if dropped[0] != 1 else ''} to notes of another "
                        "database became plain text.")
    return made, problems
