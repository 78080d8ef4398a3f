"""Selector enumerations: members, text forms, comparison and hash forms, and their own methods."""
import math
import re
import shutil
from pathlib import Path

import erfa
import numpy as np
import pytest

from _tarvelo import bodies, elements, enums, time

E = enums
DATA = Path(__file__).resolve().parents[1] / "data" / "data_service"
STARLINK = (Path(__file__).resolve().parents[1] / "data" / "satellite" / "starlink_pair.tle").read_text().splitlines()

def same(*names):
    """Members whose text is their name, in code order."""
    return [(n, n) for n in names]


# class, [(attribute, text)] in code order, get_value results (None: no get_value), comparison form,
# hash form, and whether the class has get_name and a str of its own.
CATALOGUE = [
    (E.TimeSystem, same("UTC", "TAI", "TT", "UT1", "TDB", "GPS"), range(6), "false-order", None),
    (E.ReferenceFrame, same("TEME", "ITRF", "PEF", "J2000", "GCRS", "RIC"), range(6), "false-order", None),
    (E.RelativeFrame, same("Rotating", "Inertial"), None, "false-order", None),
    (E.DevicePreference, same("CPU", "GPU", "Auto"), None, "false-order", None),
    (E.DataRefreshMode, same("Background", "Blocking"), None, "false-order", None),
    (E.PerformancePriority, same("Precision", "Balanced", "Speed"), None, "false-order", None),
    (E.KeplerianType, same("MeanKozaiGP", "MeanBrouwerGP", "MeanBrouwerXP", "MeanKozaiPPT3", "Osculating"),
     [0, 2, 4, 3, 6], "false-order", None),
    (E.Classification, same("Unclassified", "Confidential", "Secret"), range(3), "false-order", None),
    (E.EarthGravityModel, same("EGM96", "EGM2008", "WGS84"), range(3), "false-order", None),
    (E.DragModel, same("Ballistic", "Exponential", "HarrisPriester", "NRLMSISE00", "JacchiaRoberts71",
                       "JacchiaBowman2008"), range(6), "false-order", None),
    (E.EphemerisSource, same("Analytical", "Horizons"), range(2), "false-order", None),
    (E.IntegratorType, same("RungeKutta4", "DormandPrince54", "GaussJackson8"), range(3), "false-order", None),
    (E.CorrectorForm, same("Pec", "Pece"), range(2), "false-order", None),
    (E.CelestialBody, same("Earth", "Sun", "Moon"), None, "false-order", None),
    (E.MeanElementTheory, [("SGP4", "SGP4"), ("SGP4XP", "SGP4-XP")], None, "false-order", None),
    (E.InterpolationMethod, [("Linear", "LINEAR"), ("Lagrange", "LAGRANGE"), ("Hermite", "HERMITE")], None,
     "false-order", None),
    (E.ResamplingStrategy, same("Systematic", "Multinomial"), range(2), "false-order", None),
    (E.OrbitRegime, same("LEO", "MEO", "GEO", "HEO"), None, "ordered", "fnv"),
    (E.UCTValidity, same("LikelyReal", "PossibleCrossTag", "PossibleManeuver", "Inconclusive"), range(4),
     "false-order", None),
    (E.UCTIODMethod, same("Auto", "Gauss", "Lambert", "HerrickGibbs", "Laplace", "DoubleR", "Gooding",
                          "MultiRevGauss", "KarimiMortari", "ARSeed"), None, "type-test", None),
    (E.SensorOptimizer, same("Greedy", "EffectWeighted", "ConstraintProgramming"), None, "false-order", None),
    (E.CreditKind, same("Dedicated", "Contributing", "Collateral", "Opportunistic"), None, "false-order", "code"),
    (E.CoverageMetric, same("UniqueSatellitesCovered", "PassCount", "TotalAccessTime", "MultiSensorCoverage",
                            "UniqueThenAccessTime", "TotalVisibilitiesThenAccessTime"), None, "false-order", None),
    (E.PcSampleMotion, same("LinearRelative", "TwoBody"), None, "false-order", None),
    (E.OEMFormat, same("KVN", "XML"), range(2), "false-order", None),
    (E.CDMManeuverable, [("Yes", "YES"), ("No", "NO"), ("NotApplicable", "N/A")], None, "false-order", None),
    (E.RelativeEvent, [("TANGENT", "relative tangent"), ("NODE", "relative node")], None, "equality-only", "code"),
    (E.CorrectionStage, [("IMPULSIVE", "impulsive"), ("FINITE", "finite-burn")], None, "equality-only", "code"),
    (E.TargetDirection, [("RADIAL", "radial position"), ("IN_TRACK", "in-track position"),
                         ("CROSS_TRACK", "cross-track position"), ("RADIAL_RATE", "radial velocity"),
                         ("IN_TRACK_RATE", "in-track velocity"), ("CROSS_TRACK_RATE", "cross-track velocity")],
     None, "equality-only", "code"),
    (E.ManeuverObjective, [("MINIMUM_BURN_COUNT", "minimum burn count"), ("MINIMUM_DELTA_V", "minimum \u0394v"),
                           ("MINIMUM_TIME", "minimum time"), ("MAXIMUM_SUCCESS", "maximum success")], None,
     "equality-only", "code"),
    (E.RelativeOrbitFamily, [("NMC", "NMC"), ("FMC", "FMC"), ("PERCH", "Perch"), ("DRIFT", "Drift")], None,
     "equality-only", "code"),
    (E.InterceptEndgame, same("KineticHit", "Rendezvous"), None, "false-order", None),
    (E.BurnExecutionMode, same("Finite", "Impulsive"), None, "false-order", None),
    (E.LaunchScenarioKind, same("CoOrbital", "HighVelocity", "NewLaunch"), None, "false-order", None),
    (E.LaunchInterceptMode, same("DirectAscent", "CoOrbital"), None, "false-order", None),
    (E.TrackletModality, same("OpticalAngles", "Radar", "Bistatic", "AngleRates", "RangeOnly", "DopplerOnly"),
     range(6), "false-order", None),
    (E.UCTObservability, same("Confirmed", "Possible", "Unavailable"), range(3), "false-order", None),
    (E.UCTRefinementMethod, same("BLS", "UKF", "EKF"), None, "type-test", None),
    (E.TrackletOrphanReason, same("UnsupportedMeasurement", "ConflictingDelivery", "ArcBelowMinimum",
                                  "Unsegmented"), range(4), "refused", "code"),
    (E.AssociationConfidence, same("High", "Medium", "Low"), [2, 1, 0], "false-order", None),
    (E.NorvaObservationType, same("Optical", "Radar", "Doa", "Rf"), ["optical", "radar", "doa", "rf"],
     "false-order", None),
    (E.BLSTerminationReason, same("Converged", "DampingExhausted", "IterationLimit", "Stalled"), None,
     "false-order", None),
    (E.EstimationFilterMode, same("Nominal", "Recovering", "Failing"), None, "false-order", None),
    (E.OrbitDeterminationQuality, same("High", "Medium", "Low"), [2, 1, 0], "false-order", None),
    (E.SensorTaskProvenance, same("Goal", "Backfill"), None, "false-order", None),
    (E.SensorDowntimeStrategy, same("RedundantCollection", "UntaskedObjectCoverage", "Hybrid"), None,
     "false-order", None),
    (E.SensorSlotSelectionHeuristic, same("EarliestFeasible", "MinimumSlew"), None, "false-order", None),
    (E.HBRShape, same("Circle", "Square", "SquareEquivalentArea"), None, "false-order", None),
    (E.CDMCovarianceMethod, [("Calculated", "CALCULATED"), ("Default", "DEFAULT")], None, "false-order", None),
]
IDS = [c[0].__name__ for c in CATALOGUE]
# Classes without get_name; the last two have no str of their own either, so str is the representation.
WITHOUT_NAME = {E.RelativeEvent, E.CorrectionStage, E.TargetDirection, E.ManeuverObjective, E.RelativeOrbitFamily,
                E.InterceptEndgame, E.BurnExecutionMode}
