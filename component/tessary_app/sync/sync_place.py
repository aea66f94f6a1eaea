# SPDX-License-Identifier: GPL-3.0-or-later
"""Whether a database file sits inside a folder that a synchronising
program keeps in step between machines.

Such a program copies the whole file whenever it changes: two machines
that change the database at about the same time leave a conflict copy,
and a copy taken while a save is being written can be damaged.  The sync
of the notes is made for that folder instead: the database stays outside
it, and only records travel through it."""

import os

# Files a synchronising program leaves in the top of its folder, and what
# they tell.
MARKS = ((".stfolder", "Syncthing"), (".nextcloudsync.log", "Nextcloud"),
         (".owncloudsync.log", "ownCloud"))
CONFLICT_MARK = ".sync-conflict"
MAX_LEVELS = 64  # a bound on the walk up, whatever the path


def synced_folder_of(database_path):
    """(folder, program) when the database is inside a folder that
    Syncthing, Nextcloud or ownCloud keeps in step, or None."""
    folder = os.path.dirname(os.path.abspath(database_path))
    for _ in range(MAX_LEVELS):
        for mark, program in MARKS:
            if os.path.lexists(os.path.join(folder, mark)):
                return folder, program
        try:
            entries = os.listdir(folder)
        except OSError:
            entries = []
        if any(CONFLICT_MARK in entry for entry in entries):
            return folder, "a synchronising program (it left a .sync-conflict copy there)"
        parent = os.path.dirname(folder)
        if parent == folder:
            return None
        folder = parent
    return None


def warning_text(database_path):
    """The warning for a database inside a synced folder, or ""."""
    found = synced_folder_of(database_path)
    if found is None:
        return ""
    folder, program = found
    return (f"This database is inside {folder}, which {program} keeps in step with other"
            " machines: two machines saving at about the same time leave conflict copies,"
            " and a copy taken during a save can be damaged. Move the database out of that"
            " folder and choose the folder in File \u25b8 Sync\u2026 instead: then only the"
            " changes travel through it, and they merge.")
