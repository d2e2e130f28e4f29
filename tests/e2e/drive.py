"""The window driver the end-to-end tests import (`from drive import Session`):
scripts/lib/window_driver.py, which scripts/screenshot shares."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from window_driver import *  # noqa: E402,F401,F403
