# SPDX-License-Identifier: GPL-3.0-or-later
"""Files attached to notes, kept inside the database."""
