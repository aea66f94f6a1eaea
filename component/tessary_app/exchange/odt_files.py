# SPDX-License-Identifier: GPL-3.0-or-later
"""A note as an OpenDocument text (ODT), written by Qt with its formats and
images, for word processors."""

from PyQt5 import QtGui

from . import note_files

EXTENSION = "odt"


def write(path, title, text, warnings):
    document = note_files.note_document(text)
    document.setMetaInformation(QtGui.QTextDocument.DocumentTitle, title)
    with note_files.replacing(path) as temporary:
        writer = QtGui.QTextDocumentWriter(temporary, b"odf")
        if not writer.write(document):
            raise note_files.WriteFailed(
                f"{path} could not be written ({writer.device().errorString()}).")
