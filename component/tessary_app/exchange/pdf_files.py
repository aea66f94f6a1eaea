# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as a PDF file, laid out on A4 pages as it would be printed."""

from PyQt5 import QtGui, QtPrintSupport

from . import note_files

EXTENSION = "pdf"


def pdf_printer(path, title):
    printer = QtPrintSupport.QPrinter(QtPrintSupport.QPrinter.HighResolution)
    printer.setOutputFormat(QtPrintSupport.QPrinter.PdfFormat)
    printer.setOutputFileName(path)
    printer.setDocName(title)
    printer.setCreator("Tessary")
    printer.setPageSize(QtGui.QPageSize(QtGui.QPageSize.A4))
    return printer


def write(path, title, text, warnings):
    # Qt's printer only logs a file it cannot make: opened here first, a
    # folder that is not there or not writable is said (OSError).
    with note_files.replacing(path) as temporary:
        document = note_files.note_document(text, markers=True)
        document.print_(pdf_printer(temporary, title))
