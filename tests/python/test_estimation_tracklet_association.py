"""Tracklet association, covered volume and their Python classes: the gate configuration, the
association of corpus tracklets with a catalogue of the corpus objects scored against the corpus
truth and regraded by an independent numpy gating, and the coverage frames and reports."""
import math
import os
import shutil
from collections import Counter

import numpy as np
import pytest

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.elements import CartesianState, CartesianVector, KeplerianElements, Tracklet
from tarvelo.enums import (AssociationConfidence, OrbitRegime, ReferenceFrame, TimeSystem, TrackletFormation,
                           TrackletModality)
from tarvelo.estimation import Observation, TrackletAssociationConfig, TrackletFormationConfig
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

START = ModifiedJulianDate(57768, 0, TimeSystem.UTC)
DURATION = 3600.0
DEG = math.pi / 180.0
TEME = ReferenceFrame.TEME

# Gate family -> residual statistic, in the order the gates are applied.
FAMILIES = [("angle", "angular_position"), ("angle_rate", "angular_rate"), ("range", "range"),
            ("range_slope", "range_slope"), ("range_rate", "range_rate"), ("tdoa", "tdoa"),
            ("tdoa_slope", "tdoa_slope"), ("fdoa", "fdoa"), ("fdoa_slope", "fdoa_slope")]
TIERS = [AssociationConfidence.High, AssociationConfidence.Medium, AssociationConfidence.Low]


def test_config_defaults_construction_and_setters():
    default = TrackletAssociationConfig.default()
    built = TrackletAssociationConfig((1e-4, 1e-3, 1e-2), (1e-7, 1e-6, 1e-5), (5.0, 50.0, 500.0),
                                      (1e-3, 1e-2, 0.1), (1e-3, 1e-2, 0.1))
    for family, _ in FAMILIES:
        for tier in ("high", "medium", "low"):
            name = f"{tier}_{family}"
            assert getattr(built, name) == getattr(default, name), name
    assert (default.high_tdoa, default.medium_tdoa, default.low_tdoa) == (1.7e-5, 1.7e-4, 1.7e-3)
    assert (default.high_tdoa_slope, default.low_tdoa_slope) == (3.3e-9, 3.3e-7)
    assert default.low_fdoa is None and default.high_fdoa_slope is None

    with pytest.raises(ValueError, match=r"^expected tuple of length 3, but got tuple of length 2$"):
        TrackletAssociationConfig((1.0, 2.0), *[(1.0, 2.0, 3.0)] * 4)
    with pytest.raises(TypeError, match="angle"):
        TrackletAssociationConfig([1.0, 2.0, 3.0], *[(1.0, 2.0, 3.0)] * 4)
    default.low_angle = -1.0  # stored unchecked
    default.low_fdoa = 3.0
    assert (default.low_angle, default.low_fdoa) == (-1.0, 3.0)
    default.low_fdoa = None
    assert default.low_fdoa is None
    with pytest.raises(TypeError, match="value"):
        default.high_range = "5"
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del default.high_range


def numpy_grading(residual, config):
    """(confidence or None, normalized offset) restated over the residual's gated statistics."""
    rows = []
    for family, statistic in FAMILIES:
        value = getattr(residual, statistic)
        cutoffs = [getattr(config, f"{tier}_{family}") for tier in ("high", "medium", "low")]
        if value is not None and None not in cutoffs:
            rows.append([value, *cutoffs])
    if not rows:
        return None, 0.0
    table = np.array(rows, dtype=float)
    magnitude = np.abs(table[:, 0])
    tier = np.where(magnitude <= table[:, 1], 0,
                    np.where(magnitude <= table[:, 2], 1, np.where(magnitude <= table[:, 3], 2, 3)))
    offset = float(np.nanmax(np.where(table[:, 3] > 0, magnitude / table[:, 3], magnitude)))
    return (None if tier.max() == 3 else TIERS[tier.max()]), max(offset, 0.0)


def placed(regime, x):
    """The corpus placement rule: regime orbit, node, periapsis and mean anomaly spread by the
    golden angle."""
    golden, periapsis_step = 2.399963229728653, 1.7279977551801
    a, e, i = {OrbitRegime.LEO: (6878.0, 0.001, 0.9011), OrbitRegime.MEO: (26560.0, 0.001, 0.9599),
               OrbitRegime.GEO: (42164.0, 0.0001, 0.0009)}[regime]
    return [a, e, i, math.fmod(x * golden, 2 * math.pi), math.fmod(x * periapsis_step, 2 * math.pi),
            math.fmod(2 * x * golden, 2 * math.pi)]


