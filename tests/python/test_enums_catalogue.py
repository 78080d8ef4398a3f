"""Selector enumerations: members, text forms, comparison and hash forms, and their own methods."""
import math
import shutil
from pathlib import Path

import erfa
import numpy as np
import pytest

from _tarvelo import bodies, elements, enums, time

E = enums
DATA = Path(__file__).resolve().parents[1] / "data" / "data_service"

# class, [(attribute, text, code)], has get_value, comparison form, hash form
CATALOGUE = [
    (E.DragModel, [("Ballistic", "Ballistic", 0), ("Exponential", "Exponential", 1),
                   ("HarrisPriester", "HarrisPriester", 2), ("NRLMSISE00", "NRLMSISE00", 3),
                   ("JacchiaRoberts71", "JacchiaRoberts71", 4), ("JacchiaBowman2008", "JacchiaBowman2008", 5)],
     True, "false-order", None),
    (E.EphemerisSource, [("Analytical", "Analytical", 0), ("Horizons", "Horizons", 1)], True, "false-order", None),
    (E.IntegratorType, [("RungeKutta4", "RungeKutta4", 0), ("DormandPrince54", "DormandPrince54", 1),
                        ("GaussJackson8", "GaussJackson8", 2)], True, "false-order", None),
    (E.CorrectorForm, [("Pec", "Pec", 0), ("Pece", "Pece", 1)], True, "false-order", None),
    (E.CelestialBody, [("Earth", "Earth", 0), ("Sun", "Sun", 1), ("Moon", "Moon", 2)], False, "false-order", None),
    (E.MeanElementTheory, [("SGP4", "SGP4", 0), ("SGP4XP", "SGP4-XP", 1)], False, "false-order", None),
    (E.InterpolationMethod, [("Linear", "LINEAR", 0), ("Lagrange", "LAGRANGE", 1), ("Hermite", "HERMITE", 2)],
     False, "false-order", None),
    (E.ResamplingStrategy, [("Systematic", "Systematic", 0), ("Multinomial", "Multinomial", 1)], True,
     "false-order", None),
    (E.OrbitRegime, [("LEO", "LEO", 0), ("MEO", "MEO", 1), ("GEO", "GEO", 2), ("HEO", "HEO", 3)], False,
     "ordered", "fnv"),
    (E.UCTValidity, [("LikelyReal", "LikelyReal", 0), ("PossibleCrossTag", "PossibleCrossTag", 1),
                     ("PossibleManeuver", "PossibleManeuver", 2), ("Inconclusive", "Inconclusive", 3)], True,
     "false-order", None),
    (E.UCTIODMethod, [(n, n, i) for i, n in enumerate(
        ["Auto", "Gauss", "Lambert", "HerrickGibbs", "Laplace", "DoubleR", "Gooding", "MultiRevGauss",
         "KarimiMortari", "ARSeed"])], False, "type-test", None),
    (E.SensorOptimizer, [("Greedy", "Greedy", 0), ("EffectWeighted", "EffectWeighted", 1),
                         ("ConstraintProgramming", "ConstraintProgramming", 2)], False, "false-order", None),
    (E.CreditKind, [("Dedicated", "Dedicated", 0), ("Contributing", "Contributing", 1),
                    ("Collateral", "Collateral", 2), ("Opportunistic", "Opportunistic", 3)], False, "false-order",
     "code"),
    (E.CoverageMetric, [(n, n, i) for i, n in enumerate(
        ["UniqueSatellitesCovered", "PassCount", "TotalAccessTime", "MultiSensorCoverage", "UniqueThenAccessTime",
         "TotalVisibilitiesThenAccessTime"])], False, "false-order", None),
    (E.PcSampleMotion, [("LinearRelative", "LinearRelative", 0), ("TwoBody", "TwoBody", 1)], False, "false-order",
     None),
    (E.OEMFormat, [("KVN", "KVN", 0), ("XML", "XML", 1)], True, "false-order", None),
    (E.CDMManeuverable, [("Yes", "YES", 0), ("No", "NO", 1), ("NotApplicable", "N/A", 2)], False, "false-order",
     None),
]
IDS = [c[0].__name__ for c in CATALOGUE]


def fnv1a(text):
    h = 14695981039346656037
    for byte in text.encode():
        h = ((h ^ byte) * 1099511628211) % 2**64
    h = h - 2**64 if h >= 2**63 else h
    return -2 if h == -1 else h


@pytest.mark.parametrize("cls, members, has_value, compare, hashing", CATALOGUE, ids=IDS)
def test_members_and_text_forms(cls, members, has_value, compare, hashing):
    assert cls.__module__ == "tarvelo.enums"
    assert "Attributes:" in cls.__doc__
    for attribute, text, code in members:
        member = getattr(cls, attribute)
        assert member is getattr(cls, attribute)
        assert member.get_name() == text and str(member) == text
        expected_repr = f"{cls.__name__}.{attribute}" if compare == "type-test" else f"{cls.__name__}('{text}')"
        assert repr(member) == expected_repr
        assert hasattr(member, "get_value") == has_value
        if has_value:
            assert member.get_value() == code
    with pytest.raises(TypeError, match=rf"^cannot create 'tarvelo.enums.{cls.__name__}' instances$"):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


