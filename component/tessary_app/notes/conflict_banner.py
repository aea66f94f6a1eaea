# SPDX-License-Identifier: GPL-3.0-or-later
"""The conflict of the note shown, in a banner over it, until one version
is kept or another note is shown: which version is where, and the buttons
that compare them or keep one (note_keeper)."""

TOPIC = "conflict"


class ConflictBanner:
    def __init__(self, banners, keeper, shown_note):
        self.banners = banners  # widgets.banner.BannerArea
        self.keeper = keeper  # note_keeper.NoteKeeper
        self.shown_note = shown_note  # () -> the OpenNote in the editor, or None

    def show(self):
        """The banner of the note shown, or none."""
        banners, note = self.banners, self.shown_note()
        if note is None or not note.conflicts:
            banners.remove(TOPIC)
            return
        other = note.conflicts[0]
        if self.keeper.mine_is_other(note, other):
            where = f"the other program's is in this note, yours in \u201c{other.title}\u201d"
        else:
            where = f"yours is in this note, the other in \u201c{other.title}\u201d"
        text = (f"\u201c{note.title}\u201d was changed here and by another program at the same"
                f" time, and the changes overlap. Both versions are kept: {where}.")
        if banners.text(TOPIC) != text:
            keeper = self.keeper
            actions = [("Compare\u2026", keeper.compare_versions),
                       ("Keep Mine", lambda: keeper.keep_version("mine")),
                       ("Keep Theirs", lambda: keeper.keep_version("theirs"))]
            banners.show_banner(TOPIC, text, actions if keeper.can_change() else (),
                                kind="warning")
