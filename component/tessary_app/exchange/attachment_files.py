# SPDX-License-Identifier: GPL-3.0-or-later
"""Attached files as they leave the database and as they come back: an
export writes each into attachments/ beside the notes (once, however many
notes name it) and its link leads there; an import of such a folder keeps
each file linked from attachments/ inside the database again."""

import itertools
import os

from ..store.attachments import LARGEST_ATTACHMENT
from ..text.attachments import attachment_href, parse_href, safe_file_name
from .note_files import write_new_file
from .note_links import file_href, local_target, rewrite_links

FOLDER = "attachments"


def attachments_to_files(text, folder, attachment_of, written):
    """`text` (HTML) with each attachment's link leading to its file in
    folder/attachments/, written there first.  attachment_of(sha256) gives
    the bytes (None: not in the database: the link stays as it is);
    `written` ({sha256: file name}) is shared by the notes of one export."""

    def replace(href):
        found = parse_href(href)
        if found is None or attachment_of is None:
            return None
        sha256, name = found
        if sha256 not in written:
            data = attachment_of(sha256)
            if data is None:
                return None
            place = os.path.join(folder, FOLDER)
            os.makedirs(place, exist_ok=True)
            stem, suffix = os.path.splitext(safe_file_name(name))
            names = itertools.chain([stem + suffix],
                                    (f"{stem}-{number}{suffix}" for number in itertools.count(2)))
            written[sha256] = write_new_file(place, names, data)
        return f"{FOLDER}/{file_href(written[sha256])}"

    return rewrite_links(text, replace)


def attachments_from_files(text, folder, put):
    """For import: `text` (HTML) with each link to a file in
    folder/attachments/ made an attachment again; put(bytes) keeps the
    bytes and gives their sha256 (it may raise StoreError)."""
    inside = os.path.realpath(os.path.join(folder, FOLDER))

    def replace(href):
        target = local_target(href, folder)
        if target is None or os.path.dirname(target) != inside or not os.path.isfile(target) \
                or os.path.getsize(target) > LARGEST_ATTACHMENT:
            return None
        with open(target, "rb") as source:
            data = source.read()
        return attachment_href(put(data), os.path.basename(target))

    return rewrite_links(text, replace)
