"""Tracklets and tracklet formation from Python: the record and its identity, the formation
configuration with its checks, and the formation report over small hand-built batches."""
import math
import random

import pytest

from tarvelo import bodies, elements, estimation
from tarvelo.elements import Tracklet
from tarvelo.enums import ReferenceFrame, TimeSystem, TrackletFormation, TrackletModality, TrackletOrphanReason
from tarvelo.estimation import TrackletFormationConfig, TrackletFormationReport
from tarvelo.time import ModifiedJulianDate, TimeSpan

T0 = ModifiedJulianDate(60000, 0, TimeSystem.UTC)
ARCSEC = math.radians(1.0 / 3600.0)


def obs(obs_id, sensor_id, seconds, ra, dec, tag=None):
    sensor = bodies.Sensor(ARCSEC)
    sensor.id = sensor_id
    epoch = T0 + TimeSpan.from_seconds(seconds)
    origin = elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(6378.137, 0.0, 0.0), None)
    state = elements.TopocentricState(epoch, elements.TopocentricElements(ra, dec), ReferenceFrame.TEME, origin)
    o = estimation.Observation(sensor, state)
    o.id = obs_id
    o.observed_satellite_id = tag
    return o


def arc(prefix, sensor_id, t0, count, ra0, rate, step=10.0):
    return [obs(f"{prefix}{i}", sensor_id, t0 + step * i, ra0 + rate * step * i, 0.1) for i in range(count)]


def fnv1a(parts):
    """64-bit FNV-1a over the parts with a 0x1f byte before every part after the first."""
    h = 0xCBF29CE484222325
    for k, part in enumerate(parts):
        for b in (b"\x1f" if k else b"") + part.encode():
            h = ((h ^ b) * 0x100000001B3) % 2**64
    return f"{h:016x}"


# --- the record ---

def test_tracklet_record_keeps_order_and_derives_its_identity():
    a = arc("a", "s1", 0.0, 3, 0.2, 1e-5)
    backwards = Tracklet("s1", a[::-1], TrackletModality.Radar)
    assert backwards.id == fnv1a(["s1", "a2", "a1", "a0"])
    assert Tracklet("s1", a, TrackletModality.OpticalAngles).id == fnv1a(["s1", "a0", "a1", "a2"])
    assert backwards.start_epoch == a[2].epoch and backwards.end_epoch == a[0].epoch
    assert backwards.duration.in_seconds() == -20.0
    assert [o.id for o in backwards.observations] == ["a2", "a1", "a0"]
    assert len(backwards) == 3 and not backwards.is_empty()
    assert backwards.modality == TrackletModality.Radar and backwards.satellite_id is None

    tags = [obs("x", "s", 0, 0.1, 0.1, "X"), obs("n", "s", 1, 0.1, 0.1), obs("y", "s", 2, 0.1, 0.1, "X")]
    assert Tracklet("s", tags, TrackletModality.OpticalAngles).satellite_id == "X"

    empty = Tracklet("abc", [], TrackletModality.OpticalAngles)
    assert (empty.id, len(empty), empty.is_empty()) == ("e71fa2190541574b", 0, True)
    assert empty.start_epoch is None and empty.end_epoch is None and empty.duration is None
    assert Tracklet.MINIMUM_COVERAGE_HALF_ANGLE == math.radians(1.0)


@pytest.mark.parametrize("args, name", [
    ((1, [], TrackletModality.Radar), "sensor_id"),
    (("s", "abc", TrackletModality.Radar), "observations"),
    (("s", [1], TrackletModality.Radar), "observations"),
    (("s", [], "Radar"), "modality"),
])
def test_tracklet_arguments_name_the_parameter(args, name):
    with pytest.raises(TypeError, match=f"argument '{name}'"):
        Tracklet(*args)


# --- the configuration ---