WITHOUT_STR = {E.InterceptEndgame, E.BurnExecutionMode}


def fnv1a(text):
    h = 14695981039346656037
    for byte in text.encode():
        h = ((h ^ byte) * 1099511628211) % 2**64
    h = h - 2**64 if h >= 2**63 else h
    return -2 if h == -1 else h


@pytest.mark.parametrize("cls, members, values, compare, hashing", CATALOGUE, ids=IDS)
def test_members_and_text_forms(cls, members, values, compare, hashing):
    assert cls.__module__ == "tarvelo.enums"
    assert "Attributes:" in cls.__doc__
    for attribute, text in members:
        member = getattr(cls, attribute)
        assert member is getattr(cls, attribute)
        expected_repr = f"{cls.__name__}.{attribute}" if compare == "type-test" else f"{cls.__name__}('{text}')"
        assert repr(member) == expected_repr
        assert str(member) == (expected_repr if cls in WITHOUT_STR else text)
        assert hasattr(member, "get_name") == (cls not in WITHOUT_NAME)
        if cls not in WITHOUT_NAME:
            assert member.get_name() == text
    assert hasattr(getattr(cls, members[0][0]), "get_value") == (values is not None)
    if values is not None:
        assert [getattr(cls, attribute).get_value() for attribute, _ in members] == list(values)
    with pytest.raises(TypeError, match=rf"^cannot create 'tarvelo.enums.{cls.__name__}' instances$"):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(AttributeError):
        getattr(cls, members[0][0]).extra = 1


