"""Writes brouwer_lyddane_orekit.txt: secular rates of Orekit's Brouwer-Lyddane propagator.

Orekit (orekit-jpype, needs a Java runtime) propagates Brouwer mean elements with J2, J3 and
J4 of WGS-72 (J5 and drag off) for one day; the mean elements it recovers from the osculating
state at the end give the secular rates of node, perigee and mean anomaly. Run:
    python3 make_brouwer_rates.py > brouwer_lyddane_orekit.txt
"""
import math
from importlib.metadata import version

import orekit_jpype

orekit_jpype.initVM()
from org.orekit.attitudes import FrameAlignedProvider  # noqa: E402
from org.orekit.frames import FramesFactory  # noqa: E402
from org.orekit.orbits import KeplerianOrbit, PositionAngleType  # noqa: E402
from org.orekit.propagation import PropagationType  # noqa: E402
from org.orekit.propagation.analytical import BrouwerLyddanePropagator  # noqa: E402
from org.orekit.time import AbsoluteDate  # noqa: E402

RADIUS_KM = 6378.135
MU_KM = 398600.8
J2 = 2 * 0.00054130789501014
J3 = -2.5388100430714e-06
J4 = -8.0 / 3.0 * 6.2098875e-7
DAY = 86400.0

# Orekit does not converge to mean elements below e of about 0.01.
# name, Brouwer mean semi-major axis (km), e, i, node, perigee, mean anomaly (deg)
CASES = [
    ("LEO", 6778.0, 0.01, 51.6, 30.0, 60.0, 10.0),
    ("SSO", 7078.0, 0.02, 98.2, 120.0, 90.0, 200.0),
    ("MEO", 26560.0, 0.01, 55.0, 200.0, 30.0, 100.0),
    ("Molniya", 26600.0, 0.72, 62.0, 80.0, 270.0, 5.0),
    ("Retrograde", 12000.0, 0.2, 140.0, 10.0, 45.0, 300.0),
]

frame = FramesFactory.getEME2000()
epoch = AbsoluteDate.J2000_EPOCH
args = (RADIUS_KM * 1e3, MU_KM * 1e9, -J2, -J3, -J4, 0.0)
print("# orekit-jpype", version("orekit-jpype"), "BrouwerLyddanePropagator, WGS-72 J2 J3 J4, M2 = 0; written by make_brouwer_rates.py")
print("# name  a_km  e  i_deg  node_deg  perigee_deg  mean_anomaly_deg  rates of node, perigee, mean anomaly (rad/min)")
for name, a, e, i, node, argp, m in CASES:
    rad = math.radians
    mean = KeplerianOrbit(a * 1e3, e, rad(i), rad(argp), rad(node), rad(m), PositionAngleType.MEAN, frame, epoch,
                          MU_KM * 1e9)
    prop = BrouwerLyddanePropagator(mean, FrameAlignedProvider(frame), 1000.0, *args, PropagationType.MEAN, 0.0)
    end = epoch.shiftedBy(DAY)
    later = BrouwerLyddanePropagator.computeMeanOrbit(prop.propagate(end).getOrbit(), *args, 0.0, 1e-12, 500)

    def rate(start, stop, expected):
        d = stop - start
        d += 2 * math.pi * round((expected * DAY - d) / (2 * math.pi))
        return d / DAY * 60.0

    n = math.sqrt(MU_KM / a**3)
    rates = (rate(mean.getRightAscensionOfAscendingNode(), later.getRightAscensionOfAscendingNode(), 0.0),
             rate(mean.getPerigeeArgument(), later.getPerigeeArgument(), 0.0),
             rate(mean.getMeanAnomaly(), later.getMeanAnomaly(), n))
    print(name, a, e, i, node, argp, m, " ".join(f"{r:.15e}" for r in rates))
