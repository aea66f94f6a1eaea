# SPDX-License-Identifier: GPL-3.0-or-later
"""Tessary --Export=FORMAT:FOLDER DATABASE: every note of the database
written into FOLDER, without a window.  One sentence says what was done
(standard output) or why nothing or not everything was (standard error);
the status is 0 or 1.

The folder must be new or empty, so that an export never mixes with, nor
replaces, files that are there."""

import os
import sys

from .export import MENU_FORMATS, ExportError, export_database, format_module

USAGE = "Use: Tessary --Export=FORMAT:FOLDER DATABASE, with FORMAT one of " + \
    ", ".join(MENU_FORMATS) + "."


def parse_request(request):
    """(format, folder) of an --Export value; raises ExportError."""
    if isinstance(request, bytes):
        request = os.fsdecode(request)
    format_name, colon, folder = str(request).partition(":")
    if not colon or not format_name or not folder:
        raise ExportError(f"The export needs a format and a folder. {USAGE}")
    format_module(format_name)
    return format_name.lower(), folder


def check_folder(folder):
    if os.path.islink(folder) and not os.path.exists(folder):
        raise ExportError(f"{folder} is a link to {os.readlink(folder)}, which does not exist;"
                          " export into a folder that exists or that Tessary may make.")
    if os.path.exists(folder):
        if not os.path.isdir(folder):
            raise ExportError(f"{folder} is not a folder.")
        if os.listdir(folder):
            raise ExportError(f"The folder {folder} is not empty; export into a new or empty "
                              "folder, so that no file in it is replaced.")


def export_from_command_line(request, database, out=None, err=None):
    """Runs the export; returns the exit status."""
    out = out or sys.stdout
    err = err or sys.stderr
    try:
        format_name, folder = parse_request(request)
        if not database:
            raise ExportError(f"Name the database to export. {USAGE}")
        database = os.fsdecode(database)
        if not os.path.isfile(database):
            raise ExportError(f"There is no notes database {database}.")
        check_folder(folder)
        report = export_database(database, folder, format_name)
    except ExportError as error:
        print(f"Tessary: {error}", file=err, flush=True)
        return 1
    except KeyboardInterrupt:
        print("Tessary: the export was stopped; the folder holds the notes written so far.",
              file=err, flush=True)
        return 1
    print(report.summary(), file=out, flush=True)
    return 0