@pytest.mark.parametrize("cls, members, values, compare, hashing", CATALOGUE, ids=IDS)
def test_comparison_form(cls, members, values, compare, hashing):
    first, second = getattr(cls, members[0][0]), getattr(cls, members[1][0])
    assert first == getattr(cls, members[0][0]) and not (first != getattr(cls, members[0][0]))
    assert first != second and not (first == second)
    assert first != 0 and first != members[0][1] and not (first == 0) and not (first == members[0][1])
    with pytest.raises(TypeError):
        first < 1
    if compare == "false-order":
        assert not (first < second) and not (first > second) and not (first <= first) and not (second >= first)
    elif compare == "ordered":
        assert first < second and first <= first and second > first and second >= second
    elif compare == "refused":
        with pytest.raises(TypeError, match=f"^{cls.__name__} supports only equality comparison$"):
            first < second
    else:
        for op in ("__lt__", "__le__", "__gt__", "__ge__"):
            assert getattr(first, op)(second) is NotImplemented
        with pytest.raises(TypeError):
            first < second


@pytest.mark.parametrize("cls, members, values, compare, hashing", CATALOGUE, ids=IDS)
def test_hash_form(cls, members, values, compare, hashing):
    every = [getattr(cls, attribute) for attribute, _ in members]
    if hashing is None:
        for member in every:
            with pytest.raises(TypeError):
                hash(member)
        return
    expected = [code if hashing == "code" else fnv1a(text) for code, (_, text) in enumerate(members)]
    assert [hash(m) for m in every] == expected
    assert len(set(every + every)) == len(every)


def test_catalogue_and_data_classes_cover_the_registered_classes():
    # The classes with data, and NutationModel with its single member, have tests of their own.
    own_tests = {"NutationModel", "CovarianceType", "SensorPlatform"}
    own_tests |= {type(make()).__name__ for make, _, _ in WITH_DATA}
    assert set(enums.__all__) == {c[0].__name__ for c in CATALOGUE} | own_tests


