"""Builds sun.441 and moon.441 of this directory (see README.md): geocentric J2000 states from
ERFA (pyerfa), the Sun as minus the Earth's heliocentric position of epv00, the Moon from
moon98, every 6 hours TDB from 2016-12-24 to 2017-02-21 (MJD 57746 .. 57805), in the Horizons
vector-table layout (km, km/day)."""
from pathlib import Path

import erfa

AU_KM = 149597870.7
HERE = Path(__file__).parent
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def sun(jd):
    pvh, _ = erfa.epv00(jd, 0.0)
    return [-c * AU_KM for c in pvh[0]], [-c * AU_KM for c in pvh[1]]


def moon(jd):
    pv = erfa.moon98(jd, 0.0)
    return [c * AU_KM for c in pv[0]], [c * AU_KM for c in pv[1]]


def horizons(name, state):
    out = ["Fixture in the Horizons vector-table layout; see README.md\n", "$$SOE\n"]
    for k in range(4 * 59 + 1):
        jd = 2400000.5 + 57746.0 + 0.25 * k
        year, month, day, fraction = erfa.jd2cal(jd, 0.0)
        hour = round(fraction * 24)
        (x, y, z), (vx, vy, vz) = state(jd)
        out.append(f"{jd:.9f} = A.D. {year}-{MONTHS[month - 1]}-{day:02d} {hour:02d}:00:00.0000 TDB\n")
        out.append(f" {x:.12E} {y:.12E} {z:.12E}\n")
        out.append(f" {vx:.12E} {vy:.12E} {vz:.12E}\n")
    out.append("$$EOE\n")
    (HERE / name).write_text("".join(out))


horizons("sun.441", sun)
horizons("moon.441", moon)
