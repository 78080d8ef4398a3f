"""The synthetic corpus from Python: its configuration classes, a generated corpus read through
its truth maps, and the determinism a scoring harness relies on."""
import math
import os
import shutil

import pytest

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.enums import OrbitRegime, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()


@pytest.fixture(scope="module", autouse=True)
def sun_and_moon(tmp_path_factory):
    """The corpus integrates its objects with a new satellite's force model, which takes the Sun
    and Moon from the Horizons tables: this module reads a copy of the shared tables with the
    January 2017 Sun and Moon beside them, and hands the shared directory back afterwards."""
    shared = os.environ["TARVELO_DATA_DIR"]
    private = tmp_path_factory.mktemp("corpus-data")
    for name in os.listdir(shared):
        shutil.copy(os.path.join(shared, name), private / name)
    for name in ["sun.441", "moon.441"]:
        shutil.copy(_fixture_data.DATA / "sun_moon" / name, private / name)
    os.environ["TARVELO_DATA_DIR"] = str(private)
    yield
    os.environ["TARVELO_DATA_DIR"] = shared

START = ModifiedJulianDate(57768, 0, TimeSystem.UTC)


def network():
    """Four equatorial sites a quarter turn apart (GEO always seen) and one mid-latitude site."""
    stations = []
    for k, (lat, lon) in enumerate([(0, -180), (0, -90), (0, 0), (0, 90), (33.8, -106.7)]):
        station = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.1))
        station.add_sensor(bodies.Sensor(1e-4).with_id(f"site{k}-a"))
        stations.append(station)
    return stations


def config(population, seconds=600, cadence=60, seed=11):
    return bodies.SyntheticCorpusConfig(population, START, TimeSpan.from_seconds(seconds),
                                        TimeSpan.from_seconds(cadence), seed)


def test_value_classes_hold_their_arguments_and_print_them():
    p = bodies.RegimePopulation(OrbitRegime.GEO, 12)
    s = bodies.SparsePopulation(OrbitRegime.HEO, 3, 2)
    c = bodies.ConfusableCluster(OrbitRegime.LEO, 3, 2.0)
    assert (p.regime, p.count) == (OrbitRegime.GEO, 12)
    assert (s.regime, s.count, s.appearances) == (OrbitRegime.HEO, 3, 2)
    assert (c.regime, c.members, c.mean_anomaly_offset) == (OrbitRegime.LEO, 3, 2.0)
    assert [repr(p), repr(s), repr(c)] == ["RegimePopulation(GEO, 12)", "SparsePopulation(HEO, 3, 2)",
                                           "ConfusableCluster(LEO, 3, 2)"]
    assert repr(bodies.ConfusableCluster(OrbitRegime.MEO, 0, 0.5)) == "ConfusableCluster(MEO, 0, 0.5)"
    assert bodies.RegimePopulation(OrbitRegime.LEO, 0).count == 0
    with pytest.raises(AttributeError):
        p.count = 3


@pytest.mark.parametrize("call, error", [
    (lambda: bodies.RegimePopulation(OrbitRegime.LEO, -1), OverflowError),
    (lambda: bodies.SparsePopulation(OrbitRegime.LEO, 1, 2 ** 64), OverflowError),
    (lambda: bodies.RegimePopulation("LEO", 1), TypeError),
    (lambda: bodies.RegimePopulation(OrbitRegime.LEO, 1.0), TypeError),
    (lambda: bodies.ConfusableCluster(OrbitRegime.LEO, 1, "x"), TypeError),
    (lambda: config("LEO"), TypeError),
    (lambda: config([bodies.RegimePopulation(OrbitRegime.LEO, 1), bodies.SparsePopulation(OrbitRegime.LEO, 1, 1)]),
     TypeError),
    (lambda: config([]).with_clusters("LEO"), TypeError),
    (lambda: config([]).with_sparse("LEO"), TypeError),
    (lambda: config([]).with_duplicate_every(-1), OverflowError),
    (lambda: bodies.SyntheticCorpus.generate(config([]), "LEO"), TypeError),
    (lambda: bodies.SyntheticCorpus.generate(object(), []), TypeError),
    (lambda: bodies.SyntheticCorpus(), TypeError),
])
def test_wrong_arguments_are_refused(call, error):
    with pytest.raises(error):
        call()


def test_constraints_default_to_an_elevation_mask_and_are_copied():
    cfg = config([])
    assert cfg.constraints.minimum_earth_angle == 1.7453292519943295
    assert cfg.constraints.maximum_target_angle == math.pi
    got = cfg.constraints
    got.minimum_earth_angle = 2.0
    assert cfg.constraints.minimum_earth_angle == 1.7453292519943295
    cfg.constraints = got
    assert cfg.constraints.minimum_earth_angle == 2.0
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del cfg.constraints
    assert cfg.seed == 11


def test_with_methods_return_changed_copies():
    base = config([])
    sparse = base.with_sparse([bodies.SparsePopulation(OrbitRegime.GEO, 2, 1)])
    replaced = sparse.with_sparse([bodies.SparsePopulation(OrbitRegime.GEO, 1, 1)])
    clustered = base.with_clusters([bodies.ConfusableCluster(OrbitRegime.GEO, 3, 0.001)])
    count = lambda c: bodies.SyntheticCorpus.generate(c, []).object_count_by_regime
    assert count(base) == {}
    assert count(sparse) == {"GEO": 2}
    assert count(replaced) == {"GEO": 1}
    assert count(clustered) == {"GEO": 3}
    assert count(sparse.with_sparse([])) == {}


