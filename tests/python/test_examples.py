"""The screening example runs on the bundled real objects and prints each approach with its probability."""
import os
import subprocess
import sys
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def run_example(*args):
    result = subprocess.run([sys.executable, str(EXAMPLES / "screen_catalogue.py"), *args], capture_output=True,
                            text=True, env=dict(os.environ), timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


def test_screen_catalogue_prints_approaches_with_probabilities():
    lines = run_example()
    # The window starts at the latest element-set epoch of the 50 objects.
    assert "from 2021-05-29T20:00:01.999872000Z" in lines[0] and "1 approaches within 10 km" in lines[0]
    rows = [line.split() for line in lines[2:]]
    assert len(rows) == 1
    # Two Starlinks of one launch pass 1.1261 km apart at 2021-05-30T19:21:09.7 (the sgp4 package on
    # the same element sets: 10 s steps refined to 1 ms). The pair drifts at metres per second, so
    # the 300 s cache's interpolation moves the time by about a second and the range by metres.
    tca, primary, secondary, miss, pc = rows[0]
    assert (primary, secondary) == ("48428", "48429")
    assert tca.startswith("2021-05-30T19:21:") and abs(float(miss) - 1.1261) < 5e-3
    assert 0.0 < float(pc) < 1e-6


def test_screen_catalogue_takes_a_start_date():
    lines = run_example(str(EXAMPLES.parent / "tests/data/constellation/screening_subset.txt"), "10", "1",
                        "2021-05-29T00:00:00")
    assert "1 h from 2021-05-29T00:00:00.000000000Z" in lines[0]
