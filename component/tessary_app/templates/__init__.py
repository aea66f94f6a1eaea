# SPDX-License-Identifier: GPL-3.0-or-later
"""Notes made from templates, today's note, and the date and time typed in."""
