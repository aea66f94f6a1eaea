# SPDX-License-Identifier: GPL-3.0-or-later
"""Main window of Tessary: the notes application.

The launcher imports this module and calls ``TessaryM()`` with no
arguments; the window learns its settings from the launcher's module-level
values in ``__main__``:

``DBName``
    file name of the notes database (absent when none was given);
``UseDarkTheme``
    True for the dark colour scheme.

The application itself is the package ``tessary_app`` beside this file.
"""



def __getattr__(name):
    # The window's modules are read when the window is first asked for:
    # an export or a sync from the command line never needs them.
    if name != "TessaryM":
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    from tessary_app.window.window import NotesWindow

    class TessaryM(NotesWindow):
        """The main window, under the name the launcher looks for."""

    TessaryM.__module__ = __name__
    globals()["TessaryM"] = TessaryM
    return TessaryM


def ExportNotes(request, database=None):
    """Tessary --Export=FORMAT:FOLDER DATABASE, without a window: called by
    the launcher with the option's value and the database's name; returns
    the exit status (0, or 1 after a sentence on standard error)."""
    from tessary_app.exchange.command_line import export_from_command_line

    return export_from_command_line(request, database)


def SyncNotes(folder, database=None, allow_trash=False):
    """Tessary --Sync=FOLDER DATABASE [--AllowTrash], without a window:
    called by the launcher with the option's value, the database's name and
    whether --AllowTrash was given; returns the exit status (0 after the
    run's sentence on standard output, or 1 after a sentence on standard
    error)."""
    from tessary_app.sync.command_line import sync_from_command_line

    return sync_from_command_line(folder, database, allow_trash)
