# SPDX-License-Identifier: GPL-3.0-or-later
"""Text that an earlier run could not save (recovery), offered back in a
banner when its database opens: restored into its notes, or thrown away
once the user confirms; kept for later while the database is read-only."""

from .recovery import state_folder
from ..text.wording import plural

TOPIC = "recovered"


class RecoveryOffer:
    def __init__(self, teller):
        self.teller = teller

    def offer(self, session):
        """Offers what was left behind for `session`'s database."""
        teller = self.teller
        claims = session.left_behind()
        for claim in claims:
            if claim.texts is None:
                teller.warn(("unreadable", claim.path), f"A recovery file could not be read:"
                            f" {claim.path}. It was left as it is.")
        found = [claim for claim in claims if claim.texts]
        if not found:
            return
        count = sum(len(claim.texts) for claim in found)
        when = max(text.when for claim in found for text in claim.texts)
        text = (f"Tessary kept the text of {plural(count, 'note')} that could not be saved"
                f" before it was closed ({when}).")
        if session.read_only:
            teller.warn(TOPIC, text + " It can be restored once the database can be"
                        f" written; it stays in {state_folder()}.")
            return
        teller.warn(TOPIC, text, [
            ("Restore", lambda: self.restore(session, found)),
            ("Discard\u2026", lambda: self.discard(session, found))])

    def restore(self, session, found):
        session.restore_recovered(found)
        self.teller.settled(TOPIC)

    def discard(self, session, found):
        if self.teller.ask("Throw away the text that could not be saved? It cannot be brought"
                           " back afterwards.", "Discard"):
            session.discard_recovered(found)
            self.teller.settled(TOPIC)