@pytest.mark.parametrize("cls, members, has_value, compare, hashing", CATALOGUE, ids=IDS)
def test_comparison_form(cls, members, has_value, compare, hashing):
    first, second = getattr(cls, members[0][0]), getattr(cls, members[1][0])
    assert first == getattr(cls, members[0][0]) and not (first != getattr(cls, members[0][0]))
    assert first != second and not (first == second)
    assert first != 0 and first != members[0][1] and not (first == members[0][2])
    with pytest.raises(TypeError):
        first < 1
    if compare == "false-order":
        assert not (first < second) and not (first > second) and not (first <= first) and not (second >= first)
    elif compare == "ordered":
        assert first < second and first <= first and second > first and second >= second
    else:
        for op in ("__lt__", "__le__", "__gt__", "__ge__"):
            assert getattr(first, op)(second) is NotImplemented
        with pytest.raises(TypeError):
            first < second


@pytest.mark.parametrize("cls, members, has_value, compare, hashing", CATALOGUE, ids=IDS)
def test_hash_form(cls, members, has_value, compare, hashing):
    every = [getattr(cls, attribute) for attribute, _, _ in members]
    if hashing is None:
        for member in every:
            with pytest.raises(TypeError):
                hash(member)
        return
    expected = [code if hashing == "code" else fnv1a(text) for _, text, code in members]
    assert [hash(m) for m in every] == expected
    assert len(set(every)) == len(every)


def test_orbit_regime_published_hashes_and_order():
    R = E.OrbitRegime
    assert [hash(R.LEO), hash(R.MEO), hash(R.GEO), hash(R.HEO)] == [
        2702910853341976735, 2202966214669346168, -1549682364588323486, 5314369716917738523]
    assert R.LEO < R.MEO < R.GEO < R.HEO
    assert R.GEO > R.MEO and R.GEO <= R.HEO and not (R.HEO < R.GEO)
    assert {R.LEO: "low"}[R.from_semi_major_axis(7000.0)] == "low"


@pytest.mark.parametrize("a, regime", [
    (7999.999, "LEO"), (8000.0, "MEO"), (34999.0, "MEO"), (35000.0, "GEO"), (49999.9, "GEO"), (50000.0, "HEO"),
    (1e9, "HEO"), (0.0, "LEO"), (-7000.0, "LEO"), (math.nan, "LEO"), (math.inf, "LEO"), (-math.inf, "LEO"),
    (42164, "GEO"),
])
def test_orbit_regime_from_semi_major_axis(a, regime):
    result = E.OrbitRegime.from_semi_major_axis(a)
    assert result == getattr(E.OrbitRegime, regime)
    assert result is not getattr(E.OrbitRegime, regime)


def test_orbit_regime_refuses_non_numbers():
    with pytest.raises(TypeError, match="argument 'semi_major_axis'"):
        E.OrbitRegime.from_semi_major_axis("7000")
    assert E.OrbitRegime.from_semi_major_axis(semi_major_axis=9000.0) == E.OrbitRegime.MEO


def test_uct_iod_method_default():
    default = E.UCTIODMethod.default()
    assert default == E.UCTIODMethod.Auto and default is not E.UCTIODMethod.Auto
    assert repr(default) == "UCTIODMethod.Auto"


def test_celestial_body_radii_and_third_body_acceleration():
    B = E.CelestialBody
    assert [b.equatorial_radius() for b in (B.Earth, B.Sun, B.Moon)] == [6378.136, 695700.0, 1737.4]
    V = elements.CartesianVector
    moon = V(384400.0, 0.0, 0.0)
    zero = B.Moon.get_third_body_acceleration(moon, moon)
    assert (zero.x, zero.y, zero.z) == (0.0, 0.0, 0.0)
    sat = V(7000.0, 0.0, 0.0)
    mus = [(B.Sun, 132712440041.27942), (B.Moon, 4902.80011845755), (B.Earth, 398600.4415)]
    for body, mu in mus:
        got = body.get_third_body_acceleration(sat, moon)
        expected = bodies.acceleration_third_body((7000.0, 0.0, 0.0), (384400.0, 0.0, 0.0), mu)
        assert got.x == pytest.approx(expected[0], rel=1e-13) and got.y == 0.0
    with pytest.raises(TypeError, match="argument 'position_third_body'"):
        B.Sun.get_third_body_acceleration(sat, (1.0, 2.0, 3.0))


def _vector(v):
    return np.array([v.x, v.y, v.z])


