# SPDX-License-Identifier: GPL-3.0-or-later
"""Notes in and out of the window: File > Import... (and files dropped on
the list) as new notes, File > Export... of the open note or every note,
File > Print... and Print Preview....  The work itself is the exchange
package's; this part asks where, saves first, and says what happened."""

import os

from PyQt5 import QtCore, QtWidgets

from . import importing
from ..text.wording import plural
from ..store import StoreError
from ..widgets.theme import own_window


class NoteExchange(QtCore.QObject):
    # Files were imported as new notes (their NoteKeys, the first to open):
    # the window lists them and opens the first.
    imported = QtCore.pyqtSignal(list)

    def __init__(self, session_of, shown_note, teller, actions, drop_target, parent=None):
        """`session_of()`: the open NotesSession or None; `shown_note()`: the
        OpenNote in the editor or None; `actions`: Import, Export, Print and
        Print Preview (File menu); `drop_target`: the list, where files
        dropped are imported."""
        super().__init__(parent)
        self.session_of = session_of
        self.shown_note = shown_note
        self.teller = teller
        self.format_name = "html"  # the format chosen last
        self.folder = None  # where the last export or import was
        import_action, export_action, print_action, preview_action = actions
        import_action.triggered.connect(self.choose_imports)
        export_action.triggered.connect(self.choose_export)
        print_action.triggered.connect(lambda: self.print_note())
        preview_action.triggered.connect(lambda: self.print_note(preview=True))
        drop_target.importable = lambda path: importing.kind_of(path) is not None
        drop_target.files_dropped.connect(self.import_files)

    @property
    def session(self):
        return self.session_of()

    def _start_folder(self):
        if self.folder:
            return self.folder
        session = self.session
        return os.path.dirname(session.path) if session is not None and session.path \
            else os.path.expanduser("~")

    def _dialog(self, title, accept_mode, name_filter=""):
        dialog = own_window(QtWidgets.QFileDialog(self.teller.parent, title,
                                                  self._start_folder(), name_filter))
        dialog.setAcceptMode(accept_mode)
        return dialog

    def _text_note(self):
        """The note in the editor, when one is shown as text."""
        note = self.shown_note()
        return note if note is not None and note.notice is None else None

    # -------------------------------------------------------------- import

    def choose_imports(self):
        if self.session is None or self.session.read_only:
            return
        dialog = self._dialog("Import Notes", QtWidgets.QFileDialog.AcceptOpen,
                              importing.FILE_FILTER)
        dialog.setFileMode(QtWidgets.QFileDialog.ExistingFiles)
        if dialog.exec_():
            self.import_files(dialog.selectedFiles())

    def import_files(self, paths):
        """Makes a new note of each file of `paths`, opens the first, and
        says what could not be taken."""
        session = self.session
        if session is None or not paths:
            return []
        if session.read_only:
            self.teller.report("Nothing was imported: the database is open read-only.")
            return []
        self.folder = os.path.dirname(paths[0])
        session.save_now()
        dialog, progress = self._import_progress(len(paths))
        try:
            made, problems = importing.import_files(session, paths, progress)
        except importing.ImportCancelled:
            self.teller.report("The import was stopped; nothing was imported.")
            return []
        finally:
            dialog.close()
        if made:
            self.imported.emit(made)
            self.teller.report(f"Imported {plural(len(made), 'file')} as new notes.")
        if problems:
            shown = problems[:5] + ([f"\u2026 and {len(problems) - 5} more."]
                                    if len(problems) > 5 else [])
            self.teller.warn("import", " ".join(shown))
        return made

    def _import_progress(self, count):
        """(dialog, progress) for importing.import_files: the dialog shows how
        far an import of several files is, with Cancel, and progress keeps
        the window answering between files (False once cancelled)."""
        dialog = own_window(QtWidgets.QProgressDialog("Importing\u2026", "Cancel", 0, count,
                                                      self.teller.parent))
        dialog.setWindowTitle("Import")
        dialog.setMinimumDuration(400)  # a quick import shows nothing
        dialog.setAutoClose(False)
        dialog.setAutoReset(False)

        def progress(done, total):
            dialog.setMaximum(total)
            dialog.setValue(done)
            dialog.setLabelText(f"Importing file {done + 1:,} of {total:,}\u2026")
            QtWidgets.QApplication.processEvents()
            return not dialog.wasCanceled()

        return dialog, progress

    # -------------------------------------------------------------- export

    def choose_export(self):
        from .export_dialog import ExportDialog, file_filter, file_name

        session = self.session
        if session is None:
            return
        try:
            count = session.store.count()
        except StoreError as error:
            self.teller.failed("The notes could not be counted for the export", error)
            return
        note = self._text_note()
        dialog = ExportDialog(note.title if note is not None else None, count,
                              self.format_name, self.teller.parent)
        if not dialog.exec_():
            return
        scope, self.format_name = dialog.choice()
        if scope == "note":
            chooser = self._dialog("Export Note", QtWidgets.QFileDialog.AcceptSave,
                                   file_filter(self.format_name))
            name = file_name(note.title, self.format_name)
            chooser.setDefaultSuffix(name.rsplit(".", 1)[1])
            chooser.selectFile(name)
        else:
            chooser = self._dialog("Export All Notes into a Folder",
                                   QtWidgets.QFileDialog.AcceptOpen)
            chooser.setFileMode(QtWidgets.QFileDialog.Directory)
            chooser.setOption(QtWidgets.QFileDialog.ShowDirsOnly)
        if chooser.exec_():
            self.export(scope, self.format_name, chooser.selectedFiles()[0])

    def export(self, scope, format_name, destination):
        """Writes the open note to the file `destination`, or every note
        into the folder `destination` ("note" or "all" `scope`); True when
        it was done.  What went wrong is said in a message box."""
        # The writers (and Qt's printing module) are loaded when first used,
        # not at every start.
        from .command_line import check_folder
        from .export import ExportError, export_note, export_notes, notes_of
        from ..store.attachments import attachment_data
        from ..store.private_files import file_mode

        def attachment_of(sha256):
            return attachment_data(self.session.store, sha256)

        self.session.save_now()
        self.folder = destination if scope == "all" else os.path.dirname(destination)
        QtWidgets.QApplication.setOverrideCursor(QtCore.Qt.WaitCursor)
        try:
            if scope == "note":
                note = self._text_note()
                lost = export_note(note.title, note.document.toHtml(), destination, format_name,
                                   file_mode(self.session.store.path), attachment_of)
                said = f"Exported \u201c{note.title}\u201d to {destination}."
                if lost:
                    said += f" The format cannot hold {', '.join(sorted(lost))}: left out."
            else:
                check_folder(destination)
                said = export_notes(notes_of(self.session.store), destination, format_name,
                                    file_mode(self.session.store.path),
                                    attachment_of).summary()
                waiting = len(self.session.queue.waiting)
                if waiting:
                    said += (f" {plural(waiting, 'note')} with changes that could not be saved"
                             " yet went out as last stored.")
        except (ExportError, StoreError) as error:
            QtWidgets.QApplication.restoreOverrideCursor()
            text = str(error) if isinstance(error, ExportError) else \
                f"The notes could not be read for the export: {error}."
            self.teller.alert(text)
            return False
        QtWidgets.QApplication.restoreOverrideCursor()
        self.teller.report(said)
        return True

    # --------------------------------------------------------------- print

    def print_note(self, preview=False):
        """File > Print... (and Print Preview... with `preview`)."""
        from . import printing

        note = self._text_note()
        if note is not None:
            (printing.preview_note if preview else printing.print_note)(
                note.document, note.title, self.teller.parent)
