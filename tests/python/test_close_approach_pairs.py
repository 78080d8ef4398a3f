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


# Pairs of the catalogue of 2021-05-29 (/work/shared/data/catalog/full_catalog_2021-05-29.txt),
# each with a window (start, hours) and a threshold: two objects that cross at 13.9 km/s within
# 2.6 km on 2021-06-01 near 07:37:34 UTC, and two that pass within 5 km on three orbits in a row,
# 4.32 km the closest. A cubic between knots 900 s apart errs by tens of km in low orbit.
COARSE_CASES = {
    "fast crossing": ({
        "03757": ("1 03757U 68091AU  21149.42867303  .00000400  00000-0  10450-3 0  9993",
                  "2 03757  61.9833 160.8080 0496689 195.9729 162.5161 14.08595224571028"),
        "37766": ("1 37766U 11039B   21149.66809877  .00000087  00000-0  24911-4 0  9997",
                  "2 37766  98.3357  15.2946 0046013  17.4855 342.7920 14.66569245526195"),
    }, "2021-06-01T07:00:00 UTC", 1.0, 3.0),
    "repeated passes": ({
        "39323": ("1 39323U 94029AFJ 21148.79089189  .00000368  00000-0  63281-4 0  9992",
                  "2 39323  81.9913 331.3619 0227210   2.3100 357.9085 14.50573260472372"),
        "39357": ("1 39357U 13037J   21149.62723176  .00000090  00000-0  23771-4 0  9995",
                  "2 39357  98.0135 150.5208 0006796 251.2525 108.7942 14.68586175421241"),
    }, "2021-05-29T12:00:00 UTC", 6.0, 5.0),
}


def brute_force_minimum(sets, start, seconds):
    """The pair's least range (km) and its offset (s) from `start` by python-sgp4 alone: every local
    minimum of the range sampled each second, then each millisecond within 2 s of it."""
    a, b = (Satrec.twoline2rv(*lines) for lines in sets.values())
    jd = 2400000.5 + start.days
    day_seconds = start.nanoseconds / 1e9

    def ranges(t):
        ra, rb = (np.array(s.sgp4_array(np.full(t.size, jd), (day_seconds + t) / 86400.0)[1]) for s in (a, b))
        return np.linalg.norm(ra - rb, axis=1)
    t = np.arange(0.0, seconds + 1.0)
    d = ranges(t)
    best = (math.inf, 0.0)
    for k in np.flatnonzero((d[1:-1] <= d[:-2]) & (d[1:-1] <= d[2:])) + 1:
        fine = np.arange(max(0.0, t[k] - 2.0), min(seconds, t[k] + 2.0), 0.001)
        df = ranges(fine)
        best = min(best, (float(df.min()), float(fine[np.argmin(df)])))
    return best


@pytest.mark.parametrize("step", [60.0, 300.0, 900.0, 1800.0])
@pytest.mark.parametrize("case", COARSE_CASES.values(), ids=COARSE_CASES.keys())
def test_a_coarse_cache_keeps_every_closest_approach(case, step):
    # The screens look above the threshold by each member's interpolation error and find every
    # minimum that may be a pair's closest again on the propagators.
    sets, start_iso, hours, threshold = case
    start = ModifiedJulianDate.from_iso(start_iso)
    end = start + TimeSpan.from_seconds(3600.0 * hours)
    distance, offset = brute_force_minimum(sets, start, 3600.0 * hours)
    assert distance < threshold

    def members():
        c = bodies.Constellation()
        for number, lines in sets.items():
            c.add_satellite(number, bodies.Satellite.from_tle(elements.TLE(*lines)).with_id(number))
        c.cache_ephemeris(start, end, TimeSpan.from_seconds(step))
        return c
    first, second = sets
    outside = bodies.Satellite.from_tle(elements.TLE(*sets[first])).with_id(first)
    outside.cache_ephemeris(start, end, TimeSpan.from_seconds(step))
    others = members()
    others.remove_satellite(first)
    reports = {"vs many": members().get_ca_report_vs_many(start, end, threshold),
               "vs one": others.get_ca_report_vs_one(outside, start, end, threshold)}
    for name, report in reports.items():
        assert len(report.close_approaches) == 1, name
        [row] = report.close_approaches
        assert row.distance == pytest.approx(distance, abs=TOLERANCE_KM), name
        assert (row.epoch - start).in_seconds() == pytest.approx(offset, abs=0.01), name


def test_a_screen_of_one_with_an_unreadable_leap_second_table_fails_naming_it(tmp_path):
    # Every pair's search needs the table: an empty report would read as nobody near. (A missing table is
    # served by the package's own copy; one in the data directory that does not parse is refused.)
    (tmp_path / "tai-utc.dat").write_text("not a leap-second table\n")
    code = textwrap.dedent(f"""
        from tarvelo import bodies, elements
        from tarvelo.time import ModifiedJulianDate, TimeSpan
        sets = {COARSE_CASES["fast crossing"][0]!r}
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
