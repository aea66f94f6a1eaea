# SPDX-License-Identifier: GPL-3.0-or-later
"""Tessary --Sync=FOLDER DATABASE [--AllowTrash]: one sync run without a
window.  The run in one sentence on standard output (status 0), notes held
back said there too (status 0), a failure in one sentence on standard
error (status 1).

FOLDER is a path, or an http:// or https:// address of a WebDAV folder.
The passphrase of an encrypted folder comes from TESSARY_SYNC_PASSPHRASE,
or else from the desktop's keyring where one is usable; it is never
written anywhere in the clear."""

import os
import sys

from ..store import StoreError
from .engine import SyncError, sync_once
from .folder import LocalFolder
from .joining import join, joined_folder, without_password  # noqa: F401  (the window's too)

PASSPHRASE_VARIABLE = "TESSARY_SYNC_PASSPHRASE"
KEYRING_SERVICE = "Tessary sync"
USAGE = "Use: Tessary --Sync=FOLDER DATABASE, with FOLDER a folder or a WebDAV address."


def is_webdav(folder_text):
    return folder_text.lower().startswith(("http://", "https://"))


def open_folder(folder_text):
    """The SyncFolder that `folder_text` names; raises SyncError."""
    if is_webdav(folder_text):
        try:
            from .webdav import WebDavFolder
        except ImportError:
            raise SyncError("WebDAV is not available in this build.") from None
        try:
            return WebDavFolder(folder_text)
        except (ValueError, OSError) as error:
            raise SyncError(f"{without_password(folder_text)} cannot be used as a sync folder:"
                            f" {error}") from None
    if not os.path.isdir(folder_text):
        raise SyncError(f"There is no folder {folder_text}.")
    return LocalFolder(folder_text)


def passphrase_for(folder_text):
    """The folder's passphrase from the environment or the keyring, or None."""
    passphrase = os.environ.get(PASSPHRASE_VARIABLE)
    if passphrase:
        return passphrase
    try:
        import keyring

        return keyring.get_password(KEYRING_SERVICE, folder_text) or None
    except Exception:  # no keyring module, or none usable on this machine
        return None


def sync_from_command_line(folder_text, database, allow_trash, out=None, err=None):
    """Runs one sync; returns the exit status."""
    out = out or sys.stdout
    err = err or sys.stderr
    try:
        folder_text = os.fsdecode(folder_text or "")
        if not folder_text:
            raise SyncError(f"Name the folder to sync with. {USAGE}")
        if not database:
            raise SyncError(f"Name the database to sync. {USAGE}")
        database = os.fsdecode(database)
        if not os.path.isfile(database):
            raise SyncError(f"There is no notes database {database}.")
        folder = open_folder(folder_text)
        result = sync_once(database, folder, passphrase=passphrase_for(folder_text),
                           allow_trash=bool(allow_trash))
        join(database, folder_text)
    except (SyncError, StoreError) as error:
        print(f"Tessary: {error}", file=err, flush=True)
        return 1
    except KeyboardInterrupt:
        print("Tessary: the sync was stopped; what was applied is kept, and the next run"
              " goes on from there.", file=err, flush=True)
        return 1
    print(result.sentence(), file=out, flush=True)
    for sentence in result.notices:
        print(sentence, file=out, flush=True)
    for name, sentence in result.skipped:
        print(f"Skipped {name}: {sentence}", file=out, flush=True)
    if result.held_back:
        print(result.held_back_sentence(), file=out, flush=True)
    return 0
