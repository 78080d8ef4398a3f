"""Writes brouwer_lyddane_orekit.txt: secular rates of Orekit's Brouwer-Lyddane propagator.

Orekit (orekit-jpype, needs a Java runtime) propagates Brouwer mean elements with J2, J3 and
J4 of WGS-72 (J5 and drag off) for one day; the mean elements it recovers from the osculating
state at the end give the secular rates of node, perigee and mean anomaly. Run:
    python3 make_brouwer_rates.py > brouwer_lyddane_orekit.txt
"""
import math
from importlib.metadata import version

from orekit_brouwer import J2, J3, J4, MU_KM, BrouwerLyddanePropagator, epoch, mean_propagator, zonal_args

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

args = zonal_args((J2, J3, J4))
print("# orekit-jpype", version("orekit-jpype"), "BrouwerLyddanePropagator, WGS-72 J2 J3 J4, M2 = 0; written by make_brouwer_rates.py")
print("# name  a_km  e  i_deg  node_deg  perigee_deg  mean_anomaly_deg  rates of node, perigee, mean anomaly (rad/min)")
for name, a, e, i, node, argp, m in CASES:
    mean, prop = mean_propagator(a, e, i, node, argp, m, (J2, J3, J4))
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