def test_relative_orbit_family_parsing_and_roster():
    F = E.RelativeOrbitFamily
    for text in ("perch", "Perch", "PERCH"):
        assert F.from_string(text) == F.PERCH
    assert F.from_string(name="Natural Motion CIRCUMNAVIGATION") == F.NMC
    assert F.from_string("forced motion circumnavigation") == F.FMC
    for text in (" nmc", "natural-motion circumnavigation", "safety ellipse", "", "p\u00e9rch"):
        with pytest.raises(ValueError, match=f"^unknown RelativeOrbitFamily variant: '{text}'$"):
            F.from_string(text)
    with pytest.raises(TypeError, match="argument 'name'"):
        F.from_string(3)
    first, again = F.all(), F.all()
    assert first == [F.NMC, F.FMC, F.PERCH, F.DRIFT] and first[0] is not again[0]
    assert len(set(first + again)) == 4
    assert [f.is_pure_coast for f in first] == [True, False, True, True]


def test_class_specific_methods():
    assert E.UCTRefinementMethod.default() == E.UCTRefinementMethod.BLS
    assert E.UCTRefinementMethod.default() is not E.UCTRefinementMethod.BLS
    R = E.TrackletOrphanReason
    assert [r.is_retryable() for r in (R.UnsupportedMeasurement, R.ConflictingDelivery, R.ArcBelowMinimum,
                                       R.Unsegmented)] == [False, False, True, True]
    assert len("minimum \u0394v".encode()) == 11
    assert E.LaunchScenarioKind.CoOrbital != E.LaunchInterceptMode.CoOrbital
    assert not (E.OrbitDeterminationQuality.High == E.AssociationConfidence.High)
    assert {E.TargetDirection.RADIAL: 1}[E.TargetDirection.RADIAL] == 1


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


# Enumerations whose members carry data: built by methods; (value, get_name, repr).
NAN = float("nan")
WITH_DATA = [
    (lambda: E.UCTExpansionMethod.default(), "MahalanobisGate", "UCTExpansionMethod.mahalanobis_gate(gate_chi2=9)"),
    (lambda: E.UCTExpansionMethod.ar_respawn(9.0, 1.0, 0.001), "ARRespawn",
     "UCTExpansionMethod.ar_respawn(gate_chi2=9, position_sigma=1, velocity_sigma=0.001)"),
    (lambda: E.AdmissibleRegionSampling.default(), "QuasiMonteCarlo",
     "AdmissibleRegionSampling.quasi_monte_carlo(n_particles=256)"),
    (lambda: E.AdmissibleRegionSampling.grid(n_rho=3, n_rho_dot=4), "Grid",
     "AdmissibleRegionSampling.grid(n_rho=3, n_rho_dot=4)"),
    (lambda: E.AdmissibleRegionSampling.adaptive(3, 4), "Adaptive",
     "AdmissibleRegionSampling.adaptive(coarse_particles=3, refinement_particles=4)"),
    (lambda: E.SensorTaskType.Dwell(time.TimeSpan.from_seconds(30)), "Dwell", "SensorTaskType('Dwell')"),
    (lambda: E.SensorTaskType.Resolve(0.5), "Resolve", "SensorTaskType('Resolve')"),
    (lambda: E.SDAMissionEffect.Custody(5.0, 0.0), "Custody", "SDAMissionEffect('Custody')"),
    (lambda: E.SDAMissionEffect.ChangeDetection(time.TimeSpan.from_seconds(60)), "ChangeDetection",
     "SDAMissionEffect('ChangeDetection')"),
    (lambda: E.UCTPairScoring.boundary_value_iod(0.1, 5), "BoundaryValueIOD", "UCTPairScoring('BoundaryValueIOD')"),
    (lambda: E.UCTPairScoring.default(), "ParticleMahalanobis", "UCTPairScoring('ParticleMahalanobis')"),
    (lambda: E.UCTPairBlocking.sky_rate_time(), "SkyRateTime", "UCTPairBlocking('SkyRateTime')"),
    (lambda: E.UCTPairBlocking.default(), "None", "UCTPairBlocking('None')"),
    (lambda: E.UCTSpanAssembly.time_ordered_verify(time.TimeSpan.from_seconds(60), 2, 9.0, 3), "TimeOrderedVerify",
     "UCTSpanAssembly('TimeOrderedVerify')"),
    (lambda: E.TrackletFormation.default(), "AdaptiveMotionContinuity",
     "TrackletFormation.adaptive_motion_continuity(k_sigma_gate=3, max_gap=TimeSpan.from_seconds(300))"),
    (lambda: E.TrackletFormation.fixed_thresholds(time.TimeSpan.from_seconds(90.5), 0.01), "FixedThresholds",
     "TrackletFormation.fixed_thresholds(max_gap=TimeSpan.from_seconds(90.5), max_angular_jump=0.01)"),
    (lambda: E.TrackletFormation.two_pass(time.TimeSpan.from_seconds(10)), "TwoPass",
     "TrackletFormation.two_pass(coarse_gap=TimeSpan.from_seconds(10), motion_k_sigma_gate=3)"),
    (lambda: E.TrackletFormation.regime_cascade([1e-5, 2.0], 4.5), "RegimeCascade",
     "TrackletFormation.regime_cascade(rate_bands=[1e-5, 2.0], k_sigma_gate=4.5, max_gap=TimeSpan.from_seconds(300), "
     "fit_window=TimeSpan.from_seconds(120.00000000000001))"),
]