POPULATION = [(OrbitRegime.LEO, 8), (OrbitRegime.MEO, 3), (OrbitRegime.GEO, 3)]
CLUSTER = (OrbitRegime.GEO, 3, 1e-3)


def catalogue_objects():
    """(id, elements) of every corpus object, rebuilt independently of the corpus."""
    out = []
    for regime, count in POPULATION:
        out += [(f"{regime.get_name()}-{j:04}", placed(regime, j)) for j in range(count)]
    regime, members, offset = CLUSTER
    base = placed(regime, 1000.0)
    for j in range(members):
        out.append((f"{regime.get_name()}-CLUSTER0-{j:04}",
                    base[:5] + [math.fmod(j * offset + base[5], 2 * math.pi)]))
    return out


@pytest.fixture(scope="module")
def scenario(tmp_path_factory):
    """Corpus, formed tracklets and a catalogue of the corpus objects cached over the campaign.
    The objects are integrated with the Sun and Moon of January 2017, read from a copy of the
    shared tables with those two beside them."""
    shared = os.environ["TARVELO_DATA_DIR"]
    private = tmp_path_factory.mktemp("association-corpus-data")
    for name in os.listdir(shared):
        shutil.copy(os.path.join(shared, name), private / name)
    for name in ["sun.441", "moon.441"]:
        shutil.copy(_fixture_data.DATA / "sun_moon" / name, private / name)
    os.environ["TARVELO_DATA_DIR"] = str(private)
    try:
        stations = []
        for k, (lat, lon) in enumerate([(33.8, -106.7), (20.7, -156.3), (-7.3, 72.4)]):
            station = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.1))
            station.add_sensor(bodies.Sensor(1e-4).with_id(f"site{k}"))
            stations.append(station)
        regime, members, offset = CLUSTER
        config = (bodies.SyntheticCorpusConfig([bodies.RegimePopulation(r, n) for r, n in POPULATION], START,
                                               TimeSpan.from_seconds(DURATION), TimeSpan.from_seconds(60.0), 11)
                  .with_clusters([bodies.ConfusableCluster(regime, members, offset)]))
        corpus = bodies.SyntheticCorpus.generate(config, stations)
        catalogue = bodies.Constellation()
        for object_id, kepler in catalogue_objects():
            state = KeplerianElements(*kepler).to_cartesian(START, TEME, 398600.4415)
            satellite = bodies.Satellite().with_cartesian_state(state)
            catalogue.add_satellite(object_id, satellite)
        catalogue.cache_ephemeris(START, START + TimeSpan.from_seconds(DURATION), TimeSpan.from_seconds(60.0),
                                  reference_frame=TEME)
    finally:
        os.environ["TARVELO_DATA_DIR"] = shared
    # The unlabelled delivery needs the multi-object strategy; three observations keep a stray
    # detection from seeding a two-detection track.
    config = TrackletFormationConfig(TrackletFormation.regime_cascade(), 3, TimeSpan.from_seconds(600))
    report = Tracklet.get_formation_report(corpus.observations, config=config)
    return corpus, report.tracklets, catalogue


def producer(corpus, tracklet):
    return Counter(corpus.get_truth_object(o.id) for o in tracklet.observations).most_common(1)[0][0]


def test_best_association_is_the_producing_object(scenario):
    corpus, tracklets, catalogue = scenario
    regular = [t for t in tracklets if "CLUSTER" not in producer(corpus, t)]
    assert len(regular) >= 20
    hits = 0
    for tracklet in regular:
        rows = tracklet.get_associations(catalogue)
        hits += bool(rows) and rows[0].satellite_id == producer(corpus, tracklet)
    # Noise of 1e-4 rad averaged over three or more observations leaves the producing object a
    # hundred times inside the default low_angle of 1e-2 rad, while regular objects are degrees
    # apart: a miss is a fault of the residuals or the ranking, not of the scenario. The 5 % left
    # is the share of tracklets the former may still mix (its own purity bound).
    assert hits >= 0.95 * len(regular), f"{hits} of {len(regular)}"


