"""Builds the data-service fixtures of this directory (see README.md).

Excerpts are cut from the public files named in README.md; sun.441 and moon.441
are geocentric J2000 states from ERFA (pyerfa): the Sun as minus the Earth's
heliocentric position of epv00, the Moon from moon98.
"""
import sys
from pathlib import Path

import erfa

AU_KM = 149597870.7
SOURCE = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("/work/shared/data")
HERE = Path(__file__).parent


def copy(src, dst):
    (HERE / dst).write_bytes((SOURCE / src).read_bytes())


def excerpt(src, dst, keep):
    lines = (SOURCE / src).read_text().splitlines(keepends=True)
    (HERE / dst).write_text("".join(line for line in lines if keep(line)))


def horizons(name, state):
    out = ["Fixture in the Horizons vector-table layout; see README.md\n", "$$SOE\n"]
    for k in range(4):
        jd = 2455750.5 + 0.5 * k  # 2011-07-05 onward, TDB
        (x, y, z), (vx, vy, vz) = state(jd)
        out.append(f"{jd:.9f} = A.D. 2011-Jul-0{5 + k // 2} {'00' if k % 2 == 0 else '12'}:00:00.0000 TDB\n")
        out.append(f" {x:.12E} {y:.12E} {z:.12E}\n")
        out.append(f" {vx:.12E} {vy:.12E} {vz:.12E}\n")
    out.append("$$EOE\n")
    (HERE / name).write_text("".join(out))


def sun(jd):
    pvh, _ = erfa.epv00(jd, 0.0)
    return [-c * AU_KM for c in pvh[0]], [-c * AU_KM for c in pvh[1]]


def moon(jd):
    pv = erfa.moon98(jd, 0.0)
    return [c * AU_KM for c in pv[0]], [c * AU_KM for c in pv[1]]


copy("eop/finals.daily.2011-07", "finals.1980")
copy("eop/finals2000A.daily.2011-07", "finals.2000")
copy("eop/tai-utc.dat", "tai-utc.dat")
excerpt("spaceweather/SW-All.csv", "space-weather.csv", lambda l: l.startswith("DATE,") or l.startswith("2011-0"))
excerpt("spaceweather/SOLFSMY.TXT", "SOLFSMY.TXT", lambda l: l.startswith("#") or l.startswith("  2011 18"))
excerpt("spaceweather/DTCFILE.TXT", "DTCFILE.TXT", lambda l: l.startswith("DTC 2011 18"))
horizons("sun.441", sun)
horizons("moon.441", moon)
