"""The screening example runs on the bundled real objects and prints each approach with its probability."""
import os
import subprocess
import sys
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def test_screen_catalogue_prints_approaches_with_probabilities():
    result = subprocess.run([sys.executable, str(EXAMPLES / "screen_catalogue.py")], capture_output=True, text=True,
                            env=dict(os.environ), timeout=120)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert "7 approaches within 10 km" in lines[0]
    rows = [line.split() for line in lines[2:]]
    assert len(rows) == 7
    # Two Starlinks of one launch pass 0.6173 km apart at 20:28:27.6 (a 0.5 s scan of the propagated
    # pair); the 300 s cache's interpolation moves that by about a second, never to a knot.
    tca, primary, secondary, miss, pc = rows[0]
    assert (primary, secondary) == ("48428", "48429")
    assert tca.startswith("2021-05-28T20:28:2") and abs(float(miss) - 0.6173) < 5e-4
    assert all(0.0 < float(row[4]) < 1e-6 for row in rows)