def test_confidence_and_order_equal_numpy_gating(scenario):
    corpus, tracklets, catalogue = scenario
    # Tiers near the noise of the arc means (1e-4 rad over a few observations) and slopes, so that
    # noise alone spreads the confidences.
    config = TrackletAssociationConfig((3e-5, 8e-5, 1e-2), (1e-7, 4e-7, 1e-5), (5.0, 50.0, 500.0),
                                       (1e-3, 1e-2, 0.1), (1e-3, 1e-2, 0.1))
    seen = Counter()
    for tracklet in tracklets:
        rows = tracklet.get_associations(catalogue, config)
        offsets = []
        for row in rows:
            residual = row.residual
            assert residual.tdoa is None and residual.fdoa is None
            assert residual.observation_count == len(tracklet)
            confidence, offset = numpy_grading(residual, config)
            assert row.confidence == confidence
            offsets.append(offset)
            seen[confidence.get_name()] += 1
        assert offsets == sorted(offsets)
    assert len(seen) == 3, seen


def iss():
    return bodies.Satellite.from_tle(elements.TLE(
        "1 25544U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991",
        "2 25544  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052"))


def look(seconds, direction, observer, reach=None):
    """An observation along a unit TEME direction from an observer at rest."""
    sensor = bodies.Sensor(1e-4).with_id("cam")
    if reach is not None:
        constraints = sensor.constraints
        constraints.maximum_target_angle = reach
        sensor.constraints = constraints
    epoch = START + TimeSpan.from_seconds(seconds)
    origin = CartesianState(epoch, TEME, CartesianVector(*observer), None)
    ra = math.atan2(direction[1], direction[0])
    dec = math.asin(direction[2] / np.linalg.norm(direction))
    state = elements.TopocentricState(epoch, elements.TopocentricElements(ra, dec), TEME, origin)
    return Observation(sensor, state)


def test_coverage_frames_reports_and_their_texts():
    site = np.array([6378.137, 0.0, 0.0])
    satellite = iss()
    state = satellite.get_state_at_epoch(START + TimeSpan.from_seconds(30.0))
    p = state.position
    position = np.array([p.x, p.y, p.z])
    stare = (position - site) / np.linalg.norm(position - site)
    # Staring where the ISS is at 30 s, recorded at 0 and 60 s: it crosses between the measurements.
    arc = Tracklet("cam", [look(0.0, stare, site), look(60.0, stare, site)], TrackletModality.OpticalAngles)
    frames = arc.get_coverage_frames()
    assert [f.observation_count for f in frames] == [1, 1]
    frame = frames[0]
    assert frame.coverage_half_angle == Tracklet.MINIMUM_COVERAGE_HALF_ANGLE and frame.lane_half_angle == 0.0
    assert repr(frame) == ("TrackCoverageFrame(epoch=2017-01-15T00:00:00.000000000Z, coverage_half_angle=1.745329e-2, "
                           "lane_half_angle=0.000000e0, observations=1)")
    on_axis = CartesianVector(*(site + 4000.0 * stare))
    assert frame.get_boresight_angle(on_axis) == pytest.approx(0.0, abs=1e-7)
    assert frame.get_coverage(on_axis)
    assert frame.get_boresight_angle(CartesianVector(*(site - 10.0 * stare))) == pytest.approx(math.pi)
    assert frame.get_boresight_angle(CartesianVector(*site)) == math.inf
    assert not frame.get_coverage(CartesianVector(*site))
    with pytest.raises(TypeError, match="target_position"):
        frame.get_coverage((1.0, 2.0, 3.0))

    report = arc.get_coverage_report(satellite)
    assert report.covered and arc.get_visibility(satellite)
    assert START < report.first_covered_epoch <= report.last_covered_epoch < START + TimeSpan.from_seconds(60.0)
    assert report.observations_while_covered == 0
    assert report.get_coverage_margin() == report.minimum_boresight_angle - report.coverage_half_angle_at_closest <= 0
    assert repr(report).startswith("TrackCoverageReport(satellite_id='") and "covered=True" in repr(report)

    lost = arc.get_coverage_report(bodies.Satellite())
    assert (lost.covered, lost.closest_epoch, lost.minimum_boresight_angle) == (False, None, math.inf)
    assert lost.get_coverage_margin() == math.inf and "minimum_boresight_angle=inf" in repr(lost)

    ranged = Tracklet("cam", [], TrackletModality.RangeOnly)
    with pytest.raises(ValueError, match="^an empty tracklet defines no covered volume$"):
        ranged.get_coverage_frames()
    assert ranged.get_visibility(satellite) is False
    with pytest.raises(TypeError, match="satellite"):
        arc.get_coverage_report("ISS")
    with pytest.raises(TypeError, match="constellation"):
        arc.get_associations(satellite)
