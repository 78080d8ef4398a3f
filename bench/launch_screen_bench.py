"""A direct-ascent plus co-orbital screen of a 1,000-object low-orbit catalogue at one liftoff
epoch, and the screen's Lambert solves per second next to lamberthub's izzo2015 on the same
direct-ascent geometries (pad to each target's positions on the 30 s crossing grid).

The solve count of the screen is an upper bound (2 branches per crossing sample of every target
not pruned by the energy bound), so its rate is a lower bound of the true per-solve rate.
Usage: PYTHONPATH=build/dev/python python3 bench/launch_screen_bench.py
"""
import math
import sys
import time
from pathlib import Path

import numpy as np
from lamberthub import izzo2015
from sgp4 import exporter
from sgp4.api import WGS72, Satrec

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "python"))
import _fixture_data  # noqa: E402

_fixture_data.install()

from tarvelo import bodies, elements, events  # noqa: E402
from tarvelo.enums import LaunchInterceptMode, PerformancePriority, ReferenceFrame, TimeSystem  # noqa: E402
from tarvelo.time import ModifiedJulianDate  # noqa: E402

MU = 398600.4418
COUNT = 1000
HORIZON = 3600.0
EPOCH = ModifiedJulianDate(57750, 0, TimeSystem.UTC)
PAD = elements.GeodeticPosition(math.radians(28.5), math.radians(-80.6), 0.0)
SITE = bodies.LaunchSite(PAD, 0.5, 2.0)


def stage(dry, propellant, isp, thrust):
    return bodies.LaunchStage(dry, [bodies.Tank("p", propellant)], bodies.Thruster("e", thrust, isp))


def catalogue():
    rng = np.random.default_rng(7)
    members, records = bodies.Constellation(), []
    for k in range(COUNT):
        record = Satrec()
        record.sgp4init(WGS72, "i", 10000 + k, EPOCH.days + 2400000.5 - 2433281.5, 0.0, 0.0, 0.0,
                        rng.uniform(0.0, 0.02), rng.uniform(0, 2 * math.pi), rng.uniform(0.3, 1.7),
                        rng.uniform(0, 2 * math.pi), rng.uniform(0.055, 0.068), rng.uniform(0, 2 * math.pi))
        line1, line2 = exporter.export_tle(record)
        members[f"s{k}"] = bodies.Satellite.from_tle(elements.TLE(line1, line2))
        records.append(Satrec.twoline2rv(line1, line2))
    return members, records


def main():
    members, records = catalogue()
    lifter = bodies.LaunchVehicle([stage(20000.0, 400000.0, 320.0, 8.0e6), stage(3000.0, 40000.0, 350.0, 2.0e5)], 500)
    turn = elements.GravityTurnSteering(0.45, elements.KickTrigger.Altitude(2000.0)).with_cutoff(400.0)
    config = events.LaunchScreenConfig().with_co_orbital(events.CoOrbitalScreenConfig(1.2, turn, 2))
    for modes in ([LaunchInterceptMode.DirectAscent], [LaunchInterceptMode.DirectAscent, LaunchInterceptMode.CoOrbital]):
        start = time.perf_counter()
        report = events.screen_launch_intercepts(lifter, SITE, EPOCH, HORIZON, modes, config, members)
        elapsed = time.perf_counter() - start
        print(f"{'+'.join(str(m) for m in modes)}: {COUNT} targets, {len(report)} flagged, {elapsed:.3f} s")
        if len(modes) == 1:
            solves = COUNT * int(HORIZON // 30) * 2
            print(f"  screen: at most {solves} Lambert solves, >= {solves / elapsed:,.0f} per second (all threads)")

    teme = PAD.get_state_at_epoch(EPOCH, ReferenceFrame.ITRF).to_reference_frame(ReferenceFrame.TEME,
                                                                                PerformancePriority.Balanced)
    r1 = np.array([teme.position.x, teme.position.y, teme.position.z])
    cases = []
    for record in records[:50]:
        for k in range(1, int(HORIZON // 30) + 1):
            _, r2, _ = record.sgp4_tsince(30.0 * k / 60.0)
            cases.append((np.array(r2), 30.0 * k))
    izzo2015(MU, r1, cases[0][0], cases[0][1])  # compiles
    start = time.perf_counter()
    for r2, tof in cases:
        for prograde in (True, False):
            try:
                izzo2015(MU, r1, r2, tof, prograde=prograde, maxiter=100)
            except Exception:  # noqa: BLE001 (a failed branch counts as a solve attempt)
                pass
    elapsed = time.perf_counter() - start
    print(f"lamberthub izzo2015: {2 * len(cases)} solves, {2 * len(cases) / elapsed:,.0f} per second (one thread)")


if __name__ == "__main__":
    main()
