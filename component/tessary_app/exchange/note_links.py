# SPDX-License-Identifier: GPL-3.0-or-later
"""Links between notes as they leave the database and as they come back.

Inside a database a link names its note by identity (tessary://note/…);
an exported file names the other note's file instead, so the export works
in a browser or any Markdown tool.  An import turns links to files it
imports back into links to the notes it made, and a link to a note of
another database into plain text: a link must never lead to a note it was
not made for."""

import html
import os
import re
import urllib.parse

from ..store.links import doc_key_of_href

ANCHOR = re.compile(r"(<a\b[^>]*>)(.*?)(</a\s*>)", re.IGNORECASE | re.DOTALL)
HREF = re.compile(r"""(\shref\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s>]+))""", re.IGNORECASE)
DROP = object()  # what a replacement returns for a link that must go


def rewrite_links(text, replace):
    """`text` (HTML) with each link's address given to replace(href), which
    returns the new address, None to keep it, or DROP to keep only the
    link's text."""

    def anchor(match):
        opening, inner, closing = match.groups()
        found = HREF.search(opening)
        if found is None:
            return match.group(0)
        href = html.unescape(next(part for part in found.groups()[1:] if part is not None))
        new = replace(href)
        if new is None:
            return match.group(0)
        if new is DROP:
            return inner
        attribute = f'{found.group(1)}"{html.escape(new, quote=True)}"'
        return opening[:found.start()] + attribute + opening[found.end():] + inner + closing

    return ANCHOR.sub(anchor, text)


def file_href(name):
    """The relative address of an exported file, as a link writes it."""
    return urllib.parse.quote(name)


def links_to_files(text, file_names):
    """For export: links to notes that are exported lead to their files
    (file_names: {doc_key: file name})."""

    def replace(href):
        doc_key = doc_key_of_href(href)
        if doc_key is None or doc_key not in file_names:
            return None
        return file_href(file_names[doc_key])

    return rewrite_links(text, replace)


def local_target(href, folder):
    """The real path of the local file a relative or file: address leads
    to from `folder`, or None for a web address, a fragment or a note."""
    parsed = urllib.parse.urlsplit(href)
    if parsed.scheme not in ("", "file") or parsed.netloc not in ("", "localhost"):
        return None
    if not parsed.path:
        return None
    path = urllib.parse.unquote(parsed.path)
    return os.path.realpath(os.path.join(folder, path))


def links_to_notes(text, folder, notes_of_files):
    """For import: links to files being imported lead to the notes made of
    them (notes_of_files: {real path: href of the new note}); links that
    name a note of some database become plain text.  (text, count of links
    that became text)."""
    dropped = [0]

    def replace(href):
        if doc_key_of_href(href) is not None:
            dropped[0] += 1
            return DROP
        target = local_target(href, folder)
        if target is not None and target in notes_of_files:
            return notes_of_files[target]
        return None

    return rewrite_links(text, replace), dropped[0]
