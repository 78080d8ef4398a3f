"""Close approaches of real catalogue pairs against an independent brute force: every path (no
caches, caches, a constellation with and without caches) finds every pair, inside its window.
The table and its provenance: tests/data/close_approach."""
import json
import math
import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from sgp4.api import Satrec

import _fixture_data
from tarvelo import bodies, catalogs, elements
from tarvelo.enums import TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
TABLE = json.loads((Path(__file__).resolve().parents[1] / "data" / "close_approach" / "pairs.json").read_text())
PAIRS = TABLE["pairs"]
START = ModifiedJulianDate(TABLE["start_mjd_utc"], 0, TimeSystem.UTC)
END = START + TimeSpan.from_seconds(TABLE["window_s"])
THRESHOLD = TABLE["threshold_km"]
TOLERANCE_KM = 0.010
# The cache step of the cached paths: its interpolation errs by a few metres in low orbit.
CACHE_STEP = TimeSpan.from_seconds(30.0)


def key(lines):
    return str(int(lines[1][2:7]))


def satellite(lines):
    return bodies.Satellite.from_tle(elements.TLE(lines[1], lines[2])).with_id(key(lines))


def catalogue():
    catalog = catalogs.TLECatalog("pairs")
    for pair in PAIRS:
        for side in ("a", "b"):
            catalog.add_tle(elements.TLE(pair[side][1], pair[side][2]))
    return bodies.Constellation.from_tle_catalog(catalog)


def misses(found, pair):
    """The pair's row as a complaint when it does not match the brute force, else None."""
    label = f"{pair['kind']} {key(pair['a'])}-{key(pair['b'])} ({pair['distance_km']:.4f} km)"
    if found is None:
        return f"{label}: not found"
    if abs(found.distance - pair["distance_km"]) > TOLERANCE_KM:
        return f"{label}: {found.distance:.4f} km"
    if not START <= found.epoch <= END:
        return f"{label}: TCA {found.epoch.to_iso()} outside the window"
    return None


def test_the_table_spans_the_kinds_of_encounter():
    kinds = [p["kind"] for p in PAIRS]
    assert len(PAIRS) >= 18 and {"crossing", "co-orbiting", "eccentric"} <= set(kinds)
    assert all(p["distance_km"] < THRESHOLD for p in PAIRS)


@pytest.mark.parametrize("cached", [False, True], ids=["propagated", "cached"])
def test_satellite_close_approach_finds_every_pair(cached):
    complaints = []
    for pair in PAIRS:
        a, b = satellite(pair["a"]), satellite(pair["b"])
        if cached:
            a.cache_ephemeris(START, END, CACHE_STEP)
            b.cache_ephemeris(START, END, CACHE_STEP)
        complaints.append(misses(a.get_close_approach(b, START, END, THRESHOLD), pair))
    assert [c for c in complaints if c] == []


@pytest.mark.parametrize("cached", [False, True], ids=["uncached", "cached"])
def test_constellation_vs_one_finds_every_pair_whatever_its_cache(cached):
    c = catalogue()
    if cached:
        c.cache_ephemeris(START, END, CACHE_STEP)
    complaints = []
    for pair in PAIRS:
        external = satellite(pair["a"])
        external.cache_ephemeris(START, END, CACHE_STEP)
        report = c.get_ca_report_vs_one(external, START, END, THRESHOLD)
        rows = [r for r in report.close_approaches if r.primary_id == key(pair["b"])]
        complaints.append(misses(rows[0] if rows else None, pair))
    assert [c for c in complaints if c] == []


def test_a_screen_inside_a_wider_cache_stays_inside_its_window():
    c = catalogue()
    c.cache_ephemeris(START, END, TimeSpan.from_seconds(60.0))
    offset = 1037.0
    for hours in (3.0, 7.0, 11.0):
        start = START + TimeSpan.from_seconds(offset)
        end = start + TimeSpan.from_seconds(3600.0 * hours)
        report = c.get_ca_report_vs_many(start, end, 50.0)
        outside = [(r.primary_id, r.secondary_id, r.epoch.to_iso()) for r in report.close_approaches
                   if not start <= r.epoch <= end]
        assert report.close_approaches and outside == []
        offset += 5000.0


@pytest.mark.parametrize("screen", ["ca_vs_many", "ca_vs_one", "proximity_vs_many", "proximity_vs_one"])
def test_degenerate_screen_arguments_are_refused(screen):
    c = catalogue()
    external = satellite(PAIRS[0]["a"])
    calls = {
        "ca_vs_many": lambda s, e, d: c.get_ca_report_vs_many(s, e, d),
        "ca_vs_one": lambda s, e, d: c.get_ca_report_vs_one(external, s, e, d),
        "proximity_vs_many": lambda s, e, d: c.get_proximity_report_vs_many(s, e, d),
        "proximity_vs_one": lambda s, e, d: c.get_proximity_report_vs_one(external, s, e, d),
    }
    call = calls[screen]
    later = START + TimeSpan.from_seconds(600.0)
    for threshold, text in ((math.nan, "NaN"), (-1.0, "-1"), (math.inf, "inf")):
        with pytest.raises(ValueError, match=f"^distance_threshold must be .* got {text}$"):
            call(START, later, threshold)
    with pytest.raises(ValueError, match=f"^end {later.to_iso()} is before start {(later + TimeSpan.from_seconds(1.0)).to_iso()}$"):
        call(later + TimeSpan.from_seconds(1.0), later, 5.0)