def test_same_seed_same_corpus_and_the_truth_labels_every_delivery():
    cfg = (config([bodies.RegimePopulation(OrbitRegime.LEO, 4), bodies.RegimePopulation(OrbitRegime.GEO, 2)])
           .with_clusters([bodies.ConfusableCluster(OrbitRegime.GEO, 2, 0.001)])
           .with_sparse([bodies.SparsePopulation(OrbitRegime.MEO, 1, 1)])
           .with_duplicate_every(4))
    a = bodies.SyntheticCorpus.generate(cfg, network())
    b = bodies.SyntheticCorpus.generate(cfg, network())

    def fingerprint(corpus):
        return [(o.id, o.epoch.days, o.epoch.nanoseconds, o.sensor.id,
                 o.topocentric_state.elements.right_ascension, o.topocentric_state.elements.declination,
                 corpus.get_truth_object(o.id)) for o in corpus.observations]

    assert len(a.observations) > 20
    assert fingerprint(a) == fingerprint(b)
    assert all(o.observed_satellite_id is None for o in a.observations)
    labelled = a.labeled_observations
    assert [o.id for o in labelled] == [o.id for o in a.observations]
    assert all(o.observed_satellite_id == a.get_truth_object(o.id) for o in labelled)
    # The first sorted entry is delivered twice: own ids, one producing object, both counted.
    first, second = a.observations[:2]
    assert (first.id, second.id) == ("obs-000000000", "obs-000000001")
    assert a.get_truth_object(first.id) == a.get_truth_object(second.id)
    by_regime = {}
    for o in labelled:
        name = str(a.get_regime(o.observed_satellite_id))
        by_regime[name] = by_regime.get(name, 0) + 1
    assert a.observation_count_by_regime == dict(sorted(by_regime.items()))
    assert a.object_count_by_regime == {"GEO": 4, "LEO": 4, "MEO": 1}
    assert list(a.object_count_by_regime) == ["GEO", "LEO", "MEO"]
    assert a.get_regime("GEO-CLUSTER0-0001") == OrbitRegime.GEO
    assert a.get_regime(first.id) is None
    assert a.get_truth_object("obs-999999999") is None
    with pytest.raises(TypeError, match="observation_id"):
        a.get_truth_object(1)


def test_empty_inputs_give_empty_corpora():
    no_stations = bodies.SyntheticCorpus.generate(config([bodies.RegimePopulation(OrbitRegime.LEO, 2)]), [])
    assert no_stations.observations == []
    assert no_stations.observation_count_by_regime == {}
    assert no_stations.object_count_by_regime == {"LEO": 2}
    nobody = bodies.SyntheticCorpus.generate(config([]), network())
    assert (nobody.observations, nobody.observation_count_by_regime, nobody.object_count_by_regime) == ([], {}, {})


def test_refusals_raise_value_error_with_their_text():
    with pytest.raises(ValueError, match="^cadence: 0.000000001 s over a duration of"):
        bodies.SyntheticCorpus.generate(config([], seconds=1e12, cadence=1e-9), [])
    rf = bodies.Sensor().with_id("rf-1")
    rf.tdoa_noise = 1e-9
    station = network()[0]
    station.add_sensor(rf)
    with pytest.raises(ValueError, match="^sensor 'rf-1' declares tdoa_noise, but TDOA synthesis is out of scope"):
        bodies.SyntheticCorpus.generate(config([bodies.RegimePopulation(OrbitRegime.GEO, 4)], seconds=0), [station])


def fnv1a(state, data):
    for byte in data:
        state = ((state ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return state


def word(value):
    return (value & 0xFFFFFFFFFFFFFFFF).to_bytes(8, "little")


def test_simultaneous_detections_of_one_sensor_follow_the_published_ordering_key():
    """FNV-1a 64 restated here: the campaign hash from 0xc760a8c3659be0e0 over the seed, then the
    epoch's days and nanoseconds, then the FNV-1a hashes of the sensor and object identifiers."""
    seed = 0xDEADBEEF12345678
    cfg = config([], seconds=600, cadence=120, seed=seed).with_clusters(
        [bodies.ConfusableCluster(OrbitRegime.GEO, 5, 0.001)])
    corpus = bodies.SyntheticCorpus.generate(cfg, network())
    offset = 0xCBF29CE484222325
    campaign = fnv1a(0xC760A8C3659BE0E0, word(seed))

    def key(o):
        epoch = fnv1a(campaign, word(o.epoch.days) + word(o.epoch.nanoseconds))
        sensor = fnv1a(offset, o.sensor.id.encode())
        target = fnv1a(offset, o.observed_satellite_id.encode())
        return fnv1a(epoch, word(sensor) + word(target))

    rows = [((o.epoch.days, o.epoch.nanoseconds, o.sensor.id.encode()), key(o), o.observed_satellite_id)
            for o in corpus.labeled_observations]
    assert len(rows) >= 5 * 6
    assert rows == sorted(rows, key=lambda r: (r[0], r[1]))
    # The keys, not the population order, decide: some epoch delivers the members out of order.
    assert any(a[0] == b[0] and a[2] > b[2] for a, b in zip(rows, rows[1:]))
