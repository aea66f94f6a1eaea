# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as an HTML file: the stored HTML itself, with its title and its
character set in the head and its images as files beside it, so that
browsers show it and an import reads back the same note."""

import html
import os
import re

from . import note_files

HEAD = re.compile(r"<head\b[^>]*>", re.IGNORECASE)
EXTENSION = "html"


def note_html(title, text):
    """The HTML of a note, with `title` and the character set in its head."""
    if not note_files.is_rich(text):
        text = note_files.note_document(text).toHtml()
    head = f'<meta charset="utf-8" /><title>{html.escape(title)}</title>'
    match = HEAD.search(text)
    if match:
        return text[:match.end()] + head + text[match.end():]
    return f"<html><head>{head}</head><body>{text}</body></html>"


def write(path, title, text, warnings):
    folder, name = os.path.split(path)
    stem = os.path.splitext(name)[0]
    page = note_files.write_images(note_html(title, text), folder, stem)
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write(page)


def write_index(folder, entries):
    """index.html: a list of every note exported, linking to its file."""
    items = "\n".join(
        f'<li><a href="{html.escape(name, quote=True)}">{html.escape(title)}</a></li>'
        for title, name in entries)
    page = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8" /><title>Notes</title></head>\n'
            f"<body><h1>Notes</h1>\n<ul>\n{items}\n</ul></body></html>\n")
    with open(os.path.join(folder, "index.html"), "w", encoding="utf-8") as out:
        out.write(page)
