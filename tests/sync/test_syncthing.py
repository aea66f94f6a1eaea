# SPDX-License-Identifier: GPL-3.0-or-later
"""The sync's scenarios through two Syncthing instances that keep the sides' folders in step."""

import pytest

import scenarios

ENGINE = "syncthing"


@pytest.mark.parametrize("scenario", scenarios.ALL, ids=lambda scenario: scenario.__name__)
def test_scenario(pair, scenario):
    scenario(pair)
