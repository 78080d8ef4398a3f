"""The leap-second table on a machine without network or staged files: the copy built into the
library serves, a newer copy in the data directory wins, and the quick start runs."""
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
TAI_UTC = ROOT / "tests" / "data" / "eop" / "tai-utc.dat"
URL_VARIABLES = ["TARVELO_DATA_URL_FINALS_1980", "TARVELO_DATA_URL_FINALS_2000", "TARVELO_DATA_URL_TAI_UTC",
                 "TARVELO_DATA_URL_SW_ALL", "TARVELO_DATA_URL_SOLFSMY", "TARVELO_DATA_URL_DTC"]


def offline(directory):
    """The environment of a fresh machine: an empty data directory and every download refused."""
    env = {k: v for k, v in os.environ.items()
           if k not in ["TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_AUTO_UPDATE", *URL_VARIABLES]}
    env.update(TARVELO_DATA_DIR=str(directory), TARVELO_DATA_URL_BASE="http://127.0.0.1:9/")
    return env


def run(args, directory):
    result = subprocess.run([sys.executable, *args], capture_output=True, text=True, env=offline(directory),
                            timeout=300, cwd=directory)
    assert result.returncode == 0, result.stderr
    return result


def leap_seconds_line(stderr):
    lines = [line for line in stderr.splitlines() if "leap seconds from" in line]
    assert len(lines) == 1, stderr
    return lines[0]


def test_the_quick_start_runs_with_no_network_and_no_staged_files(tmp_path):
    result = run([str(ROOT / "examples" / "quickstart.py")], tmp_path)
    # Two Starlinks of one launch pass 0.739 km apart on 2021-05-30 (the sgp4 package on the same sets).
    assert "closest approach of STARLINK-2500 and STARLINK-2496: 0.739 km at 2021-05-30T00:18:5" in result.stdout, result.stdout
    line = leap_seconds_line(result.stderr)
    assert line.startswith("INFO tarvelo.eop: leap seconds from the built-in copy of tai-utc.dat") and \
        "TAI-UTC steps to 2017-01-01" in line and "Failed to download tai-utc.dat" in line, line


# TAI - UTC at noon of every week from 1972-01-01 and of the days either side of 2017-01-01 and 2027-01-01.
TAI_MINUS_UTC = textwrap.dedent("""
    import logging
    logging.basicConfig(level=logging.INFO, format="%(levelname)s %(name)s: %(message)s")
    from tarvelo.enums import TimeSystem
    from tarvelo.time import ModifiedJulianDate
    for mjd in sorted(set(range(41317, 61500, 7)) | {57753, 57754, 61405, 61406}):
        tai = ModifiedJulianDate(mjd, 43_200_000_000_000, TimeSystem.UTC).to_system(TimeSystem.TAI)
        print(mjd, tai.nanoseconds - 43_200_000_000_000)
""")


def tai_minus_utc(directory):
    result = run(["-c", TAI_MINUS_UTC], directory)
    rows = {int(mjd): int(ns) / 1e9 for mjd, ns in (line.split() for line in result.stdout.splitlines())}
    return rows, leap_seconds_line(result.stderr)


def erfa_tai_minus_utc(mjd):
    erfa = pytest.importorskip("erfa")
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # ERFA calls years past its release "dubious", not wrong
        year, month, day, _ = erfa.jd2cal(2400000.5, mjd)
        return float(erfa.dat(year, month, day, 0.5))


def test_the_built_in_copy_gives_erfas_leap_seconds_from_1972_to_today(tmp_path):
    rows, line = tai_minus_utc(tmp_path)
    assert "built-in copy" in line
    assert not (tmp_path / "tai-utc.dat").exists()  # nothing was written for want of a download
    wrong = [(mjd, got, erfa_tai_minus_utc(mjd)) for mjd, got in rows.items() if got != erfa_tai_minus_utc(mjd)]
    assert wrong == []
    assert rows[57753] == 36.0 and rows[57754] == 37.0 and rows[61406] == 37.0


def test_the_newer_copy_wins(tmp_path):
    # A data directory copy with a leap second after the built-in table's last one is used ...
    text = TAI_UTC.read_text()
    newer = text + " 2027 JAN  1 =JD 2461406.5  TAI-UTC=  38.0       S + (MJD - 41317.) X 0.0      S\n"
    (tmp_path / "tai-utc.dat").write_text(newer)
    rows, line = tai_minus_utc(tmp_path)
    assert line == f"INFO tarvelo.eop: leap seconds from {tmp_path / 'tai-utc.dat'} (TAI-UTC steps to 2027-01-01)"
    assert (rows[57754], rows[61405], rows[61406]) == (37.0, 37.0, 38.0)

    # ... and one that ends before it (published before 2017) is not: the built-in copy has the step.
    stale = "".join(text.splitlines(keepends=True)[:-1])
    (tmp_path / "tai-utc.dat").write_text(stale)
    rows, line = tai_minus_utc(tmp_path)
    assert "built-in copy" in line and "ends at 2015-07-01, before it" in line, line
    assert (rows[57753], rows[57754]) == (36.0, 37.0)


def test_sgp4_at_an_atomic_epoch_names_the_unusable_table(tmp_path):
    (tmp_path / "tai-utc.dat").write_text("not a leap-second table\n")
    code = textwrap.dedent("""
        from tarvelo import elements, propagation
        from tarvelo.enums import TimeSystem
        from tarvelo.time import ModifiedJulianDate
        tle = elements.TLE("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
                           "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537")
        for system in (TimeSystem.TAI, TimeSystem.GPS, TimeSystem.TT):
            try:
                propagation.SGP4(tle).get_state_at_epoch(ModifiedJulianDate(tle.epoch.days, 0, system))
                print("answered")
            except Exception as error:
                print(error)
    """)
    lines = run(["-c", code], tmp_path).stdout.splitlines()
    path = tmp_path / "tai-utc.dat"
    assert len(lines) == 3
    for line in lines:
        assert "failed to convert the target epoch to UTC: Unable to parse tai-utc.dat line 1: no '=JD' field: " \
               f"tai-utc.dat at {path} is not a valid copy. Fix: delete it and run " \
               "tarvelo.data.load_data_files() to download a fresh one." in line, line