@pytest.mark.parametrize("make, name, text", WITH_DATA, ids=[d[1] for d in WITH_DATA])
def test_members_with_data_share_the_frame(make, name, text):
    value, again = make(), make()
    cls = type(value)
    assert cls.__module__ == "tarvelo.enums" and "Attributes:" in cls.__doc__
    assert str(value) == name and repr(value) == text
    assert (value.label() if cls is E.SDAMissionEffect else value.get_name()) == name
    assert value == again and not (value != again) and value is not again
    assert not (value < again) and not (value >= again)
    assert value != name and not (value == 0)
    with pytest.raises(TypeError):
        hash(value)
    with pytest.raises(TypeError, match=rf"^cannot create 'tarvelo.enums.{cls.__name__}' instances$"):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_members_with_data_compare_their_whole_value():
    M, S = E.UCTExpansionMethod, E.AdmissibleRegionSampling
    assert M.mahalanobis_gate(9) == M.default() and M.mahalanobis_gate(-0.0) == M.mahalanobis_gate(0.0)
    assert M.mahalanobis_gate(NAN) != M.mahalanobis_gate(NAN)
    assert M.mahalanobis_gate(9.0) != M.ar_respawn(9.0, 0.0, 0.0)
    assert M.mahalanobis_gate(-1.0) == M.mahalanobis_gate(gate_chi2=-1)
    assert S.default() == S.quasi_monte_carlo(256) and S.grid(3, 4) != S.adaptive(3, 4)
    assert S.quasi_monte_carlo(0) == S.quasi_monte_carlo(0)


@pytest.mark.parametrize("call, error, parameter", [
    (lambda: E.UCTExpansionMethod.mahalanobis_gate("9"), TypeError, "gate_chi2"),
    (lambda: E.UCTExpansionMethod.ar_respawn(1.0, "1", None), TypeError, "position_sigma"),
    (lambda: E.AdmissibleRegionSampling.quasi_monte_carlo(2.5), TypeError, "n_particles"),
    (lambda: E.AdmissibleRegionSampling.grid(3, "4"), TypeError, "n_rho_dot"),
    (lambda: E.AdmissibleRegionSampling.quasi_monte_carlo(-1), OverflowError, None),
    (lambda: E.AdmissibleRegionSampling.adaptive(1, 2**64), OverflowError, None),
])
def test_members_with_data_refuse_wrong_arguments(call, error, parameter):
    with pytest.raises(error, match=f"argument '{parameter}'" if parameter else None):
        call()


