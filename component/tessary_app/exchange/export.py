# SPDX-License-Identifier: GPL-3.0-or-later
"""Export: notes into a folder, one file a note, in one of the formats.
HTML and Markdown add an index page that keeps the tree (nested lists), and
links between exported notes lead to each other's files, so the folder
reads in a browser or any Markdown tool and imports back as the same
notebook.  Nothing that is in the folder already is ever replaced: names
that are taken get a number.  Each file is written under a temporary name
and renamed when whole, so an export that is stopped leaves no truncated
note under a real name."""

import collections
import os

from ..store import NoteStore, StoreError
from ..store.attachments import attachment_data
from ..store.private_files import FILE_MODE, file_mode, no_wider_than
from . import html_files, markdown_files, note_files, odt_files, pdf_files, text_files
from .attachment_files import attachments_to_files
from .note_links import links_to_files

# A note to export: its title and NoteBody, and for a whole notebook its
# identity (links to it lead to its file) and depth in the tree.
NoteToExport = collections.namedtuple("NoteToExport", "title body doc_key depth",
                                      defaults=(None, 0))

# Format names as the command line and the menus take them.
FORMATS = {
    "html": ("HTML", html_files),
    "markdown": ("Markdown", markdown_files),
    "md": ("Markdown", markdown_files),
    "odt": ("ODT", odt_files),
    "text": ("plain text", text_files),
    "txt": ("plain text", text_files),
    "pdf": ("PDF", pdf_files),
}
MENU_FORMATS = ("html", "markdown", "odt", "text", "pdf")


class ExportError(Exception):
    """An export that cannot be done or finished; the text is a sentence."""


class ExportReport:
    def __init__(self, format_name, folder):
        self.format_name = format_name
        self.folder = folder
        self.written = []  # (title, file name)
        self.skipped = []  # titles of notes that hold no text
        self.lost = set()  # what the format cannot hold, as words

    def summary(self):
        label = FORMATS[self.format_name][0]
        count = len(self.written)
        text = f"Exported {count} note{'s' if count != 1 else ''} as {label} to {self.folder}."
        if self.lost:
            text += f" {label} cannot hold {', '.join(sorted(self.lost))}: they were left out."
        if self.skipped:
            text += f" {len(self.skipped)} note{'s' if len(self.skipped) != 1 else ''} " \
                    "holding no text were left out."
        return text


def format_module(format_name):
    try:
        return FORMATS[format_name.lower()][1]
    except KeyError:
        names = ", ".join(MENU_FORMATS)
        raise ExportError(f"There is no export format \u201c{format_name}\u201d; "
                          f"the formats are {names}.") from None


def export_notes(notes, folder, format_name, database_mode=FILE_MODE, attachment_of=None):
    """Writes `notes` ((title, NoteBody) pairs, in list order) into
    `folder`, made if needed, and their attached files into attachments/
    (attachment_of(sha256): the bytes), each file no wider open than the
    database (`database_mode`: its permission bits).  Returns an
    ExportReport; raises ExportError."""
    with no_wider_than(database_mode):
        return _export_notes(notes, folder, format_name, attachment_of)


def _export_notes(notes, folder, format_name, attachment_of):
    module = format_module(format_name)
    report = ExportReport(format_name.lower(), folder)
    notes = [NoteToExport(*note) for note in notes]
    try:
        os.makedirs(folder, exist_ok=True)
        names = note_files.FileNames(folder)
        index_name = f"index.{module.EXTENSION}"
        indexed = hasattr(module, "write_index")
        if indexed:
            names.taken.add(index_name)
        # Names first, so that a link to a note later in the list has its file.
        chosen = [None if note.body is None or note.body.kind != "text"
                  else names.name_for(note.title, module.EXTENSION) for note in notes]
        file_names = {note.doc_key: name for note, name in zip(notes, chosen)
                      if name is not None and note.doc_key is not None}
        entries = []  # (title, file name or None, depth), for the index
        attached = {}  # sha256 -> its file's name in attachments/
        # The files are made durable together, once, at the end (and those
        # written whole when the export stops).
        with note_files.written_together():
            for note, name in zip(notes, chosen):
                if name is None:
                    report.skipped.append(note.title)
                    entries.append((note.title, None, note.depth))
                    continue
                text = links_to_files(note.body.text, file_names) if file_names \
                    else note.body.text
                text = attachments_to_files(text, folder, attachment_of, attached)
                module.write(os.path.join(folder, name), note.title, text, report.lost)
                report.written.append((note.title, name))
                entries.append((note.title, name, note.depth))
            if indexed:
                module.write_index(folder, entries)
    except OSError as error:
        raise ExportError(f"The export to {folder} stopped after {len(report.written)} notes: "
                          f"{error.strerror or error}.") from None
    except note_files.WriteFailed as error:
        raise ExportError(str(error)) from None
    return report


def export_note(title, text, path, format_name, database_mode=FILE_MODE, attachment_of=None):
    """Writes one note (its stored text) to the file `path` that the reader
    chose (images, if any, into images/ beside it, attached files into
    attachments/), no wider open than the database (see export_notes).
    Returns what the format could not hold (a set of words); raises
    ExportError."""
    module = format_module(format_name)
    lost = set()
    try:
        with no_wider_than(database_mode):
            text = attachments_to_files(text, os.path.dirname(path), attachment_of, {})
            module.write(path, title, text, lost)
    except OSError as error:
        raise ExportError(f"{path} could not be written: {error.strerror or error}.") from None
    except note_files.WriteFailed as error:
        raise ExportError(str(error)) from None
    return lost


def notes_of(store):
    """Every note of an open store (NoteToExport), depth first in the
    tree's order."""
    for row, depth in store.list_notes_in_tree():
        yield NoteToExport(row.title, store.read_body(row.key), row.key.doc_key, depth)


def export_database(path, folder, format_name):
    """Exports every note of the database at `path`.  Raises ExportError
    with a sentence (a database that cannot be read included)."""
    format_module(format_name)
    try:
        store, _rows, _after = NoteStore.open(path, page=1)  # listed below, whole
    except StoreError as error:
        raise ExportError(str(error)) from None
    try:
        return export_notes(notes_of(store), folder, format_name, file_mode(path),
                            lambda sha256: attachment_data(store, sha256))
    except StoreError as error:
        raise ExportError(f"The notes could not be read: {error}") from None
    finally:
        store.close()
