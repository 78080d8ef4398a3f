"""Writes brouwer_long_period_orekit.txt: the J3, J4 and J5 long-period corrections of Orekit's
Brouwer-Lyddane propagator.

For each set of Brouwer mean elements, Orekit (orekit-jpype, needs a Java runtime) gives the
osculating elements at the epoch twice, with the WGS-72 J2 to J5 and with J2 alone; the
differences of eccentricity, node and mean longitude (M + perigee + node) are the long-period
terms of the odd zonals and J4, which the short-period J2 terms do not touch. Orekit's
inclination terms of J4 and J5 break the conservation of the polar angular momentum that the
theory rests on, so the inclination is not written. Run:
    python3 make_brouwer_long_period.py > brouwer_long_period_orekit.txt
"""
import math
from importlib.metadata import version

from orekit_brouwer import J2, J3, J4, J5, KeplerianOrbit, epoch, mean_propagator

# name, Brouwer mean semi-major axis (km), e, i, node, perigee, mean anomaly (deg)
CASES = [
    ("LEO", 6778.0, 0.01, 51.6, 30.0, 60.0, 10.0),
    ("SSO", 7078.0, 0.02, 98.2, 120.0, 60.0, 200.0),
    ("MEO", 26560.0, 0.01, 55.0, 200.0, 30.0, 100.0),
    ("Molniya", 26600.0, 0.72, 63.4, 80.0, 250.0, 5.0),
    ("Critical", 12000.0, 0.3, 63.43494882, 40.0, 200.0, 100.0),
    ("NearCritical", 15000.0, 0.45, 62.0, 300.0, 35.0, 250.0),
    ("GTO", 24400.0, 0.73, 7.0, 10.0, 178.0, 40.0),
    ("Retrograde", 12000.0, 0.2, 140.0, 10.0, 45.0, 300.0),
    ("Polar", 9000.0, 0.1, 90.0, 250.0, 120.0, 60.0),
    ("Eccentric", 20000.0, 0.6, 30.0, 150.0, 315.0, 180.0),
]


def osculating(case, zonals):
    _, prop = mean_propagator(*case[1:], zonals)
    o = KeplerianOrbit(prop.propagate(epoch).getOrbit())
    node = o.getRightAscensionOfAscendingNode()
    return o.getE(), node, node + o.getPerigeeArgument() + o.getMeanAnomaly()


def wrap(x):
    return (x + math.pi) % (2 * math.pi) - math.pi


print("# orekit-jpype", version("orekit-jpype"), "BrouwerLyddanePropagator, WGS-72 J2 to J5 minus J2 alone, M2 = 0;",
      "written by make_brouwer_long_period.py")
print("# name  a_km  e  i_deg  node_deg  perigee_deg  mean_anomaly_deg  corrections of e, node (rad), mean longitude (rad)")
for case in CASES:
    full = osculating(case, (J2, J3, J4, J5))
    j2 = osculating(case, (J2, 0.0, 0.0, 0.0))
    diff = (full[0] - j2[0], wrap(full[1] - j2[1]), wrap(full[2] - j2[2]))
    print(*case, " ".join(f"{d:.12e}" for d in diff))