@pytest.mark.parametrize("kwargs, message", [
    ({"min_obs_in_track": 1}, "min_obs_in_track must be at least 2; got 1"),
    ({"min_obs_in_track": 0, "max_track_duration": TimeSpan(0, 0)}, "min_obs_in_track must be at least 2; got 0"),
    ({"max_track_duration": TimeSpan(0, 0)}, "max_track_duration must be strictly positive; got 0 s"),
    ({"strategy": TrackletFormation.regime_cascade(k_sigma_gate=0.0)},
     "k_sigma_gate must be finite and strictly positive; got 0"),
    ({"strategy": TrackletFormation.regime_cascade(rate_bands=[])}, "rate_bands must contain at least one bound"),
    ({"strategy": TrackletFormation.regime_cascade(rate_bands=[1e-4, 1e-4])}, "rate_bands must be strictly increasing"),
    ({"strategy": TrackletFormation.regime_cascade(rate_bands=[1e-4, -1.0])},
     "rate_bands entry must be finite and strictly positive; got -1"),
    ({"strategy": TrackletFormation.fixed_thresholds(TimeSpan.from_seconds(60), math.nan)},
     "max_angular_jump must be finite and strictly positive; got NaN"),
    ({"strategy": TrackletFormation.two_pass(TimeSpan.from_seconds(60), math.inf)},
     "motion_k_sigma_gate must be finite and non-negative; got inf"),
])
def test_configuration_checks_in_order(kwargs, message):
    with pytest.raises(ValueError) as raised:
        TrackletFormationConfig(**kwargs)
    assert str(raised.value) == message


def test_configuration_defaults_setters_and_reach():
    config = TrackletFormationConfig()
    assert repr(config) == (
        "TrackletFormationConfig(strategy=TrackletFormation.adaptive_motion_continuity(k_sigma_gate=3, "
        "max_gap=TimeSpan.from_seconds(300)), min_obs_in_track=2, max_track_duration=TimeSpan.from_seconds(300))")
    assert TrackletFormationConfig(TrackletFormation.adaptive_motion_continuity(0.0, TimeSpan.from_seconds(5)))
    with pytest.raises(ValueError, match="min_obs_in_track must be at least 2; got 1"):
        config.min_obs_in_track = 1
    with pytest.raises(ValueError, match="rate_bands must be strictly increasing"):
        config.strategy = TrackletFormation.regime_cascade(rate_bands=[2e-4, 1e-4])
    assert config.min_obs_in_track == 2 and config.strategy.get_name() == "AdaptiveMotionContinuity"
    with pytest.raises(TypeError, match="argument 'value'"):
        config.max_track_duration = None
    with pytest.raises(OverflowError):
        TrackletFormationConfig(min_obs_in_track=-1)
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del config.min_obs_in_track

    def reach(strategy, duration):
        return TrackletFormationConfig(strategy, 2, TimeSpan.from_seconds(duration)).get_max_reach().in_seconds()

    gap300 = TrackletFormation.adaptive_motion_continuity(3.0, TimeSpan.from_seconds(300))
    coarse600 = TrackletFormation.two_pass(TimeSpan.from_seconds(600))
    assert [reach(gap300, 120), reach(gap300, 600), reach(gap300, 300)] == pytest.approx([120, 300, 300])
    assert [reach(coarse600, 300), reach(coarse600, 900)] == pytest.approx([300, 600])
    assert TrackletFormation.regime_cascade().get_name() == "RegimeCascade"


# --- formation ---

def batch():
    """Two arcs on one sensor, a tagged arc on another, a sparse observation, an angle-free row
    without range or range rate, an exact repeat and a conflicting redelivery."""
    rows = arc("a", "s1", 0.0, 5, 0.2, 2e-5) + arc("b", "s1", 2000.0, 4, 1.0, -1e-5)
    rows += [obs(f"t{i}", "s2", 20.0 * i, 0.7, 0.0 + 1e-5 * i, "SAT") for i in range(3)]
    rows.append(obs("lone", "s1", 5000.0, 2.0, 0.3))
    rows.append(obs("blind", "s2", 7.0, None, None))
    rows.append(rows[1])
    changed = obs("b1", "s1", 2010.0, 1.0, 0.3)
    rows.append(changed)
    return rows