# Two objects of the catalogue of 2021-05-29 (/work/shared/data/catalog/full_catalog_2021-05-29.txt)
# that cross at 13.9 km/s within 3 km on 2021-06-01 near 07:37:34 UTC.
CROSSING = {
    "03757": ("1 03757U 68091AU  21149.42867303  .00000400  00000-0  10450-3 0  9993",
              "2 03757  61.9833 160.8080 0496689 195.9729 162.5161 14.08595224571028"),
    "37766": ("1 37766U 11039B   21149.66809877  .00000087  00000-0  24911-4 0  9997",
              "2 37766  98.3357  15.2946 0046013  17.4855 342.7920 14.66569245526195"),
}
CROSSING_START = ModifiedJulianDate.from_iso("2021-06-01T07:00:00 UTC")
CROSSING_SECONDS = 3600.0
CROSSING_END = CROSSING_START + TimeSpan.from_seconds(CROSSING_SECONDS)
# Within half a km of the pass: the cubic of a 900 s cache, at this knot phase, puts it 2 km farther.
THRESHOLD_KM = 3.0


def crossing_minimum():
    """The pair's least range (km) and its offset (s) from CROSSING_START by python-sgp4 alone:
    every second over the hour, then every millisecond within 2 s of the best second."""
    a, b = (Satrec.twoline2rv(*lines) for lines in CROSSING.values())
    jd = 2459366.5 + 7.0 / 24.0  # 2021-06-01T07:00 UTC

    def ranges(seconds):
        ra, rb = (np.array(s.sgp4_array(np.full(seconds.size, jd), seconds / 86400.0)[1]) for s in (a, b))
        return np.linalg.norm(ra - rb, axis=1)
    coarse = np.arange(0.0, CROSSING_SECONDS + 1.0)
    best = coarse[np.argmin(ranges(coarse))]
    fine = np.arange(best - 2.0, best + 2.0, 0.001)
    d = ranges(fine)
    return float(d.min()), float(fine[np.argmin(d)])


def crossing_members(step):
    c = bodies.Constellation()
    for number, lines in CROSSING.items():
        c.add_satellite(number, bodies.Satellite.from_tle(elements.TLE(*lines)).with_id(number))
    c.cache_ephemeris(CROSSING_START, CROSSING_END, TimeSpan.from_seconds(step))
    return c


@pytest.mark.parametrize("step", [60.0, 300.0, 900.0, 1800.0])
def test_a_fast_crossing_is_found_at_any_cache_step(step):
    # A cubic between knots 900 s apart errs by tens of km in low orbit: the screen looks that far
    # above the threshold and finds every such minimum again on the propagators.
    distance, offset = crossing_minimum()
    assert distance == pytest.approx(2.622, abs=1e-3)
    c = crossing_members(step)
    outside = bodies.Satellite.from_tle(elements.TLE(*CROSSING["03757"])).with_id("03757")
    outside.cache_ephemeris(CROSSING_START, CROSSING_END, TimeSpan.from_seconds(step))
    member = crossing_members(step)
    member.remove_satellite("03757")
    reports = {"vs many": c.get_ca_report_vs_many(CROSSING_START, CROSSING_END, THRESHOLD_KM),
               "vs one": member.get_ca_report_vs_one(outside, CROSSING_START, CROSSING_END, THRESHOLD_KM)}
    for name, report in reports.items():
        assert len(report.close_approaches) == 1, name
        [row] = report.close_approaches
        assert row.distance == pytest.approx(distance, abs=TOLERANCE_KM), name
        assert (row.epoch - CROSSING_START).in_seconds() == pytest.approx(offset, abs=0.01), name


def test_a_screen_of_one_without_the_leap_second_table_fails_naming_it(tmp_path):
    # Every pair's search needs the table: an empty report would read as nobody near.
    code = textwrap.dedent(f"""
        from tarvelo import bodies, elements
        from tarvelo.time import ModifiedJulianDate, TimeSpan
        sets = {CROSSING!r}
        start = ModifiedJulianDate.from_iso("2021-06-01T07:00:00 UTC")
        end = start + TimeSpan.from_seconds(3600.0)
        c = bodies.Constellation()
        c.add_satellite("37766", bodies.Satellite.from_tle(elements.TLE(*sets["37766"])).with_id("37766"))
        outside = bodies.Satellite.from_tle(elements.TLE(*sets["03757"])).with_id("03757")
        try:
            report = c.get_ca_report_vs_one(outside, start, end, 5.0)
            print("answered", len(report.close_approaches))
        except Exception as error:
            print("refused", type(error).__name__, error)
    """)
    env = {k: v for k, v in os.environ.items() if k not in ("TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_DIR")}
    env.update(TARVELO_DATA_DIR=str(tmp_path), TARVELO_DATA_URL_BASE="http://127.0.0.1:9/",
               TARVELO_DATA_AUTO_UPDATE="0")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    out = result.stdout.strip()
    assert out.startswith("refused") and "tai-utc.dat" in out, (out, result.stderr)
