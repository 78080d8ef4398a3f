"""Generates expected_time.json: known answers for the time-scale tests.

Oracles: astropy (leap seconds from ERFA's built-in table, which agrees with the
tai-utc.dat fixture over its whole span) for UTC -> TAI/TT/GPS; numpy cubic fits
through the finals.2000 fixture rows (read by astropy's IERS reader, UT1-UTC
turned into UT1-TAI before fitting) for UT1 - UTC; pyerfa's dtdb for TDB - TT.
Run from this directory: python3 make_expected.py
"""
import json

import erfa
import numpy as np
from astropy.table import Table
from astropy.time import Time
from astropy.utils import iers

UTC_EPOCHS = [
    "1965-06-15T12:00:00.000000000",  # drifting TAI-UTC era
    "1971-12-31T23:59:59.500000000",
    "1972-01-01T00:00:00.000000000",  # first whole-second offset (10 s)
    "1990-07-01T00:00:00.000000000",
    "2016-12-31T23:59:59.999999999",
    "2017-01-01T00:00:00.000000000",
    "2024-03-01T06:30:15.123456789",
]

# UTC epochs inside the finals fixture (MJD 57700 .. 57800); two sit on whole days,
# two straddle the 2016-12-31 leap second.
UT1_EPOCHS = [
    "2016-11-20T00:00:00.000000000",
    "2016-11-20T06:00:00.000000000",
    "2016-12-31T12:00:00.000000000",
    "2017-01-01T00:00:00.000000000",
    "2017-01-01T18:30:00.000000000",
    "2017-02-10T23:59:59.000000000",
]

TT_EPOCHS = [
    "2000-01-01T12:00:00.000000000",
    "2016-12-31T23:59:59.999999999",
    "2024-07-04T03:00:00.000000000",
    "2050-01-01T00:00:00.000000000",
]


def iso(t, suffix):
    t.precision = 9
    return t.isot + suffix


def utc_cases():
    cases = []
    for text in UTC_EPOCHS:
        t = Time(text, scale="utc", format="isot", precision=9)
        gps = Time(t.tai.jd1, t.tai.jd2 - 19.0 / 86400.0, format="jd", scale="tai")
        cases.append({"utc": text + "Z", "tai": iso(t.tai, " TAI"), "tt": iso(t.tt, " TT"),
                      "gps": iso(gps, " GPS")})
    return cases


def ut1_cases():
    table = Table.read("finals.2000", format="cds", readme=iers.IERS_A_README)
    mjd = np.asarray(table["MJD"], dtype=float)
    dut1 = np.asarray(table["UT1_UTC_A"], dtype=float)
    day_start = Time(mjd, format="mjd", scale="utc")
    tai_utc = (day_start.tai.mjd - mjd) * 86400.0
    tai_utc = np.round(tai_utc)  # whole seconds over the fixture's span
    cases = []
    for text in UT1_EPOCHS:
        # The MJD from the text itself: astropy's UTC MJD stretches a leap-second day to 86401 s.
        floor = float(round(Time(text[:10], scale="utc").mjd))
        h, mi, sec = text[11:].split(":")
        m = floor + (int(h) * 3600 + int(mi) * 60 + float(sec)) / 86400.0
        if m == floor:
            value = dut1[mjd == floor][0]
        else:
            idx = [np.flatnonzero(mjd == floor + k)[0] for k in (-1, 0, 1, 2)]
            x = mjd[idx] - floor
            y = dut1[idx] - tai_utc[idx]  # UT1 - TAI is continuous
            value = np.polyval(np.polyfit(x, y, 3), m - floor) + tai_utc[mjd == floor][0]
        ns = int(round(value * 1e9))
        cases.append({"utc": text + "Z", "ut1_minus_utc_ns": ns})
    return cases


def tdb_cases():
    cases = []
    for text in TT_EPOCHS:
        t = Time(text, scale="tt", format="isot", precision=9)
        days = int(round(Time(text[:10], scale="tt").mjd))
        h, m, s = text[11:].split(":")
        fraction = (int(h) * 3600 + int(m) * 60 + float(s)) / 86400.0
        dtdb = erfa.dtdb(2400000.5 + days, fraction, fraction, 0.0, 0.0, 0.0)
        cases.append({"tt": text + " TT", "tdb_minus_tt_ns": int(round(dtdb * 1e9)),
                      "astropy_tdb": iso(t.tdb, " TDB")})
    return cases


if __name__ == "__main__":
    with open("expected_time.json", "w") as out:
        json.dump({"utc": utc_cases(), "ut1": ut1_cases(), "tdb": tdb_cases()}, out, indent=1)
        out.write("\n")
