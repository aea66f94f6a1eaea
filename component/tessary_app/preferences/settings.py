# SPDX-License-Identifier: GPL-3.0-or-later
"""What Tessary remembers between runs, in the user's settings
($XDG_CONFIG_HOME/Tessary/Tessary.ini): the databases opened last, the
note that was open in each, and its tree and tabs: the folders open, the
order chosen for each folder, the notes open in tabs."""

import contextlib
import os
import zlib

from PyQt5 import QtCore

from ..store import NoteKey
from ..store.private_files import private_file, private_folder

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
        # The file names the databases opened and their notes: private, made
        # so before the toolkit writes it (which then keeps its rights).
        path = self.store.fileName()
        with contextlib.suppress(OSError):
            private_folder(os.path.dirname(path), os.path.dirname(path))
            private_file(path)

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

    # ------------------------------------------------ the tree and the tabs
    #
    # Notes are kept by key ("rowid:hex of doc_key", as last_note); folders
    # by the hex of their doc_key, which a VACUUM never changes.

    def _value(self, kind, database_path, default):
        value = self.store.value(f"{kind}/{database_tag(database_path)}", default)
        return value if value is not None else default

    def _list(self, kind, database_path):
        value = self._value(kind, database_path, [])
        return [value] if isinstance(value, str) else [v for v in value if isinstance(v, str)]

    def open_folders(self, database_path):
        """The doc_keys of the folders that were open."""
        found = []
        for text in self._list("openFolders", database_path):
            try:
                found.append(bytes.fromhex(text))
            except ValueError:
                continue
        return found

    def set_open_folders(self, database_path, doc_keys):
        self.store.setValue(f"openFolders/{database_tag(database_path)}",
                            sorted(doc_key.hex() for doc_key in doc_keys))

    def folder_sorts(self, database_path):
        """{doc_key: sort} of the folders not in the user's own order."""
        sorts = {}
        for text in self._list("folderSorts", database_path):
            doc_key, _, sort = text.partition("=")
            try:
                sorts[bytes.fromhex(doc_key)] = sort
            except ValueError:
                continue
        return sorts

    def set_folder_sorts(self, database_path, sorts):
        self.store.setValue(f"folderSorts/{database_tag(database_path)}",
                            [f"{doc_key.hex()}={sort}" for doc_key, sort in sorts.items()
                             if sort != "user"])

    def open_tabs(self, database_path):
        """([NoteKey], the index of the tab shown) of the tabs left open."""
        keys = []
        for text in self._list("openTabs", database_path):
            try:
                rowid, doc_key = text.split(":", 1)
                keys.append(NoteKey(int(rowid), bytes.fromhex(doc_key)))
            except ValueError:
                continue
        try:
            current = int(self._value("currentTab", database_path, 0))
        except (TypeError, ValueError):
            current = 0
        return keys, current

    def set_open_tabs(self, database_path, keys, current):
        tag = database_tag(database_path)
        self.store.setValue(f"openTabs/{tag}", [f"{key.rowid}:{key.doc_key.hex()}"
                                               for key in keys])
        self.store.setValue(f"currentTab/{tag}", current)


# ------------------------------------------------------------ preferences
# What the reader chose in the settings window.  Command-line options win
# for the run they are given to (see theme_for_run).

THEMES = (("system", "As the desktop"), ("light", "Light"),
          ("dark", "Dark, notes on a white page"), ("dark-page", "Dark, notes on a dark page"))
THEME_NAMES = tuple(name for name, _ in THEMES)


def theme_for_run(chosen, dark_option):
    """The theme of this run: the chosen one, unless --UseDarkTheme asks
    for a dark one (a dark page that was chosen stays)."""
    if dark_option is True and chosen not in ("dark", "dark-page"):
        return "dark"
    return chosen if chosen in THEME_NAMES else "system"


class Preferences:
    """The settings window's values, each read with its default and
    written back as it is set."""

    DEFAULTS = {
        "theme": "system",
        "editorFont": "",  # family shown for notes; "": each note's own
        "editorFontSize": 0.0,  # points; 0: each note's own
        "spellCheck": True,
        "spellLanguage": "",  # "": the system's
        "autosave": True,
        "zoom": 100,
    }

    def __init__(self, settings):
        self.store = settings.store

    def get(self, name):
        default = self.DEFAULTS[name]
        value = self.store.value(f"preferences/{name}", default)
        try:
            if isinstance(default, bool):
                return value if isinstance(value, bool) else str(value).lower() == "true"
            return type(default)(value)
        except (TypeError, ValueError):
            return default

    def set(self, name, value):
        self.store.setValue(f"preferences/{name}", type(self.DEFAULTS[name])(value))

    def values(self):
        return {name: self.get(name) for name in self.DEFAULTS}

    # Spell check turned off for single notes, by database.

    def _spelling_off_name(self, database_path):
        return f"spellingOff/{database_tag(database_path)}"

    def spelling_off_notes(self, database_path):
        value = self.store.value(self._spelling_off_name(database_path), [])
        if isinstance(value, str):
            value = [value]
        return set(value or [])

    def note_spell_check(self, database_path, key):
        return f"{key.rowid}:{key.doc_key.hex()}" not in self.spelling_off_notes(database_path)

    def set_note_spell_check(self, database_path, key, on):
        notes = self.spelling_off_notes(database_path)
        notes.discard(f"{key.rowid}:{key.doc_key.hex()}")
        if not on:
            notes.add(f"{key.rowid}:{key.doc_key.hex()}")
        self.store.setValue(self._spelling_off_name(database_path), sorted(notes))
