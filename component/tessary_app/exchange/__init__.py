# SPDX-License-Identifier: GPL-3.0-or-later
"""Notes leaving Tessary and coming in: export as HTML, Markdown, ODT,
plain text or PDF (one file a note, in a folder), printing, and import of
Markdown, HTML and text files as new notes.

export
    the notes of a database or the open one, into a folder, in a format;
note_files
    file names from titles, and the images of a note as files;
html_files, markdown_files, odt_files, text_files, pdf_files
    one format each: how one note is written;
importing
    files read as new notes;
printing
    the open note on paper, with a preview;
command_line
    Tessary --Export=FORMAT:FOLDER DATABASE, without a window.
"""
