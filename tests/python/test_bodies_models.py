"""Sun, Moon and Earth models, force functions, atmosphere models and visual magnitudes."""
import json
import math
import shutil
from pathlib import Path

import astropy.units as u
import erfa
import numpy as np
import pymsis
import pytest
from astropy.coordinates import GCRS, TEME, CartesianDifferential, CartesianRepresentation, get_body_barycentric_posvel
from astropy.time import Time
from astropy.utils import iers

from _tarvelo import bodies, enums, elements, time

TABLES = Path(__file__).resolve().parents[1] / "data" / "eop"
AU_KM = 149597870.7
MU = 398600.4418
R_EQ = 6378.137
IDENTITY = ((1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (0.0, 0.0, 1.0))
EGM = enums.EarthGravityModel


def j2_closed_form(r, mu, j2, r_eq):
    x, y, z = r
    rn = math.sqrt(x * x + y * y + z * z)
    k = 1.5 * j2 * mu * r_eq**2 / rn**5
    f = 5.0 * z * z / rn**2
    return (-mu * x / rn**3 + k * x * (f - 1), -mu * y / rn**3 + k * y * (f - 1), -mu * z / rn**3 + k * z * (f - 3))


def test_point_mass_and_zonal_against_closed_forms():
    r = (6800.0, -1200.0, 2500.0)
    rn = math.dist(r, (0, 0, 0))
    assert bodies.acceleration_point_mass(r, MU) == pytest.approx([-MU * c / rn**3 for c in r], rel=1e-14)
    assert bodies.acceleration_zonal(r, MU, 0.0, 0.0, 0.0, R_EQ) == pytest.approx(
        bodies.acceleration_point_mass(r, MU), rel=1e-14)
    assert bodies.acceleration_zonal(r, MU, 1.08263e-3, 0.0, 0.0, R_EQ) == pytest.approx(
        j2_closed_form(r, MU, 1.08263e-3, R_EQ), rel=1e-13)
    for zero in (bodies.acceleration_point_mass((0.0, 0.0, 0.0), MU),
                 bodies.acceleration_zonal((0.0, 0.0, 0.0), MU, 1e-3, 1e-6, 1e-6, R_EQ),
                 bodies.acceleration_third_body((1.0, 2.0, 3.0), (1.0, 2.0, 3.0), 4902.8)):
        assert zero == (0.0, 0.0, 0.0)


def test_third_body_equals_direct_difference():
    r, s, mu = (7000.0, 300.0, -200.0), (-250000.0, 280000.0, 90000.0), 4902.800118
    d = [si - ri for si, ri in zip(s, r)]
    dn, sn = math.dist(s, r), math.dist(s, (0, 0, 0))
    direct = [mu * (di / dn**3 - si / sn**3) for di, si in zip(d, s)]
    assert bodies.acceleration_third_body(r, s, mu) == pytest.approx(direct, rel=1e-9)


def test_spherical_harmonics_and_tide():
    r = (7000.0, 0.0, 0.0)
    full = bodies.acceleration_spherical_harmonics(r, IDENTITY, EGM.EGM96, None)
    assert bodies.acceleration_spherical_harmonics(r, IDENTITY, EGM.EGM96, 100) == full
    model = bodies.Earth.egm_96
    # degree 2 against the J2 closed form: J2 moves it ~1e-5 km/s^2, the sectoral C22/S22 below 1e-7
    deg2 = bodies.acceleration_spherical_harmonics((6000.0, 2000.0, 3000.0), IDENTITY, EGM.EGM96, 2)
    zonal = bodies.acceleration_zonal((6000.0, 2000.0, 3000.0), model.mu, model.j2, 0.0, 0.0, model.equatorial_radius)
    assert deg2 == pytest.approx(zonal, abs=1e-7)
    with pytest.raises(OverflowError):
        bodies.acceleration_spherical_harmonics(r, IDENTITY, EGM.EGM96, -1)
    with pytest.raises(TypeError, match="argument 'inertial_to_body_fixed'"):
        bodies.acceleration_spherical_harmonics(r, [list(row) for row in IDENTITY], EGM.EGM96, None)
    tide = bodies.solid_earth_tide_acceleration(r, (1.496e8, 0.0, 0.0), (0.0, 384400.0, 0.0), IDENTITY, EGM.EGM96,
                                                1.32712440018e11, 4902.800118)
    assert 1e-12 < math.dist(tide, (0, 0, 0)) < 1e-9


def test_earth_models():
    assert bodies.Earth.egm_96 is bodies.Earth.egm_96
    w84 = bodies.Earth.wgs_84
    assert (w84.mu, w84.equatorial_radius, w84.j2) == (398600.4418, 6378.137, 0.001082629989052)
    w72 = bodies.Earth.wgs_72
    assert (w72.mu, w72.j3, w72.flattening) == (398600.8, -2.53881e-06, 0.003352779454167505)
    assert bodies.Earth.egm_2008.j4 == -1.61998168565e-06
    a, b = EGM.EGM2008.earth_model(), EGM.EGM2008.earth_model()
    assert a is not b and a.j2 == b.j2 == bodies.Earth.egm_2008.j2
    assert (EGM.EGM2008.get_value(), EGM.WGS84.get_value(), repr(EGM.EGM96)) == (1, 2, "EarthGravityModel('EGM96')")
    for cls in (bodies.Sun, bodies.Moon, bodies.Earth, bodies.EarthModel, bodies.AtmosphereModel):
        with pytest.raises(TypeError, match=f"cannot create 'tarvelo.bodies.{cls.__name__}' instances"):
            cls()


def test_sun_and_moon_analytic_positions_against_erfa():
    tt = time.ModifiedJulianDate.from_float(51604.5, enums.TimeSystem.TT)  # 2000-03-01 12:00 TT
    sun = bodies.Sun.get_position_at_epoch(tt, enums.PerformancePriority.Balanced)
    pvh, _ = erfa.epv00(2400000.5, 51604.5)  # heliocentric Earth, au
    earth = np.asarray(pvh["p"] if pvh.dtype.names else pvh[0], dtype=float).reshape(3)
    expected = -earth / np.linalg.norm(earth)
    got = np.array([sun.x, sun.y, sun.z])
    assert math.degrees(math.acos(np.dot(got / np.linalg.norm(got), expected))) < 0.02
    moon = bodies.Moon.get_position_at_epoch(tt, enums.PerformancePriority.Speed)
    assert 356000 < moon.magnitude < 407000
    with pytest.raises(TypeError, match="argument 'priority'"):
        bodies.Sun.get_position_at_epoch(tt, 1)


# Sun and Moon states from their files. The files are written here in the Horizons vector
# layout the README gives (geocentric, ICRF axes, TDB Julian dates, km and km/day, every 12 h)
# over 2017-01-05 .. 2017-01-15, inside the finals 1980 fixture: the Sun from ERFA (minus the
# Earth's heliocentric state of epv00), the Moon from astropy's built-in ephemeris (ERFA's
# moon98, the ephemeris get_body uses).
FIRST_JD, RECORDS = 2457758.5, 21


def sun_icrs(jd):
    pvh, _ = erfa.epv00(jd, 0.0)
    return -pvh[0] * AU_KM, -pvh[1] * AU_KM / 86400.0


def moon_icrs(jd):
    """The Moon's geometric geocentric state (km, km/s) from astropy's built-in ephemeris."""
    t = Time(jd, format="jd", scale="tdb")
    (rm, vm), (re, ve) = (get_body_barycentric_posvel(b, t, ephemeris="builtin") for b in ("moon", "earth"))
    return (rm - re).xyz.to_value("km"), (vm - ve).xyz.to_value("km/s")


def horizons_file(path, states):
    lines = ["Written from ERFA in the Horizons vector-table layout\n", "$$SOE\n"]
    for k in range(RECORDS):
        jd = FIRST_JD + 0.5 * k
        r, v = states(jd)
        y, m, d, f = erfa.jd2cal(jd, 0.0)
        lines.append(f"{jd:.9f} = A.D. {y}-{m:02d}-{d:02d} {round(f * 24):02d}:00:00.0000 TDB\n")
        lines.append(" " + " ".join(f"{c:.15E}" for c in r) + "\n")
        lines.append(" " + " ".join(f"{c:.15E}" for c in v * 86400.0) + "\n")
    path.write_text("".join(lines + ["$$EOE\n"]))


def sun_teme(utc_mjd):
    """The Sun's TEME state at a UTC instant from ERFA, the ICRF axes taken as J2000 as the file
    reader takes them: IAU 1976 precession, IAU 1980 nutation and the equation of the equinoxes
    dpsi cos(eps0); the velocity gains the frame's rate, from rotations 60 s apart."""
    def at(seconds):
        tt = erfa.taitt(*erfa.utctai(2400000.5, utc_mjd + seconds / 86400.0))
        dpsi, deps = erfa.nut80(*tt)
        eps0 = erfa.obl80(*tt)
        return erfa.rz(dpsi * np.cos(eps0), np.eye(3)) @ erfa.numat(eps0, dpsi, deps) @ erfa.pmat76(*tt), tt
    rotation, tt = at(0.0)
    r, v = sun_icrs(tt[0] + tt[1] + erfa.dtdb(*tt, 0.0, 0.0, 0.0, 0.0) / 86400.0)
    rate = (at(60.0)[0] - at(-60.0)[0]) / 120.0
    return rotation @ r, rotation @ v + rate @ r


def moon_teme(utc_mjd):
    """The Moon's geometric TEME state at a UTC instant from astropy alone: its built-in
    ephemeris and its own TEME frame (reached through ITRS with the bundled IERS table)."""
    with iers.conf.set_temp("auto_download", False):
        t = Time(utc_mjd, format="mjd", scale="utc")
        r, v = moon_icrs(t.tdb.jd1 + t.tdb.jd2)
        state = CartesianRepresentation(r * u.km).with_differentials(CartesianDifferential(v * u.km / u.s))
        teme = GCRS(state, obstime=t).transform_to(TEME(obstime=t))
        return teme.cartesian.xyz.to_value("km"), teme.velocity.d_xyz.to_value("km/s")


def body_states(run_fresh, tmp_path, monkeypatch, queries):
    """{body: [(days, nanoseconds, time system, position, velocity) or None]} of the Sun and Moon
    states at UTC MJDs, asked in a fresh process over the files above."""
    horizons_file(tmp_path / "sun.441", sun_icrs)
    horizons_file(tmp_path / "moon.441", moon_icrs)
    for name in ("finals.1980", "finals.2000", "tai-utc.dat"):
        shutil.copy(TABLES / name, tmp_path / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(tmp_path))
    monkeypatch.delenv("TARVELO_ASSET_DIRECTORY", raising=False)
    monkeypatch.setenv("TARVELO_DATA_URL_BASE", "http://127.0.0.1:9/")
    monkeypatch.setenv("TARVELO_DATA_AUTO_UPDATE", "0")
    out = run_fresh(f"""
        import json
        from _tarvelo import bodies, enums, time
        def row(s):
            if s is None:
                return None
            assert s.reference_frame == enums.ReferenceFrame.TEME and s.acceleration is None
            p, v = s.position, s.velocity
            return [s.epoch.days, s.epoch.nanoseconds, s.epoch.time_system.get_name(), [p.x, p.y, p.z],
                    [v.x, v.y, v.z]]
        queries = [time.ModifiedJulianDate.from_float(q, enums.TimeSystem.UTC) for q in {list(queries)!r}]
        print(json.dumps({{"sun": [row(bodies.Sun.get_state_at_epoch(q)) for q in queries],
                          "moon": [row(bodies.Moon.get_state_at_epoch(q)) for q in queries]}}))
    """)
    return json.loads(out)


def test_sun_and_moon_states_against_erfa_and_astropy(run_fresh, tmp_path, monkeypatch):
    # UTC instants on, between and a quarter of the way between the 12 h records.
    queries = [57759.25 + 0.125 * k for k in range(50)]
    got = body_states(run_fresh, tmp_path, monkeypatch, queries)
    for body, oracle in (("sun", sun_teme), ("moon", moon_teme)):
        worst = np.zeros(2)
        for q, (days, nanoseconds, system, r, v) in zip(queries, got[body]):
            assert (days + nanoseconds / 86.4e12, system) == (pytest.approx(q, abs=1e-9), "UTC")
            want_r, want_v = oracle(q)
            errors = np.linalg.norm(np.subtract(r, want_r)), np.linalg.norm(np.subtract(v, want_v))
            worst = np.maximum(worst, errors)
        # Cubic Hermite interpolation over 12 h records errs by about h^4/384 times the fourth
        # derivative, ~n^4 r with n the body's geocentric motion: some 2 m for the Sun and 0.2 km
        # for the Moon, whose velocity errs by a few 1e-5 km/s. The Moon's oracle also takes the
        # file's ICRF axes through the frame bias the reader leaves out (0.07 km).
        bound = {"sun": (0.01, 1e-6), "moon": (0.5, 5e-5)}[body]
        assert worst[0] < bound[0] and worst[1] < bound[1], (body, worst)


def test_sun_and_moon_states_outside_the_tables_and_without_files(run_fresh, tmp_path, monkeypatch):
    # Before the first record (2017-01-05 00:00 TDB) and long after the last (2017-01-15 00:00
    # TDB) there is no state: the error names the file, the dates it holds and the fix.
    body_states(run_fresh, tmp_path, monkeypatch, [])
    out = run_fresh("""
        from _tarvelo import bodies, enums, time
        for mjd in (57700.5, 57790.0):
            utc = time.ModifiedJulianDate.from_float(mjd, enums.TimeSystem.UTC)
            for call in (lambda: bodies.Sun.get_state_at_epoch(utc), lambda: bodies.Moon.get_state_at_epoch(utc),
                         lambda: bodies.Sun.get_position_at_epoch(utc, enums.PerformancePriority.Precision),
                         lambda: enums.CelestialBody.Moon.get_position_at_epoch(utc,
                                                                                enums.PerformancePriority.Precision)):
                try:
                    print("answered", call())
                except ValueError as error:
                    print(error)
    """).splitlines()
    assert len(out) == 8
    for line, name, body, date in zip(out, ["sun.441", "moon.441"] * 4, ["Sun", "Moon"] * 4,
                                      ["2016-11-08T12:00"] * 4 + ["2017-02-06T00:00"] * 4):
        assert line.startswith(f"{name} at {tmp_path / name} holds the {body} from 2017-01-04T23:58:50.8"), line
        assert f" to 2017-01-14T23:58:50.8" in line and f"not {date}" in line and "Fix: " in line, line
    for name in ("sun.441", "moon.441"):
        (tmp_path / name).unlink()
    out = run_fresh("""
        from _tarvelo import bodies, enums, time
        tt = time.ModifiedJulianDate.from_float(57760.0, enums.TimeSystem.TT)
        print(bodies.Sun.get_state_at_epoch(tt), bodies.Moon.get_state_at_epoch(tt))
        print(bodies.Sun.get_state_at_epoch.__text_signature__)
        try:
            bodies.Moon.get_state_at_epoch(57760.0)
        except TypeError as error:
            print(error)
    """)
    assert out.splitlines() == ["None None", "(epoch)",
                                "argument 'epoch': 'float' object cannot be cast as 'ModifiedJulianDate'"]


def test_srp():
    sat, sun = elements.CartesianVector(7000.0, 0.0, 0.0), elements.CartesianVector(1.496e8, 0.0, 0.0)
    lit = bodies.Sun.get_srp_acceleration(sat, sun, 1.5, 0.02)
    assert lit.x < 0 < -lit.x < 1e-9
    hidden = elements.CartesianVector(-7000.0, 0.0, 0.0)
    assert bodies.Sun.get_srp_acceleration_with_shadow(hidden, sun, 1.5, 0.02, True).magnitude == 0.0
    assert bodies.Sun.get_srp_acceleration_with_shadow(hidden, sun, 1.5, 0.02, False).magnitude > 0.0
    with pytest.raises(TypeError, match="argument 'position_sat'"):
        bodies.Sun.get_srp_acceleration((7000.0, 0.0, 0.0), sun, 1.5, 0.02)


@pytest.mark.parametrize("alt", [120.0, 400.0, 800.0])
def test_nrlmsise00_density_matches_pymsis_quiet_defaults(alt):
    # altitude-only input: day 172, 12:00 UT, lat = lon = 0, F10.7 = 150, Ap = 4
    expected = pymsis.calculate(np.datetime64("2000-06-20T12:00"), 0.0, 0.0, alt, 150.0, 150.0, [[4.0] * 7],
                                version=0)[..., 0].item()
    assert bodies.AtmosphereModel.nrlmsise00().density(alt) == pytest.approx(expected, rel=1e-5)


def test_atmosphere_models():
    names = {f: getattr(bodies.AtmosphereModel, f)().name for f in
             ("exponential", "nrlmsise00", "harris_priester", "jacchia_bowman_2008")}
    assert names == {"exponential": "Exponential", "nrlmsise00": "NRLMSISE00", "harris_priester": "HarrisPriester",
                     "jacchia_bowman_2008": "JacchiaBowman2008"}
    exp = bodies.AtmosphereModel.exponential()
    assert exp is not bodies.AtmosphereModel.exponential()
    assert repr(exp) == "AtmosphereModel(name=Exponential)"
    assert exp.density(-5.0) == 1.225 and exp.density(1000.0) == 0.0
    v = elements.CartesianVector(7.5, 0.0, 0.0)
    assert exp.drag_acceleration(1200.0, v, 2.2, 0.01).magnitude == 0.0
    assert exp.drag_acceleration(300.0, elements.CartesianVector(0.0, 0.0, 0.0), 2.2, 0.01).magnitude == 0.0
    # -1/2 rho Cd (A/m) v^2 with the table's 2.418e-11 kg/m^3 at 300 km (Vallado, Table 8-4):
    # 0.5 * 2.418e-11 * 2.2 * 0.01 * 7500^2 m/s^2.
    a = exp.drag_acceleration(300.0, v, 2.2, 0.01)
    assert a.x == pytest.approx(-1.4961375e-8, rel=1e-12) and (a.y, a.z) == (0.0, 0.0)
    with pytest.raises(TypeError, match="argument 'velocity_rel'"):
        exp.drag_acceleration(300.0, (7.5, 0.0, 0.0), 2.2, 0.01)
    with pytest.raises(TypeError, match="argument 'altitude'"):
        exp.density("300")


def test_visual_magnitudes():
    log2 = math.log10(2.0)
    assert bodies.normalize_vismag_to_range(10.0, 1000.0, 500.0) == pytest.approx(10 - 5 * log2, abs=1e-14)
    assert bodies.normalize_vismag_to_phase(10.0, math.pi / 2, 0.0) == pytest.approx(10 - 2.5 * log2, abs=1e-14)
    assert bodies.normalize_vismag(10.0, 1000.0, 500.0, math.pi / 2, 0.0) == pytest.approx(10 - 7.5 * log2,
                                                                                           abs=1e-14)
    assert bodies.vismag_from_relative_flux(5.0, 1.0, 2.0) == pytest.approx(5 - 2.5 * log2, abs=1e-14)
    assert bodies.normalize_vismag(7.25, 900.0, 900.0, 0.3, 0.3) == 7.25
    assert bodies.normalize_vismag_to_phase(10.0, math.pi, 0.0) == -math.inf
    assert math.isinf(bodies.vismag_from_relative_flux(5.0, 1.0, 0.0))
    assert math.isnan(bodies.normalize_vismag_to_range(5.0, -1.0, 1.0))
    assert bodies.vismag_from_relative_flux(ref_vismag=5.0, ref_flux=3.0, target_flux=3.0) == 5.0
    with pytest.raises(TypeError, match="argument 'std_range'"):
        bodies.normalize_vismag_to_range(10.0, 1.0, None)
