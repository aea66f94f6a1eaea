# SPDX-License-Identifier: GPL-3.0-or-later
"""The open note on paper (File > Print, Print Preview), with Qt's own
printing dialogs.  The note is printed from a copy of its document in its
own font, whatever the screen's zoom and display font are."""

from PyQt5 import QtPrintSupport, QtWidgets

from . import note_files


def printable(document, title):
    # Boxes drawn as on the screen, whatever fonts the printer has.
    copy = note_files.note_document(document.toHtml(), markers=True)
    copy.setMetaInformation(copy.DocumentTitle, title)
    return copy


def print_note(document, title, parent=None):
    """Asks for a printer and prints; True when it printed."""
    printer = QtPrintSupport.QPrinter(QtPrintSupport.QPrinter.HighResolution)
    printer.setDocName(title)
    dialog = QtPrintSupport.QPrintDialog(printer, parent)
    dialog.setWindowTitle("Print Note")
    if dialog.exec_() != QtWidgets.QDialog.Accepted:
        return False
    printable(document, title).print_(printer)
    return True


def preview_note(document, title, parent=None):
    """Shows the note as it would be printed, with the way to print it."""
    printer = QtPrintSupport.QPrinter(QtPrintSupport.QPrinter.HighResolution)
    printer.setDocName(title)
    copy = printable(document, title)
    dialog = QtPrintSupport.QPrintPreviewDialog(printer, parent)
    dialog.setWindowTitle("Print Preview")
    dialog.paintRequested.connect(copy.print_)
    dialog.exec_()
    return dialog
