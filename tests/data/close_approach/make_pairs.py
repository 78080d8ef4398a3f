"""Builds pairs.json: real pairs of the public catalogue of 2021-05-29 that come within 5 km of
each other during that day, each with its closest approach found by an independent brute force.

    PYTHONPATH=build/dev/python python3 tests/data/close_approach/make_pairs.py CATALOGUE

CATALOGUE is /work/shared/data/catalog/full_catalog_2021-05-29.txt (see PROVENANCE.md).

Candidates: tarvelo screens the whole catalogue over the day at 8 km on a 300 s cache, whose
interpolation errs by well under the 3 km margin. Truth: the `sgp4` package (WGS72, the
element sets' own model) propagates both element sets every 10 s over the day; every local
minimum of the sampled range below 200 km is refined by 1 s steps within 10 s of it, then by
1 ms steps within 1 s of the best of those, and the smallest result is the pair's minimum.
Pairs are kept when that minimum is under 5 km and chosen, in catalogue-number order, as
evenly spread samples of three kinds: fast crossings (relative speed at the minimum above
1 km/s), co-orbiting pairs (below 0.1 km/s) and eccentric pairs (either orbit's eccentricity
above 0.1).
"""
import json
import sys
from pathlib import Path

import numpy as np
from sgp4.api import WGS72, Satrec

START_MJD = 59363  # 2021-05-29 00:00 UTC
DAY = 86400.0
THRESHOLD_KM = 5.0
COUNTS = {"crossing": 12, "co-orbiting": 6, "eccentric": 2}
OUT = Path(__file__).resolve().parent / "pairs.json"


def read_catalogue(path):
    lines = Path(path).read_text().splitlines()
    return {str(int(lines[i + 1][2:7])): (lines[i][2:].strip(), lines[i + 1], lines[i + 2])
            for i in range(0, len(lines) - 2, 3)}


def candidates(path):
    sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "tests" / "python"))
    import _fixture_data
    from tarvelo import bodies, catalogs, time
    from tarvelo.enums import TimeSystem

    _fixture_data.install()
    start = time.ModifiedJulianDate(START_MJD, 0, TimeSystem.UTC)
    end = start + time.TimeSpan.from_seconds(DAY)
    c = bodies.Constellation.from_tle_catalog(catalogs.TLECatalog.from_tle_file(str(path)))
    c.cache_ephemeris(start, end, time.TimeSpan.from_seconds(300.0), True)
    report = c.get_ca_report_vs_many(start, end, THRESHOLD_KM + 3.0)
    return sorted({tuple(sorted((a.primary_id, a.secondary_id), key=int)) for a in report.close_approaches},
                  key=lambda p: (int(p[0]), int(p[1])))


def states(sat, seconds):
    jd = np.full(seconds.shape, 2400000.5 + START_MJD)
    error, r, v = sat.sgp4_array(jd, seconds / DAY)
    return error, r, v


def brute_force(sa, sb):
    """(distance km, offset s, relative speed km/s) of the smallest range over the day, or None."""
    t = np.arange(0.0, DAY + 1.0, 10.0)
    ea, ra, _ = states(sa, t)
    eb, rb, _ = states(sb, t)
    if ea.any() or eb.any():
        return None
    d = np.linalg.norm(ra - rb, axis=1)
    lower = np.r_[True, d[1:] <= d[:-1]] & np.r_[d[:-1] <= d[1:], True]
    best = None
    for i in np.flatnonzero(lower & (d < 200.0)):
        centre = t[i]
        for half, step in ((10.0, 1.0), (1.0, 1e-3)):
            fine = np.arange(max(0.0, centre - half), min(DAY, centre + half) + step / 2, step)
            fine = fine[fine <= DAY]
            _, fa, va = states(sa, fine)
            _, fb, vb = states(sb, fine)
            df = np.linalg.norm(fa - fb, axis=1)
            k = int(np.argmin(df))
            centre = fine[k]
        if best is None or df[k] < best[0]:
            best = (float(df[k]), float(centre), float(np.linalg.norm(va[k] - vb[k])))
    return best


def kind(sa, sb, speed):
    if max(sa.ecco, sb.ecco) > 0.1:
        return "eccentric"
    if speed > 1.0:
        return "crossing"
    if speed < 0.1:
        return "co-orbiting"
    return None


def spread(items, n):
    if len(items) <= n:
        return items
    return [items[round(k * (len(items) - 1) / (n - 1))] for k in range(n)]


def main():
    path = Path(sys.argv[1])
    catalogue = read_catalogue(path)
    found = {k: [] for k in COUNTS}
    for a, b in candidates(path):
        la, lb = catalogue[a], catalogue[b]
        sa = Satrec.twoline2rv(la[1], la[2], WGS72)
        sb = Satrec.twoline2rv(lb[1], lb[2], WGS72)
        truth = brute_force(sa, sb)
        if truth is None or truth[0] >= THRESHOLD_KM:
            continue
        k = kind(sa, sb, truth[2])
        if k:
            found[k].append({"kind": k, "a": list(la), "b": list(lb), "distance_km": round(truth[0], 6),
                             "tca_offset_s": round(truth[1], 3), "relative_speed_km_s": round(truth[2], 6)})
    pairs = [p for k, n in COUNTS.items() for p in spread(found[k], n)]
    OUT.write_text(json.dumps({"start_mjd_utc": START_MJD, "window_s": DAY, "threshold_km": THRESHOLD_KM,
                               "found": {k: len(v) for k, v in found.items()}, "pairs": pairs}, indent=1) + "\n")
    print({k: len(v) for k, v in found.items()}, "->", len(pairs), "pairs")


if __name__ == "__main__":
    main()
