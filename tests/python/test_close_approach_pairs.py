"""Close approaches of real catalogue pairs against an independent brute force: every path (no
caches, caches, a constellation with and without caches) finds every pair, inside its window.
The table and its provenance: tests/data/close_approach."""
import json
import math
from pathlib import Path

import pytest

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
