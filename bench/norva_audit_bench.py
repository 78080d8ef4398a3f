#!/usr/bin/env python3
"""`audit_norva_sensors` on a synthetic fleet: 10^5 records of 50 sensors against 500 element sets.

30 telescopes deliver optical records, 20 antennas radar records (two thirds) and DOA records (one
third); 90 % of the records name one of the 500 satellites, the rest are uncorrelated tracks;
every record carries a creation time. Epochs spread over one day, so every satellite caches one
day of 60 s states. The measured values are random: the audit's cost does not depend on them.

The records are built untimed; the whole call from Python (reading, delays, conversions, the
satellite cache, residuals, statistics and result dicts) is timed once untimed and then three
times, the median reported, at one worker thread and at one per logical CPU (each in its own
process, since the pool's size is fixed once it exists).

Run from the repository root with the package importable (PYTHONPATH=build/dev/python):
    python3 bench/norva_audit_bench.py [records]
"""
import datetime
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
ELSETS = 500
TELESCOPES = 30
ANTENNAS = 20
EPOCH = datetime.datetime(2017, 1, 15, tzinfo=datetime.timezone.utc)  # inside the fixture tables


def iso(seconds):
    return (EPOCH + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def fleet(count, rng):
    elsets = [{"id": f"e{k}", "satellite_id": f"sat-{k}", "epoch": iso(0.0), "type": "SGP4 with Kozai mean motion",
               "semi_major_axis": 6800.0 + 20.0 * (k % 50), "inclination": 30.0 + (k % 60), "raan": 0.72 * k,
               "eccentricity": 0.001, "argument_of_perigee": 10.0, "mean_anomaly": (37.0 * k) % 360.0,
               "mean_motion_dot": 0.0, "mean_motion_dot_dot": 0.0, "b_star": 1e-5, "ballistic_coefficient": 0.0,
               "srp_coefficient": 0.0} for k in range(ELSETS)]
    site = {"sensor_latitude": 33.8, "sensor_longitude": -106.7, "sensor_altitude": 1.5}
    optical, radar, doa = [], [], []
    for k in range(count):
        t = rng.uniform(0.0, 86400.0)
        common = {"id": f"obs-{k}", "epoch": iso(t), "creation_epoch": iso(t + rng.uniform(1.0, 600.0))}
        if rng.random() < 0.9:
            common["satellite_id"] = f"sat-{rng.randrange(ELSETS)}"
        sensor = rng.randrange(TELESCOPES + ANTENNAS)
        if sensor < TELESCOPES:
            optical.append({**common, "telescope_id": f"tel-{sensor}", "right_ascension": rng.uniform(0, 360),
                            "declination": rng.uniform(-60, 60), "angular_noise": 0.001, **site})
        elif rng.random() < 2 / 3:
            radar.append({**common, "antenna_id": f"ant-{sensor}", "range": rng.uniform(500, 3000),
                          "range_rate": rng.uniform(-7, 7), "right_ascension": rng.uniform(0, 360),
                          "declination": rng.uniform(-60, 60), **site})
        else:
            doa.append({**common, "primary_antenna_id": f"ant-{sensor}", "secondary_antenna_id": "far",
                        "tdoa": rng.uniform(-1e-3, 1e-3), "tdoa_noise": 1e-8,
                        **{"primary_" + key: v for key, v in site.items()},
                        "secondary_sensor_latitude": 39.0, "secondary_sensor_longitude": -104.0,
                        "secondary_sensor_altitude": 1.8})
    sensors = {"telescopes": [{"id": f"tel-{k}"} for k in range(TELESCOPES)],
               "antennas": [{"id": f"ant-{k}"} for k in range(TELESCOPES, TELESCOPES + ANTENNAS)]}
    return elsets, sensors, {"optical": optical, "radar": radar, "doa": doa}


def run(count, threads):
    """One process: the pool at `threads` workers, one untimed call, then three timed ones."""
    import random
    sys.path.insert(0, str(REPO / "tests" / "python"))
    import _fixture_data
    _fixture_data.install()
    import tarvelo
    from tarvelo.schemas import audit_norva_sensors
    from tarvelo.time import TimeSpan
    tarvelo.set_thread_count(threads)
    elsets, sensors, observations = fleet(count, random.Random(7))
    # Every sensor has about a day of history: unlisted, each gets a baseline block over all of it.
    spans = (TimeSpan.from_hours(1.0), TimeSpan.from_hours(12.0))
    blocks = audit_norva_sensors(elsets, sensors, observations, *spans)
    seconds = []
    for _ in range(3):
        start = time.perf_counter()
        audit_norva_sensors(elsets, sensors, observations, *spans)
        seconds.append(time.perf_counter() - start)
    return {"threads": tarvelo.get_thread_count(), "blocks": len(blocks), "seconds": statistics.median(seconds)}


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        print(json.dumps(run(int(sys.argv[2]), int(sys.argv[3]))))
        return
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    for threads in (1, 0):
        out = subprocess.run([sys.executable, __file__, "--child", str(count), str(threads)], check=True,
                             capture_output=True, text=True, env=dict(os.environ)).stdout
        result = json.loads(out.strip().splitlines()[-1])
        print(f"audit_norva_sensors: {count} records, {ELSETS} element sets, {result['blocks']} blocks, "
              f"{result['threads']} thread(s): {result['seconds']:.3f} s (median of 3)")


if __name__ == "__main__":
    main()
