"""Writes reference.json: frame quantities computed by independent libraries (pyerfa, skyfield, astropy)."""
import json
import pathlib

import erfa
import numpy as np
from skyfield.sgp4lib import TEME_to_ITRF

HERE = pathlib.Path(__file__).parent
MAS = np.pi / 180 / 3600 / 1000
ARCSEC = np.pi / 180 / 3600
DJM0 = 2400000.5


def finals(name):
    rows = {}
    for line in (HERE / name).read_text().splitlines():
        mjd = int(float(line[7:15]))
        rows[mjd] = dict(xp=float(line[18:27]) * ARCSEC, yp=float(line[37:46]) * ARCSEC,
                         ut1_utc=float(line[58:68]), a=float(line[97:106]) * MAS, b=float(line[116:125]) * MAS)
    return rows


F1980, F2000 = finals("finals.1980"), finals("finals.2000")
TAI_UTC = 37.0  # from 2017-01-01


def rows(m):
    return [list(r) for r in np.asarray(m)]


def celestial_terrestrial(model, tt, ut1, xp, yp, dx, dy):
    if model == 0:
        x, y = erfa.xy06(DJM0, tt)
    else:
        gamb, phib, psib, epsa = erfa.pfw06(DJM0, tt)
        dpsi, deps = erfa.nut00b(DJM0, tt)
        x, y = erfa.fw2xy(gamb, phib, psib + dpsi, epsa + deps)
    s = erfa.s06(DJM0, tt, x, y)
    c2i = erfa.c2ixys(x + dx, y + dy, s)
    return erfa.c2tcio(c2i, erfa.era00(DJM0, ut1), erfa.pom00(xp, yp, erfa.sp00(DJM0, tt)))


def j2000_to_teme(tt, dpsi_c, deps_c):
    eps0 = erfa.obl80(DJM0, tt)
    dpsi, deps = erfa.nut80(DJM0, tt)
    n = erfa.numat(eps0, dpsi + dpsi_c, deps + deps_c)
    return erfa.rz((dpsi + dpsi_c) * np.cos(eps0), np.eye(3)) @ n @ erfa.pmat76(DJM0, tt)


functions = []
for tt, ut1 in [(51544.5, 51544.5), (58849.123456, 58849.1227), (60400.75, 60400.7499), (45000.0, 44999.9995)]:
    gamb, phib, psib, epsa = erfa.pfw06(DJM0, tt)
    x, y = erfa.xy06(DJM0, tt)
    xp, yp, dx, dy = 1.2e-6, 1.5e-6, 3e-10, -2e-10
    functions.append(dict(
        mjd_tt=tt, mjd_ut1=ut1, xp=xp, yp=yp, dx=dx, dy=dy,
        era=erfa.era00(DJM0, ut1), gmst82=erfa.gmst82(DJM0, ut1), sp00=erfa.sp00(DJM0, tt),
        obl06=erfa.obl06(DJM0, tt), obl80=erfa.obl80(DJM0, tt), pfw06=[gamb, phib, psib, epsa],
        fw2m=rows(erfa.fw2m(gamb, phib, psib, epsa)), pmat76=rows(erfa.pmat76(DJM0, tt)),
        nut80=list(erfa.nut80(DJM0, tt)), nut06a=list(erfa.nut06a(DJM0, tt)), nut00b=list(erfa.nut00b(DJM0, tt)),
        xy06=[x, y], s06=erfa.s06(DJM0, tt, x, y), c2ixys=rows(erfa.c2ixys(x, y, 1e-8)),
        pom00=rows(erfa.pom00(xp, yp, 2e-10)),
        numat80=rows(erfa.numat(erfa.obl80(DJM0, tt), erfa.nut80(DJM0, tt)[0] + 2e-9, erfa.nut80(DJM0, tt)[1] - 1e-9)),
        j2000_to_teme=rows(j2000_to_teme(tt, 2e-9, -1e-9)),
        gcrs_to_itrs_0=rows(celestial_terrestrial(0, tt, ut1, xp, yp, dx, dy)),
        gcrs_to_itrs_2=rows(celestial_terrestrial(2, tt, ut1, xp, yp, dx, dy)),
        c2t06a=rows(erfa.c2t06a(DJM0, tt, DJM0, ut1, xp, yp)),
    ))

# Earth-fixed transforms at whole UTC days, where the table rows are used as they stand.
STATES = [([6524.834, 6862.875, 6448.296], [4.901327, 5.533756, -1.976341]),
          ([-42164.1, 120.5, 35.0], [-0.0087, -3.0746, 0.0011]),
          ([1131.340, -2282.343, 6672.423], [-5.64305, 4.30333, 2.42879])]