def seconds(span):
    """A returned TimeSpan in seconds (TimeSpan objects compare by identity)."""
    return None if span is None else span.in_seconds()


def test_sensor_task_type():
    T, span = E.SensorTaskType, time.TimeSpan.from_seconds
    sample = T.Sample.with_revisit_interval(span(600))
    assert (sample.get_value(), sample.get_name(), repr(sample)) == (0, "Sample", "SensorTaskType('Sample')")
    assert seconds(sample.get_revisit_interval()) == seconds(span(600)) and sample != T.Sample
    assert sample.with_revisit_interval(None) == T.Sample and T.Sample is T.Sample
    dwell = T.Dwell(span(30))
    assert dwell == T.Dwell(duration=span(30)) and dwell != T.Dwell(span(30), span(5)) and dwell != T.Dwell(span(31))
    assert seconds(T.Dwell(span(-10)).get_duration()) == seconds(span(-10))
    assert [T.Dwell(span(1)).get_value(), T.TimeSearch(span(1)).get_value(), T.GridSearch.get_value(),
            T.Resolve(1).get_value()] == [1, 2, 3, 4]
    resolve = T.Resolve(0.5)
    assert resolve.get_minimum_separation() == 0.5
    assert (resolve.get_duration(), resolve.get_window(), resolve.get_revisit_interval()) == (None, None, None)
    assert T.Resolve(NAN) != T.Resolve(NAN) and seconds(T.TimeSearch(span(9)).get_window()) == seconds(span(9))
    with pytest.raises(ValueError, match="^revisit_interval applies only to Sample and Dwell task types$"):
        T.GridSearch.with_revisit_interval(span(10))
    with pytest.raises(TypeError, match="argument 'revisit_interval'"):
        T.GridSearch.with_revisit_interval("10")
    with pytest.raises(TypeError, match="argument 'duration'"):
        T.Dwell(30.0, "x")


def test_sda_mission_effect():
    M, span = E.SDAMissionEffect, time.TimeSpan.from_seconds
    assert M.Identification is M.Identification and repr(M.Identification) == "SDAMissionEffect('Identification')"
    assert M.Custody(5.0, 0.0) == M.Custody(5, 0.0) and M.Custody(5.0, 0.001) != M.Custody(5.0, 0.0)
    assert M.Custody(5.0, 0.001).label() == "Custody" and not hasattr(M.Identification, "get_name")
    assert M.Discrimination(-1.0).get_minimum_separation() == -1.0
    change = M.ChangeDetection(span(60))
    assert seconds(change.get_revisit_interval()) == seconds(span(60)) and M.Custody(1.0, 0.0).get_revisit_interval() is None
    threat = M.ThreatAssessment(span(600), span(30))
    assert seconds(threat.get_revisit_interval()) == seconds(span(600))
    assert seconds(threat.get_dwell_duration()) == seconds(span(30))
    outcome = M.OutcomeAssessment(window=span(120), duration=span(20))
    assert [seconds(outcome.get_window()), seconds(outcome.get_duration()), outcome.get_required_arc()] == [
        seconds(span(120)), seconds(span(20)), None]
    assert seconds(M.Characterization(span(90)).get_required_arc()) == seconds(span(90))
    custody = M.Custody(2.0, 0.5)
    assert (custody.get_max_position_error(), custody.get_maneuver_delta_v_bound()) == (2.0, 0.5)
    assert not (change > change)
    with pytest.raises(TypeError, match="argument 'revisit_interval'"):
        M.ChangeDetection(60.0)


