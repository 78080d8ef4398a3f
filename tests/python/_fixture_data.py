"""One private data directory of fixture tables per test process (never the network).

The Earth-orientation and space-weather tables are loaded once per process, so every
test module that reads them installs this same directory before its first lookup.
"""
import atexit
import os
import shutil
import tempfile
from pathlib import Path

DATA = Path(__file__).resolve().parents[1] / "data"
SUN_MOON = DATA / "sun_moon"  # Sun and Moon tables, 2016-12-24 .. 2017-02-21
# (fixture, managed name): the space-weather rows are daily over the 2017 fixture days, since drag
# refuses the days a table does not hold.
TABLES = [("eop/finals.1980", "finals.1980"), ("eop/finals.2000", "finals.2000"), ("eop/tai-utc.dat", "tai-utc.dat"),
          ("spaceweather/space-weather-daily.csv", "space-weather.csv"), ("spaceweather/SOLFSMY.TXT", "SOLFSMY.TXT"),
          ("spaceweather/DTCFILE.TXT", "DTCFILE.TXT")]
_directory = None


def with_checksum(line):
    """A TLE line with its modulo-10 checksum recomputed over its first 68 columns."""
    return line[:68] + str(sum(int(c) if c.isdigit() else c == "-" for c in line[:68]) % 10)


def install():
    global _directory
    if _directory is None:
        _directory = tempfile.mkdtemp(prefix="tarvelo-tables-")
        atexit.register(shutil.rmtree, _directory, True)
        for fixture, name in TABLES:
            shutil.copy(DATA / fixture, Path(_directory) / name)
    os.environ.pop("TARVELO_ASSET_DIRECTORY", None)
    os.environ["TARVELO_DATA_DIR"] = _directory
    os.environ["TARVELO_DATA_URL_BASE"] = "http://127.0.0.1:9/"
    os.environ["TARVELO_DATA_AUTO_UPDATE"] = "0"
    return Path(_directory)