def epoch_reference(mjd, f1980, f2000, tai_utc):
    """Transforms at a whole UTC day, where the table rows are used as they stand."""
    r80, r00 = f1980[mjd], f2000[mjd]
    ut1_80 = mjd + r80["ut1_utc"] / 86400
    ut1_00 = mjd + r00["ut1_utc"] / 86400
    tt = mjd + (tai_utc + 32.184) / 86400
    m0 = celestial_terrestrial(0, tt, ut1_00, r00["xp"], r00["yp"], r00["a"], r00["b"])
    m2 = celestial_terrestrial(2, tt, ut1_00, r00["xp"], r00["yp"], r00["a"], r00["b"])
    # Time derivative of the Precision matrix: central differences over +-20 s and +-10 s with Richardson
    # extrapolation (the plain difference is off by (omega h)^2 / 6; shorter steps drown in the 1e-14 rad
    # rounding of ERFA's Earth rotation angle), the dates split in two parts.
    def split(day, seconds):
        return DJM0 + day, seconds / 86400

    def m0_at(dt):
        t1, t2 = split(mjd, tai_utc + 32.184 + dt)
        u1, u2 = split(mjd, r00["ut1_utc"] + dt)
        x, y = erfa.xy06(t1, t2)
        c2i = erfa.c2ixys(x + r00["a"], y + r00["b"], erfa.s06(t1, t2, x, y))
        return erfa.c2tcio(c2i, erfa.era00(u1, u2), erfa.pom00(r00["xp"], r00["yp"], erfa.sp00(t1, t2)))
    m0_dot = (4 * (m0_at(10.0) - m0_at(-10.0)) / 20.0 - (m0_at(20.0) - m0_at(-20.0)) / 40.0) / 3.0
    teme_itrf, gcrs_itrf = [], []
    for r, v in STATES:
        r, v = np.array(r), np.array(v)
        ri, vi = TEME_to_ITRF(DJM0 + mjd, r, v * 86400, r80["xp"], r80["yp"], fraction_ut1=r80["ut1_utc"] / 86400)
        # PEF and ITRF with the finals.2000 values the time services and the PEF-ITRF rotation use.
        rp, vp = TEME_to_ITRF(DJM0 + mjd, r, v * 86400, 0.0, 0.0, fraction_ut1=r00["ut1_utc"] / 86400)
        r2, v2 = TEME_to_ITRF(DJM0 + mjd, r, v * 86400, r00["xp"], r00["yp"], fraction_ut1=r00["ut1_utc"] / 86400)
        teme_itrf.append(dict(teme=[list(r), list(v)], itrf=[list(ri), list(vi / 86400)],
                              pef_2000=[list(rp), list(vp / 86400)], itrf_2000=[list(r2), list(v2 / 86400)]))
        gcrs_itrf.append(dict(gcrs=[list(r), list(v)],
                              itrf_precision=[list(m0 @ r), list(m0 @ v + m0_dot @ r)],
                              itrf_speed=[list(m2 @ r), list(m2 @ v - np.cross([0, 0, 7.2921158553e-5], m2 @ r))]))
    return dict(mjd_utc=mjd, mjd_tt=tt, ut1_1980=ut1_80, ut1_2000=ut1_00, finals1980=r80, finals2000=r00,
                gcrs_to_itrs_precision=rows(m0), gcrs_to_itrs_speed=rows(m2),
                # The J2000 frame services start from J2000, not the GCRS: no pole offsets.
                j2000_to_teme=rows(j2000_to_teme(tt, 0.0, 0.0)),
                teme_itrf=teme_itrf, gcrs_itrf=gcrs_itrf)


epochs = [epoch_reference(mjd, F1980, F2000, TAI_UTC) for mjd in (58819, 58849, 58850)]
# The same at days of the Earth-orientation fixtures of tests/data/eop (the tables of the Python tests), on
# either side of the 2016-12-31 leap second.
EOP_1980, EOP_2000 = finals("../eop/finals.1980"), finals("../eop/finals.2000")
eop_epochs = [epoch_reference(57720, EOP_1980, EOP_2000, 36.0), epoch_reference(57780, EOP_1980, EOP_2000, 37.0)]

(HERE / "reference.json").write_text(json.dumps(dict(functions=functions, epochs=epochs, eop_epochs=eop_epochs), indent=1))


def astropy_teme_to_gcrs(days):
    """TEME to GCRS by astropy on the same finals rows (astropy applies no celestial-pole offsets dX, dY)."""
    import astropy.units as u
    from astropy.coordinates import GCRS, TEME, CartesianDifferential, CartesianRepresentation
    from astropy.time import Time
    from astropy.utils import iers
    iers.conf.auto_download = False
    # astropy's reader wants the whole published file; its rows for these days are the fixture's.
    iers.earth_orientation_table.set(iers.IERS_A.open("/work/shared/data/eop/finals2000A.all"))
    out = []
    for mjd in days:
        t = Time(mjd, format="mjd", scale="utc")
        for r, v in STATES:
            rep = CartesianRepresentation(r * u.km, differentials=CartesianDifferential(v * u.km / u.s))
            g = TEME(rep, obstime=t).transform_to(GCRS(obstime=t)).cartesian
            out.append(dict(mjd_utc=mjd, teme=[r, v], gcrs=[list(g.xyz.to_value(u.km)),
                                                          list(g.differentials["s"].d_xyz.to_value(u.km / u.s))]))
    return out


data = json.loads((HERE / "reference.json").read_text())
data["astropy_teme_gcrs"] = astropy_teme_to_gcrs((58819, 58849, 58850))
data["eop_astropy_teme_gcrs"] = astropy_teme_to_gcrs((57720, 57780))
(HERE / "reference.json").write_text(json.dumps(data, indent=1))