def _degrees_between(a, b):
    return math.degrees(math.acos(min(1.0, float(np.dot(a, b) / np.linalg.norm(a) / np.linalg.norm(b)))))


def test_celestial_body_positions_are_j2000():
    # 2025-01-01 12:00 TT: the precession since J2000 (0.35 deg) dwarfs the solar series' 0.01 deg.
    mjd = 60676.5
    tt = time.ModifiedJulianDate.from_float(mjd, E.TimeSystem.TT)
    speed = E.PerformancePriority.Speed
    earth = E.CelestialBody.Earth.get_position_at_epoch(tt, E.PerformancePriority.Precision)
    assert (earth.x, earth.y, earth.z) == (0.0, 0.0, 0.0)
    # The Sun and Moon classes answer in the mean equator and equinox of date; ERFA's IAU 1976
    # precession takes J2000 there.
    to_j2000 = erfa.pmat76(2400000.5, mjd).T
    for member, model in ((E.CelestialBody.Sun, bodies.Sun), (E.CelestialBody.Moon, bodies.Moon)):
        got, own = _vector(member.get_position_at_epoch(tt, speed)), _vector(model.get_position_at_epoch(tt, speed))
        assert np.allclose(got, to_j2000 @ own, rtol=0.0, atol=1e-9 * np.linalg.norm(own))
    pvh, _ = erfa.epv00(2400000.5, mjd)  # heliocentric Earth, ICRS axes (J2000 within 0.02 arcsec)
    toward_sun = -np.asarray(pvh[0], dtype=float).reshape(3)
    assert _degrees_between(_vector(E.CelestialBody.Sun.get_position_at_epoch(tt, speed)), toward_sun) < 0.02
    assert _degrees_between(_vector(bodies.Sun.get_position_at_epoch(tt, speed)), toward_sun) > 0.3
    with pytest.raises(TypeError, match="argument 'priority'"):
        E.CelestialBody.Earth.get_position_at_epoch(tt, "Speed")
    with pytest.raises(TypeError, match="argument 'epoch'"):
        E.CelestialBody.Earth.get_position_at_epoch(51604.5, speed)


def test_celestial_body_file_positions_are_j2000(run_fresh, tmp_path, monkeypatch):
    # The sun.441 and moon.441 fixtures hold ERFA's J2000 vectors; the file ephemerides keep TEME
    # knots, and the body answers J2000 again at a knot (2011-07-05 12:00 TDB).
    for name in ("sun.441", "moon.441", "finals.1980", "finals.2000", "tai-utc.dat"):
        shutil.copy(DATA / name, tmp_path / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(tmp_path))
    monkeypatch.setenv("TARVELO_DATA_URL_BASE", "http://127.0.0.1:9/")
    monkeypatch.setenv("TARVELO_DATA_AUTO_UPDATE", "0")
    out = run_fresh("""
        from _tarvelo import bodies, enums, time
        tdb = time.ModifiedJulianDate.from_float(55750.5, enums.TimeSystem.TDB)
        precision = enums.PerformancePriority.Precision
        for member, model in ((enums.CelestialBody.Sun, bodies.Sun), (enums.CelestialBody.Moon, bodies.Moon)):
            for v in (member.get_position_at_epoch(tdb, precision), model.get_position_at_epoch(tdb, precision)):
                print(v.x, v.y, v.z)
    """)
    rows = [np.array([float(x) for x in line.split()]) for line in out.splitlines()]
    knots = {"sun.441": rows[0:2], "moon.441": rows[2:4]}
    for name, (j2000, teme) in knots.items():
        lines = (DATA / name).read_text().splitlines()
        knot = next(k for k, line in enumerate(lines) if line.startswith("2455751.0"))
        want = np.array([float(x) for x in lines[knot + 1].split()])
        assert np.allclose(j2000, want, rtol=0.0, atol=1e-9 * np.linalg.norm(want)), name
        assert _degrees_between(teme, want) > 0.1, name  # the model's own frame is TEME


def test_sun_position_without_ephemeris_file_is_none(run_fresh, tmp_path, monkeypatch):
    monkeypatch.setenv("TARVELO_DATA_DIR", str(tmp_path))
    monkeypatch.setenv("TARVELO_DATA_URL_BASE", "http://127.0.0.1:9/")
    monkeypatch.setenv("TARVELO_DATA_AUTO_UPDATE", "0")
    out = run_fresh("""
        from _tarvelo import enums, time
        tt = time.ModifiedJulianDate.from_float(51604.5, enums.TimeSystem.TT)
        print(enums.CelestialBody.Sun.get_position_at_epoch(tt, enums.PerformancePriority.Precision))
        print(enums.CelestialBody.Sun.get_position_at_epoch(tt, enums.PerformancePriority.Speed) is not None)
    """)
    assert out.split() == ["None", "True"]
