"""A labelled synthetic corpus for UCT candidate generation, shared by its tests, the fresh
interpreters they start and the bench: stations with one-arcsecond optical sensors, the truth
elements of every object restated from the corpus's golden-angle closed forms, and a catalogue
built from those elements."""
import atexit
import math
import os
import shutil
import tempfile

import _fixture_data
from tarvelo import bodies, elements, estimation
from tarvelo.enums import OrbitRegime, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

START = ModifiedJulianDate(57768, 0, TimeSystem.UTC)
ARCSECOND = math.radians(1.0 / 3600.0)
MU = 398600.4415  # km^3/s^2, EGM96: the corpus places its objects with it
EARTH_RADIUS = 6378.1363  # km, EGM96
J2 = 1.082626684e-3  # EGM96, unnormalised
GOLDEN_ANGLE = math.pi * (3.0 - math.sqrt(5.0))
PERIAPSIS_STEP = 1.7279977551801
# a [km], e, i [rad] of each regime's closed form.
REGIME_ORBITS = {"LEO": (6878.0, 0.001, 0.9011), "MEO": (26560.0, 0.001, 0.9599),
                 "GEO": (42164.0, 0.0001, 0.0009), "HEO": (60000.0, 0.6, 1.1072)}
# The GEODSS sites (Socorro, Maui, Diego Garcia) and, for a fourth, Moron.
SITES = [(33.8, -106.7), (20.7, -156.3), (-7.3, 72.4), (37.2, -5.6)]


def use_sun_and_moon():
    """The corpus, refinement and expansion integrate with the Sun and Moon of January 2017: a
    private copy of the fixture tables with those two beside them becomes the data directory.
    Returns the directory it replaced."""
    _fixture_data.install()
    shared = os.environ["TARVELO_DATA_DIR"]
    private = tempfile.mkdtemp(prefix="tarvelo-uct-")
    atexit.register(shutil.rmtree, private, True)
    for name in os.listdir(shared):
        shutil.copy(os.path.join(shared, name), private)
    for name in ["sun.441", "moon.441"]:
        shutil.copy(_fixture_data.DATA / "sun_moon" / name, private)
    os.environ["TARVELO_DATA_DIR"] = private
    return shared


def stations(count=3):
    out = []
    for k, (lat, lon) in enumerate(SITES[:count]):
        station = bodies.GroundStation(elements.GeodeticPosition(math.radians(lat), math.radians(lon), 0.1))
        station.add_sensor(bodies.Sensor(ARCSECOND).with_id(f"site{k}"))
        out.append(station)
    return out


def generate_corpus(population, seconds, station_count=3, cadence=60.0, seed=5):
    """`population`: (regime name, count) pairs."""
    config = bodies.SyntheticCorpusConfig(
        [bodies.RegimePopulation(getattr(OrbitRegime, regime), count) for regime, count in population], START,
        TimeSpan.from_seconds(seconds), TimeSpan.from_seconds(cadence), seed)
    return bodies.SyntheticCorpus.generate(config, stations(station_count))


def bench_corpus(objects, seconds):
    """The benches' corpus: `objects` split over LEO (a fifth), MEO (two fifths) and GEO (the rest),
    seen by four stations."""
    population = [("LEO", objects // 5), ("MEO", objects * 2 // 5), ("GEO", objects - objects // 5 - objects * 2 // 5)]
    return generate_corpus(population, seconds, station_count=4)


def angles_only(observations, rates=True):
    """Copies without the geometric range and range rate that the simulation keeps on every line
    of sight: what an optical sensor measures (ids kept); without the angle rates too unless
    `rates`, as many optical sensors report."""
    out = []
    for o in observations:
        state = o.topocentric_state
        measured = state.elements.with_range(None).with_range_rate(None)
        if not rates:
            measured = measured.with_right_ascension_rate(None).with_declination_rate(None)
        copy = estimation.Observation(o.sensor, elements.TopocentricState(state.epoch, measured, state.reference_frame,
                                                                          state.origin_state))
        copy.id = o.id
        out.append(copy)
    return out


def truth_elements(object_id):
    """Osculating TEME elements at START of a regular object "<REGIME>-<j>": the regime's a, e, i;
    node, argument of periapsis and mean anomaly stepped from j by the golden angle."""
    regime, number = object_id.split("-")
    j = float(int(number))
    a, e, i = REGIME_ORBITS[regime]
    tau = 2.0 * math.pi
    return elements.KeplerianElements(a, e, i, math.fmod(j * GOLDEN_ANGLE, tau), math.fmod(j * PERIAPSIS_STEP, tau),
                                      math.fmod(2.0 * j * GOLDEN_ANGLE, tau))


def node_rate(k):
    """The J2 secular rate of the ascending node [rad/s]."""
    a, e, i = k.semi_major_axis, k.eccentricity, k.inclination
    n = math.sqrt(MU / a ** 3)
    return -1.5 * n * J2 * (EARTH_RADIUS / (a * (1.0 - e * e))) ** 2 * math.cos(i)


def truth_satellite(object_id):
    state = truth_elements(object_id).to_cartesian(START, ReferenceFrame.TEME, MU)
    return bodies.Satellite().with_id(object_id).with_cartesian_state(state)


def catalogue(object_ids):
    constellation = bodies.Constellation()
    for object_id in object_ids:
        constellation.add_satellite(object_id, truth_satellite(object_id))
    return constellation