def test_uct_grouping_settings():
    P, B, A, span = E.UCTPairScoring, E.UCTPairBlocking, E.UCTSpanAssembly, time.TimeSpan.from_seconds
    assert P.default() == P.particle_mahalanobis(16.0) and P.default() != P.weighted_particle_mahalanobis(16.0)
    assert P.gmm(2, 0.5) == P.gmm(2, 0.5) and P.gmm(3, 0.5) != P.gmm(2, 0.5) and P.gmm(2, NAN) != P.gmm(2, NAN)
    assert P.gmm(0, 0.5) is not None and P.particle_mahalanobis(-3.0) is not None
    mixed = P.measurement_then_particle(1e-5, 1e-6, span(600), span(1800), 9.0)
    assert (seconds(mixed.continuation_gap), seconds(mixed.cross_night_tolerance)) == (600, 1800)
    assert mixed.angular_model_floor == 1e-5
    gmm = P.gmm(2, 0.5)
    assert (gmm.continuation_gap, gmm.cross_night_tolerance, gmm.angular_model_floor) == (None, None, None)
    with pytest.raises(OverflowError):
        P.gmm(-1, 0.5)
    with pytest.raises(TypeError, match="argument 'max_gap'"):
        P.measurement_space(1e-5, 1e-6, 600.0, span(1))

    assert B.default() == B.none and B.none is B.none and repr(B.same_sensor) == "UCTPairBlocking('SameSensor')"
    assert B.sky_rate_time() == B.sky_rate_time_with(span(1800), span(1800), 2.0, 0.003, 20000.0)
    assert B.sky_rate_time_with(span(1), span(0), 1, 0, 1).get_name() == "SkyRateTime"
    for args, message in [
        ((span(0), span(1), 2.0, 0.1, 1.0), "max_gap must be finite and positive; got 0 s"),
        ((span(1), span(-1), 2.0, 0.1, 1.0), "cross_night_tolerance must be finite and non-negative; got -1 s"),
        ((span(1), span(1), 0.5, -1.0, 1.0), "reach_factor must be finite and at least 1; got 0.5"),
        ((span(1), span(1), 2.0, -1.0, 1.0), "angular_slack must be finite and non-negative; got -1 rad"),
        ((span(1), span(1), 2.0, 0.0, NAN), "min_range must be finite and positive; got NaN km"),
    ]:
        with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
            B.sky_rate_time_with(*args)
    pole = B.sky_rate_time_or_orbit_pole_with(B.sky_rate_time(), span(3 * 86400), 0.02, 2e-6)
    assert pole == B.sky_rate_time_or_orbit_pole() and pole.get_name() == "SkyRateTimeOrOrbitPole"
    for sky, text in ((B.same_sensor, "SameSensor"), (pole, "SkyRateTimeOrOrbitPole")):
        with pytest.raises(ValueError, match=f"^the short-gap stage must be a SkyRateTime scope; got {text}$"):
            B.sky_rate_time_or_orbit_pole_with(sky, span(-1), -1.0, -1.0)
    with pytest.raises(ValueError, match=r"^pole_drift_rate must be finite and non-negative; got -1 rad/s$"):
        B.sky_rate_time_or_orbit_pole_with(B.sky_rate_time(), span(1), 0.0, -1.0)

    assert A.default() == A.contradiction_split and A.default() != A.chaining
    assert A.fit_check_split(3.0) == A.fit_check_split(3.0) and A.fit_check_split(3.0) != A.fit_check_split(4.0)
    assert A.fit_check_split(-1.0).get_name() == "FitCheckSplit"
    with pytest.raises(OverflowError):
        A.joint_fit_verify(9.0, -1)


def test_tracklet_formation_defaults_and_arguments():
    F, span = E.TrackletFormation, time.TimeSpan.from_seconds
    assert F.default() == F.adaptive_motion_continuity(3.0, span(300))
    bands = [0.00019392547244381436, 0.0019392547244381437, 0.019392547244381435, 0.03878509448876287]
    assert F.regime_cascade() == F.regime_cascade(bands, 5.0, span(300), span(120))
    assert F.regime_cascade(None, max_gap=None) == F.regime_cascade()
    assert F.regime_cascade([]) != F.regime_cascade() and F.regime_cascade([1.0]) != F.regime_cascade([1.0, 2.0])
    assert F.two_pass(span(10)) == F.two_pass(span(10), 3.0)
    with pytest.raises(TypeError, match="argument 'k_sigma_gate'"):
        F.regime_cascade(k_sigma_gate=None)
    with pytest.raises(TypeError, match="argument 'rate_bands'"):
        F.regime_cascade("abc")


