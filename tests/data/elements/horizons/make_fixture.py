"""Writes sun.441, moon.441 and expected.txt of this folder with pyerfa (2.0.1.5).

The tables hold seven geocentric J2000 states 12 h apart from 2016-12-30 00:00 TDB, across the
2016-12-31 leap second and inside the finals 1980 fixture ../../eop/finals.1980 (MJD 57700 ..
57800): the Sun as minus the Earth's heliocentric state of epv00, the Moon from moon98.
expected.txt gives per record the UTC epoch and the TEME state (km, km/s): IAU 1976
precession, IAU 1980 nutation (no finals dPsi/dEps: those are offsets from the GCRS pole, not
from J2000) and the equation of the equinoxes; the velocity adds the rotation's rate as the rotated position
differenced over +-1 h. Rows "mid" give the TEME position (velocity unused) halfway between
records 0 and 1, as an oracle for interpolated lookups.
"""
import pathlib

import erfa
import numpy as np

HERE = pathlib.Path(__file__).parent
AU_KM = 149597870.7
DJM0 = 2400000.5
FIRST_JD = 2457752.5  # 2016-12-30 00:00 TDB
RECORDS = 7

def utc_of_tdb(jd):
    tt1, tt2 = erfa.tdbtt(jd, 0.0, erfa.dtdb(jd, 0.0, 0.0, 0.0, 0.0, 0.0))
    return erfa.taiutc(*erfa.tttai(tt1, tt2))


def utc_label(u1, u2):
    """A UTC instant as its label: (whole MJD, seconds of the day)."""
    y, m, d, (h, mi, sec, f) = erfa.d2dtf("UTC", 9, u1, u2)
    day1, day2 = erfa.cal2jd(y, m, d)
    return int(day2), h * 3600 + mi * 60 + sec + f * 1e-9


def rotation(label, shift=0.0):
    """J2000 to TEME at the UTC label moved by `shift` seconds of label (as epochs add spans)."""
    day, sod = label[0], label[1] + shift
    day, sod = day + int(np.floor(sod / 86400)), sod - 86400 * np.floor(sod / 86400)
    y, m, d, _ = erfa.jd2cal(DJM0, day)
    u1, u2 = erfa.dtf2d("UTC", y, m, d, int(sod // 3600), int(sod % 3600 // 60), sod % 60)
    tt1, tt2 = erfa.taitt(*erfa.utctai(u1, u2))
    dpsi, deps = erfa.nut80(tt1, tt2)
    eps0 = erfa.obl80(tt1, tt2)
    n = erfa.numat(eps0, dpsi, deps)
    return erfa.rz(dpsi * np.cos(eps0), np.eye(3)) @ n @ erfa.pmat76(tt1, tt2)


def iso(label):
    y, m, d, _ = erfa.jd2cal(DJM0, label[0])
    h, rest = divmod(label[1], 3600)
    return f"{y}-{m:02d}-{d:02d}T{int(h):02d}:{int(rest // 60):02d}:{rest % 60:09.6f}Z"


def sun(jd):
    pvh, _ = erfa.epv00(jd, 0.0)
    return -pvh[0] * AU_KM, -pvh[1] * AU_KM


def moon(jd):
    pv = erfa.moon98(jd, 0.0)
    return pv[0] * AU_KM, pv[1] * AU_KM


expected = ["# body record utc x y z vx vy vz (TEME km, km/s)\n"]
for name, state in (("sun", sun), ("moon", moon)):
    out = ["Fixture in the Horizons vector-table layout; see make_fixture.py\n", "$$SOE\n"]
    for k in range(RECORDS):
        jd = FIRST_JD + 0.5 * k
        r, v = state(jd)
        y, m, d, f = erfa.jd2cal(jd, 0.0)
        out.append(f"{jd:.9f} = A.D. {y}-{m:02d}-{d:02d} {int(round(f * 24)):02d}:00:00.0000 TDB\n")
        out.append(" " + " ".join(f"{c:.12E}" for c in r) + "\n")
        out.append(" " + " ".join(f"{c:.12E}" for c in v) + "\n")
        # The state as written, read back, so that the expected values start from the file's digits.
        r = np.array([float(f"{c:.12E}") for c in r])
        v = np.array([float(f"{c:.12E}") for c in v]) / 86400.0
        label = utc_label(*utc_of_tdb(jd))
        rot = rotation(label)
        rate = (rotation(label, 3600.0) @ r - rotation(label, -3600.0) @ r) / 7200.0
        teme_r, teme_v = rot @ r, rot @ v + rate
        expected.append(f"{name} {k} {iso(label)} " + " ".join(f"{c:.15e}" for c in (*teme_r, *teme_v)) + "\n")
    jd = FIRST_JD + 0.25
    r = np.array(state(jd)[0])
    label = utc_label(*utc_of_tdb(jd))
    expected.append(f"{name} mid {iso(label)} " + " ".join(f"{c:.15e}" for c in (*(rotation(label) @ r), 0, 0, 0)) + "\n")
    out.append("$$EOE\n")
    (HERE / f"{name}.441").write_text("".join(out))
(HERE / "expected.txt").write_text("".join(expected))
