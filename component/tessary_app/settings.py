# SPDX-License-Identifier: GPL-3.0-or-later
"""What Tessary remembers between runs, in the user's settings
($XDG_CONFIG_HOME/Tessary/Tessary.ini): the databases opened last and the
note that was open in each."""

import os
import zlib

from PyQt5 import QtCore

from .store import NoteKey

RECENT_LIMIT = 8


def database_tag(path):
    """A short name for a database in the settings.  Two databases that get
    the same one only share the note opened first."""
    return f"{zlib.crc32(os.fsencode(os.path.realpath(path))):08x}"


def settings_text(path):
    """`path` as text the settings can hold, or None (a name that is not
    valid UTF-8 cannot be stored faithfully)."""
    try:
        text = os.fsdecode(path)
        text.encode("utf-8")
    except (TypeError, UnicodeEncodeError):
        return None
    return text


class Settings:
    def __init__(self):
        self.store = QtCore.QSettings(
            QtCore.QSettings.IniFormat, QtCore.QSettings.UserScope, "Tessary", "Tessary")

    def recent_files(self):
        value = self.store.value("recentFiles", [])
        if isinstance(value, str):
            value = [value]
        return [path for path in (value or []) if isinstance(path, str)]

    def add_recent(self, path):
        text = settings_text(os.path.abspath(path))
        if text is None:
            return
        paths = [text] + [p for p in self.recent_files() if p != text]
        self.store.setValue("recentFiles", paths[:RECENT_LIMIT])

    def last_note(self, database_path):
        value = self.store.value(f"lastNote/{database_tag(database_path)}", "")
        try:
            rowid, doc_key = str(value).split(":", 1)
            return NoteKey(int(rowid), bytes.fromhex(doc_key))
        except ValueError:
            return None

    def set_last_note(self, database_path, key):
        name = f"lastNote/{database_tag(database_path)}"
        if key is None:
            self.store.remove(name)
        else:
            self.store.setValue(name, f"{key.rowid}:{key.doc_key.hex()}")

    def sync(self):
        self.store.sync()
