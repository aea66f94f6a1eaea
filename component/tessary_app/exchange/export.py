# SPDX-License-Identifier: GPL-3.0-or-later
"""Export: notes into a folder, one file a note, in one of the formats;
HTML adds an index page.  Nothing that is in the folder already is ever
replaced: names that are taken get a number."""

import os

from ..store import NoteStore, StoreError
from . import html_files, markdown_files, note_files, odt_files, pdf_files, text_files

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


def export_notes(notes, folder, format_name):
    """Writes `notes` ((title, NoteBody) pairs, in list order) into
    `folder`, made if needed.  Returns an ExportReport; raises ExportError."""
    module = format_module(format_name)
    report = ExportReport(format_name.lower(), folder)
    try:
        os.makedirs(folder, exist_ok=True)
        names = note_files.FileNames(folder)
        if module is html_files:
            names.taken.add("index.html")
        for title, body in notes:
            if body is None or body.kind != "text":
                report.skipped.append(title)
                continue
            name = names.name_for(title, module.EXTENSION)
            module.write(os.path.join(folder, name), title, body.text, report.lost)
            report.written.append((title, name))
        if module is html_files:
            html_files.write_index(folder, report.written)
    except OSError as error:
        raise ExportError(f"The export to {folder} stopped after {len(report.written)} notes: "
                          f"{error.strerror or error}.") from None
    except note_files.WriteFailed as error:
        raise ExportError(str(error)) from None
    return report


def export_note(title, text, path, format_name):
    """Writes one note (its stored text) to the file `path` that the reader
    chose (images, if any, into images/ beside it).  Returns what the
    format could not hold (a set of words); raises ExportError."""
    module = format_module(format_name)
    lost = set()
    try:
        module.write(path, title, text, lost)
    except OSError as error:
        raise ExportError(f"{path} could not be written: {error.strerror or error}.") from None
    except note_files.WriteFailed as error:
        raise ExportError(str(error)) from None
    return lost


def notes_of(store):
    """(title, NoteBody) of every note of an open store, in list order."""
    for row in store.list_notes():
        yield row.title, store.read_body(row.key)


def export_database(path, folder, format_name):
    """Exports every note of the database at `path`.  Raises ExportError
    with a sentence (a database that cannot be read included)."""
    format_module(format_name)
    try:
        store, _rows, _after = NoteStore.open(path, page=1)  # listed below, whole
    except StoreError as error:
        raise ExportError(str(error)) from None
    try:
        return export_notes(notes_of(store), folder, format_name)
    except StoreError as error:
        raise ExportError(f"The notes could not be read: {error}") from None
    finally:
        store.close()
