# SPDX-License-Identifier: GPL-3.0-or-later
"""How much disk the backups of a database may take, and which copies go
to stay within it.  Plain functions of plain values: no files, no Qt.

The limit is set in Preferences as a number of MB, or AUTOMATIC (the
default): twice the database, and at least 1 GB.  Twice the database is
what the newest good copy and the next one being made take together, so
the limit never stands in the way of a copy being made while the last
good one stays; a small database keeps its whole rotation under 1 GB (17
copies of 50 MB).  NO_LIMIT keeps every copy rotation keeps.

The limit comes on top of rotation (backup_folder.to_retire): when a new
copy would take the backups over it, the oldest copies go first, good
ones and ones kept aside alike.  Never removed for it: the newest good
copy, the newest made before a restore and before a Refont pass (so that
the last restore and the last pass can be taken back), and the copies
made on request (and of kinds this version does not know), which are
kept until the user deletes them.  When those alone take more than the
limit, they stay and the user is told (over_limit_text).
"""

MB = 1 << 20
GB = 1 << 30
AUTOMATIC, NO_LIMIT = 0, -1  # the setting's values that are no number of MB
AUTOMATIC_FLOOR = GB
TAKEN_BACK_KINDS = ("before-restore", "before-refont")
ROTATED_KINDS = ("daily",) + TAKEN_BACK_KINDS


def size_text(size):
    for unit in ("bytes", "KB", "MB", "GB"):
        if size < 1024 or unit == "GB":
            return f"{size} {unit}" if unit == "bytes" else f"{size:.1f} {unit}"
        size /= 1024
    return ""


def limit_bytes(setting, database_size):
    """The limit in bytes for the setting (MB, AUTOMATIC or NO_LIMIT) and
    the database's size; None: no limit."""
    if setting == AUTOMATIC:
        return max(2 * database_size, AUTOMATIC_FLOOR)
    if setting < 0:
        return None
    return setting * MB


def never_removed(copies, keep=()):
    """The stems of `copies` (newest first) that the limit never removes."""
    kept = set(keep)
    good = [copy for copy in copies if not copy.aside]
    if good:
        kept.add(good[0].stem)
    for kind in TAKEN_BACK_KINDS:
        kept.update([copy.stem for copy in good if copy.kind == kind][:1])
    kept.update(copy.stem for copy in good if copy.kind not in ROTATED_KINDS)
    return kept


def to_free(copies, limit, others=0, adding=0, keep=()):
    """Which of `copies` (good ones and ones kept aside, newest first; each
    with .stem, .kind, .size and .aside) to remove, oldest first, so that
    what they take, plus `others` (the folder's files that are no copy)
    and `adding` bytes (the copy about to be made), comes to at most
    `limit` bytes; `keep`: stems never to remove (the copy just made).
    None as the limit: none."""
    if limit is None:
        return []
    used = sum(copy.size for copy in copies) + others + adding
    protected = never_removed(copies, keep)
    removed = []
    for copy in reversed(copies):
        if used <= limit:
            break
        if copy.stem not in protected:
            removed.append(copy)
            used -= copy.size
    return removed


def over_limit_text(used, limit, newest_size, count):
    """A sentence when the backups take more than the limit after every
    copy that may go went: `used` bytes by `count` copies (good ones and
    ones kept aside), `newest_size` the newest good copy's; "" otherwise."""
    if limit is None or used <= limit:
        return ""
    if count == 1 and newest_size > limit:
        return (f"One copy ({size_text(newest_size)}) is larger than the backup limit of"
                f" {size_text(limit)}: only the newest copy is kept.")
    return (f"The backups take {size_text(used)}, over their limit of {size_text(limit)}: the"
            " newest copy, the last made before a restore or a Refont pass, and those made"
            " on request are never removed for it.")
