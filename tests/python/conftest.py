import os
import signal
import subprocess
import sys
import textwrap

import pytest

# No test reaches a public data source: a download that a test has not pointed
# elsewhere goes to a closed local port.
os.environ["TARVELO_DATA_URL_BASE"] = "http://127.0.0.1:9/"

# A run started in the background of a shell without job control inherits SIGINT ignored, and Python then
# ignores the simulated Ctrl-C of the interrupt tests: they need Python's own handler.
if signal.getsignal(signal.SIGINT) is signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)


@pytest.fixture
def run_fresh():
    """Runs a Python snippet in a fresh interpreter (fresh pool, fresh logger) and returns its stdout."""

    def run(code: str) -> str:
        result = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            capture_output=True, text=True, env=dict(os.environ), timeout=120,
        )
        assert result.returncode == 0, result.stderr
        return result.stdout

    return run