def _station():
    position = elements.GeodeticPosition(0.7, -1.9, 0.35)
    position.id, position.name = "haystack", "Haystack"
    return bodies.GroundStation(position)


def test_sensor_platform_holds_its_own_copy_of_the_host():
    P = E.SensorPlatform
    assert P.__module__ == "tarvelo.enums" and "Attributes:" in P.__doc__
    station = _station()
    ground = P.GroundStation(station)
    assert (ground.get_name(), ground.get_value(), str(ground), repr(ground)) == (
        "GroundStation", 0, "GroundStation", "SensorPlatform('GroundStation')")
    assert ground.is_ground_station() and not ground.is_observer_satellite()
    assert ground.get_observer_satellite() is None
    copy = ground.get_ground_station()
    assert isinstance(copy, bodies.GroundStation) and copy is not station and copy is not ground.get_ground_station()
    got = copy.position
    assert (got.id, got.name, got.latitude, got.longitude, got.altitude) == ("haystack", "Haystack", 0.7, -1.9, 0.35)

    satellite = bodies.Satellite.from_tle(elements.TLE(STARLINK[1], STARLINK[2])).with_tank(bodies.Tank("fuel", 5.0))
    observer = P.ObserverSatellite(satellite=satellite)
    satellite.id, satellite.mass, satellite.tle = "changed", 1.0, None
    satellite.add_tank(bodies.Tank("more", 1.0))
    assert (observer.get_name(), observer.get_value(), repr(observer)) == (
        "ObserverSatellite", 1, "SensorPlatform('ObserverSatellite')")
    assert observer.is_observer_satellite() and not observer.is_ground_station()
    assert observer.get_ground_station() is None
    handed = observer.get_observer_satellite()
    assert (handed.id, handed.mass, handed.norad_id, [t.id for t in handed.tanks]) == ("48485", 1000.0, 48485, ["fuel"])
    assert handed.tle is not None and handed.tle.satellite_number == 48485
    handed.id, handed.tle = "edited", None
    again = observer.get_observer_satellite()
    assert again is not handed and (again.id, again.tle is not None) == ("48485", True)


def test_sensor_platform_compares_and_hashes_by_identity():
    P, station = E.SensorPlatform, _station()
    first, second = P.GroundStation(station), P.GroundStation(station)
    assert first == first and not (first != first)
    assert first != second and not (first == second)
    assert first != "GroundStation" and not (first == 0)
    assert {first: 1, second: 2}[first] == 1 and hash(first) != hash(second)
    for op in ("__lt__", "__le__", "__gt__", "__ge__"):
        assert getattr(first, op)(second) is NotImplemented
    with pytest.raises(TypeError):
        first < second
    with pytest.raises(TypeError, match=r"^cannot create 'tarvelo.enums.SensorPlatform' instances$"):
        P()
    with pytest.raises(TypeError):
        type("Sub", (P,), {})


@pytest.mark.parametrize("call, message", [
    (lambda: E.SensorPlatform.GroundStation(bodies.Satellite()),
     "argument 'station': 'Satellite' object cannot be cast as 'GroundStation'"),
    (lambda: E.SensorPlatform.GroundStation(None), "argument 'station': 'NoneType' object cannot be cast"),
    (lambda: E.SensorPlatform.ObserverSatellite(_station()),
     "argument 'satellite': 'GroundStation' object cannot be cast as 'Satellite'"),
    (lambda: E.SensorPlatform.ObserverSatellite(station=bodies.Satellite()), "unexpected keyword argument 'station'"),
])
def test_sensor_platform_refuses_other_hosts(call, message):
    with pytest.raises(TypeError, match=re.escape(message)):
        call()
