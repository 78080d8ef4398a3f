"""Every Python block of README.md runs as written.

A block whose fence carries a word after the language ("```python network" or
"```python slow") is one this test leaves out: it needs the network or takes long.
The others run in a fresh namespace against the fixture tables, never the network.
"""
import re
from pathlib import Path

import pytest

import _fixture_data

README = Path(__file__).resolve().parents[2] / "README.md"
FENCE = re.compile(r"^```python([^\n]*)\n(.*?)^```", re.MULTILINE | re.DOTALL)
SKIPPED = {"network", "slow"}


def blocks():
    text = README.read_text(encoding="utf-8")
    found = []
    for match in FENCE.finditer(text):
        line = text.count("\n", 0, match.start()) + 1
        flags = set(match.group(1).split())
        found.append(pytest.param(match.group(2), id=f"line{line}",
                                  marks=[pytest.mark.skip(reason=f"README block marked {' '.join(flags)}")]
                                  if flags & SKIPPED else []))
    return found


def test_readme_has_python_blocks():
    assert blocks(), "no ```python block found in README.md"


@pytest.mark.parametrize("source", blocks())
def test_readme_block_runs(source):
    _fixture_data.install()
    exec(compile(source, str(README), "exec"), {"__name__": "__readme__"})