def summary(report):
    return ([(t.id, t.sensor_id, [o.id for o in t.observations]) for t in report.tracklets],
            [o.id for o in report.orphans], sorted((k, v.get_name()) for k, v in report.orphan_reasons.items()))


def test_formation_places_every_identifier_once_whatever_the_order():
    config = TrackletFormationConfig()
    rows = batch()
    report = Tracklet.get_formation_report(rows, config=config)
    tracklets, orphans, reasons = summary(report)
    assert [members for _, _, members in tracklets] == [["a0", "a1", "a2", "a3", "a4"], ["t0", "t1", "t2"],
                                                        ["b0", "b2", "b3"]]
    assert tracklets[0][0] == fnv1a(["s1", "a0", "a1", "a2", "a3", "a4"])
    assert report.tracklets[1].satellite_id == "SAT"
    assert sorted(orphans) == ["b1", "b1", "blind", "lone"]
    assert reasons == [("b1", "ConflictingDelivery"), ("blind", "UnsupportedMeasurement"),
                       ("lone", "ArcBelowMinimum")]
    assert [o.id for o in report.get_retryable_orphans()] == ["lone"]
    assert report.get_orphan_reason("lone") == TrackletOrphanReason.ArcBelowMinimum
    assert report.get_orphan_reason("a0") is None
    assert (report.get_observation_count(), report.get_orphan_count()) == (11, 4)
    assert repr(report) == "TrackletFormationReport(tracklets=3, observations=11, orphans=4, superseded=0)"
    placed = [i for _, _, members in tracklets for i in members]
    assert sorted(set(placed) | set(orphans)) == sorted({o.id for o in rows})
    assert len(placed) == len(set(placed))

    shuffled = rows[:]
    random.Random(3).shuffle(shuffled)
    assert summary(Tracklet.get_formation_report(shuffled, None, config=config)) == summary(report)
    with pytest.raises(TypeError):
        Tracklet.get_formation_report(rows, config)
    with pytest.raises(TypeError, match="argument 'prior_tracklets'"):
        Tracklet.get_formation_report(rows, [1], config=config)


def test_formation_with_priors_keeps_identifiers():
    config = TrackletFormationConfig(max_track_duration=TimeSpan.from_seconds(600))
    rows = arc("a", "s1", 0.0, 6, 0.2, 2e-5)
    first = Tracklet.get_formation_report(rows[:3], config=config)
    (prior,) = first.tracklets
    second = Tracklet.get_formation_report(rows[3:], first.tracklets, config=config)
    (grown,) = second.tracklets
    assert grown.id == prior.id and [o.id for o in grown.observations] == [o.id for o in rows]
    assert second.superseded_ids == []
    again = Tracklet.get_formation_report(rows, second.tracklets, config=config)
    assert again.superseded_ids == [prior.id] and len(again.tracklets) == 1


@pytest.mark.parametrize("dec, refused", [(math.pi / 2 + 1e-9, True), (-2.0, True), (math.inf, True),
                                          (math.pi / 2, False), (-math.pi / 2, False), (math.nan, False)])
def test_a_declination_beyond_a_pole_is_refused_by_formation_and_generation(dec, refused):
    """Such a row would extrapolate and fit like a real direction. The poles themselves are
    directions; a NaN angle is let through and joins no arc."""
    rows = arc("a", "s1", 0.0, 3, 0.2, 2e-5) + [obs("bad", "s1", 30.0, 0.2, dec)]
    form = lambda: Tracklet.get_formation_report(rows, config=TrackletFormationConfig())
    generate = lambda: estimation.UCTCandidateGenerator().with_max_expansion_iterations(0).generate(rows)
    if refused:
        for call in (form, generate):
            with pytest.raises(ValueError, match=r"^declination of observation 'bad' must lie in \[-pi/2, pi/2\]; "
                                                 r"got (-2|inf|1\.57079632\d*) rad$"):
                call()
    else:
        assert form().get_orphan_reason("bad") == TrackletOrphanReason.ArcBelowMinimum
        assert "bad" in generate().unassociated_observation_ids
