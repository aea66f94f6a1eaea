# SPDX-License-Identifier: GPL-3.0-or-later
"""Which folder a database syncs with: remembered in the database, so that
a window opened later keeps syncing with the folder the first --Sync
joined it to."""

import urllib.parse

from ..store import sync_state


def without_password(folder_text):
    """An address without the password it may carry (never kept in the clear)."""
    if not folder_text.lower().startswith(("http://", "https://")):
        return folder_text
    parts = urllib.parse.urlsplit(folder_text)
    if parts.password is None:
        return folder_text
    host = parts.hostname or ""
    if parts.port:
        host += f":{parts.port}"
    user = urllib.parse.quote(parts.username or "", safe="")
    return urllib.parse.urlunsplit(parts._replace(netloc=f"{user}@{host}" if user else host))


def joined_folder(database_path):
    """The folder text (path or address) the database was joined to, or None."""
    return sync_state.joined_folder(database_path)


def join(database_path, folder_text):
    """Remembers `folder_text` as the database's sync folder (an address
    without its password)."""
    sync_state.join(database_path, without_password(folder_text))
