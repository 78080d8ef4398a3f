"""Builds the public-source fixtures of this directory (see README.md).

The USNO, IERS, CelesTrak and Space Environment Technologies files are verbatim
copies of the public files, or their leading header lines plus a run of their
last rows. The two Horizons answers are composed: the frame of a real Horizons
API answer (horizons_ceres_vectors_csv.txt) around a table in the layout the
managed-file query asks for, with geocentric Sun and Moon states from ERFA.
"""
import sys
from pathlib import Path

import erfa

AU_KM = 149597870.7
SOURCE = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("/work/shared/data")
HERE = Path(__file__).parent


def lines_of(src):
    return (SOURCE / src).read_text().splitlines(keepends=True)


def copy(src, dst):
    (HERE / dst).write_bytes((SOURCE / src).read_bytes())


def tail_from(src, dst, header_lines, first_row_prefix):
    """The first `header_lines` lines, then every line from the first row that starts with the prefix."""
    lines = lines_of(src)
    start = next(i for i, line in enumerate(lines) if line.startswith(first_row_prefix))
    (HERE / dst).write_text("".join(lines[:header_lines] + lines[start:]))


def horizons(dst, target, state):
    real = (HERE / "horizons_ceres_vectors_csv.txt").read_text().splitlines(keepends=True)
    eoe = real.index("$$EOE\n")
    time_notes = real[eoe + 2:real.index("REFERENCE FRAME AND COORDINATES\n")]  # after the closing banner
    credits = real[real.index("Computations by ...\n"):]
    records = []
    for k in range(5):  # 2026-03-01 00:00 TDB onward, every 12 h
        jd = 2461100.5 + 0.5 * k
        (x, y, z), (vx, vy, vz) = state(jd)
        day, hour = 1 + k // 2, "00" if k % 2 == 0 else "12"
        records.append(f"{jd:.9f} = A.D. 2026-Mar-0{day} {hour}:00:00.0000 TDB \n")
        records.append(f" {x:22.15E}{y:23.15E}{z:23.15E}\n")
        records.append(f" {vx:22.15E}{vy:23.15E}{vz:23.15E}\n")
    stars = "*" * 79 + "\n"
    header = real[:3] + [
        stars,
        "Ephemeris / API_USER Sun Mar  1 00:00:00 2026 Pasadena, USA      / Horizons\n",
        stars,
        f"Target body name: {target:<32}{{source: DE441}}\n",
        "Center body name: Earth (399)                     {source: DE441}\n",
        "Center-site name: GEOCENTRIC\n",
        stars,
        "Start time      : A.D. 2026-Mar-01 00:00:00.0000 TDB\n",
        "Stop  time      : A.D. 2026-Mar-03 00:00:00.0000 TDB\n",
        "Step-size       : 720 minutes\n",
        stars,
        "Center geodetic : 0.0, 0.0, -6378.137              {E-lon(deg),Lat(deg),Alt(km)}\n",
        "Center cylindric: 0.0, 0.0, 0.0                    {E-lon(deg),Dxy(km),Dz(km)}\n",
        "Center radii    : 6378.137, 6378.137, 6356.752 km  {Equator_a, b, pole_c}\n",
        "Output units    : KM-D\n",
        "Calendar mode   : Mixed Julian/Gregorian\n",
        "Output type     : GEOMETRIC cartesian states\n",
        "Output format   : 2 (position and velocity)\n",
        "Reference frame : ICRF\n",
        stars,
        "$$SOE\n",
    ]
    frame = [
        "REFERENCE FRAME AND COORDINATES\n", "\n",
        "  International Celestial Reference Frame (ICRF)\n", "\n",
        "  Symbol meaning:\n", "\n",
        "    JDTDB    Julian Day Number, Barycentric Dynamical Time\n",
        "      X      X-component of position vector (km)\n",
        "      Y      Y-component of position vector (km)\n",
        "      Z      Z-component of position vector (km)\n",
        "      VX     X-component of velocity vector (km/day)\n",
        "      VY     Y-component of velocity vector (km/day)\n",
        "      VZ     Z-component of velocity vector (km/day)\n", "\n",
        "ABERRATIONS AND CORRECTIONS\n", "\n",
        " Geometric state vectors have NO corrections or aberrations applied.\n", "\n",
    ]
    footer = ["$$EOE\n", stars] + time_notes + frame + credits
    (HERE / dst).write_text("".join(header + records + footer))


def sun(jd):
    pvh, _ = erfa.epv00(jd, 0.0)
    return [-c * AU_KM for c in pvh[0]], [-c * AU_KM for c in pvh[1]]


def moon(jd):
    pv = erfa.moon98(jd, 0.0)
    return [c * AU_KM for c in pv[0]], [c * AU_KM for c in pv[1]]


copy("eop/tai-utc.dat", "tai-utc.dat")
tail_from("eop/finals.all", "finals.all.iau1980.txt", 0, "26 1 1 ")
tail_from("eop/finals2000A.all", "finals.all.iau2000.txt", 0, "26 1 1 ")
tail_from("spaceweather/SW-All.csv", "SW-All.csv", 1, "2026-01-01,")
tail_from("spaceweather/SOLFSMY.TXT", "SOLFSMY.TXT", 4, "  2025   1 ")
tail_from("spaceweather/DTCFILE.TXT", "DTCFILE.TXT", 0, "DTC 2021   1 ")
horizons("horizons_sun.txt", "Sun (10)", sun)
horizons("horizons_moon.txt", "Moon (301)", moon)
