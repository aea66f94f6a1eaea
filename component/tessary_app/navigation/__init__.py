# SPDX-License-Identifier: GPL-3.0-or-later
"""Back and forward through the notes a tab has shown."""
