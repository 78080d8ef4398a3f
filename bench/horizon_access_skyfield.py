"""skyfield's find_events over the inputs of access_bench's horizon part, as a peer for its time.

Usage: horizon_access_skyfield.py <catalogue> [satellites (default 1000)] [sites (default 10)]

The same members (near-Earth, more than 11 revolutions a day, the first in catalogue-number order),
the same sites (latitudes spread over -60..60 degrees, longitudes over the globe, sea level), the
same 24 hours from 0h UTC of the day after the latest element-set epoch's day minus one, and the
same 10 degree mask. Prints "satellites=<n> sites=<n> skyfield_s=<s> passes=<n>" (a pass per rise,
plus one when the window opens with the satellite already up).
"""
import math
import sys
import time

from skyfield.api import EarthSatellite, load, wgs84


def main():
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    site_count = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    lines = open(path).read().splitlines()
    members, latest = {}, 0.0
    for i in range(0, len(lines) - 2, 3):
        l1, l2 = lines[i + 1], lines[i + 2]
        if float(l2[52:63]) <= 11.0:
            continue
        members[l1[2:7]] = (l1, l2)
        latest = max(latest, float(l1[18:32]))
    ts = load.timescale(builtin=True)
    keys = sorted(members)[:count]
    day = math.floor(latest - 21000.0)  # 2021 day of year of the latest epoch
    t0 = ts.utc(2021, 1, day)  # MJD 59215 + day - 1, as access_bench starts
    t1 = ts.utc(2021, 1, day + 1)
    sites = [wgs84.latlon(-60.0 + 120.0 * i / max(1, site_count - 1), -180.0 + 360.0 * i / site_count)
             for i in range(site_count)]
    start = time.perf_counter()
    passes = 0
    for key in keys:
        sat = EarthSatellite(*members[key], ts=ts)
        for site in sites:
            _, events = sat.find_events(site, t0, t1, altitude_degrees=10.0)
            edges = [e for e in events if e != 1]
            passes += edges.count(0) + (1 if edges and edges[0] == 2 else 0)
    elapsed = time.perf_counter() - start
    print(f"satellites={len(keys)} sites={len(sites)} skyfield_s={elapsed:.3f} passes={passes}")


if __name__ == "__main__":
    main()
