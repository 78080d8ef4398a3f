"""UCT validity: the report class and its columns, and a candidate graded against a catalogue
member whose close approach is restated by an independent sgp4 scan; the association-cache
guard of Constellation.get_association_reports."""
import json
from pathlib import Path

import numpy as np
import pytest
from scipy.optimize import minimize_scalar
from sgp4.api import Satrec

import _fixture_data
from tarvelo import bodies, elements
from tarvelo.enums import ReferenceFrame, TimeSystem, UCTObservability, UCTValidity
from tarvelo.estimation import Observation, ObservationCollection
from tarvelo.events import UCTValidityReport
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
TABLE = json.loads((Path(__file__).resolve().parents[1] / "data" / "close_approach" / "pairs.json").read_text())
START = ModifiedJulianDate(TABLE["start_mjd_utc"], 0, TimeSystem.UTC)


def at(seconds):
    return START + TimeSpan.from_seconds(seconds)


def screened_pair():
    """A co-orbiting pair of the table: the candidate, and a catalogue holding the other cached
    over 40 minutes around their closest approach (a window shorter than one period)."""
    pair = next(p for p in TABLE["pairs"] if p["kind"] == "co-orbiting")
    uct = bodies.Satellite.from_tle(elements.TLE(pair["a"][1], pair["a"][2])).with_id("uct")
    catalogue = bodies.Constellation()
    catalogue["member"] = bodies.Satellite.from_tle(elements.TLE(pair["b"][1], pair["b"][2]))
    tca = pair["tca_offset_s"]
    catalogue.cache_ephemeris(at(tca - 1200.0), at(tca + 1200.0), TimeSpan.from_seconds(30.0),
                              reference_frame=ReferenceFrame.TEME)
    return pair, uct, catalogue, tca


def sgp4_closest_approach(pair, begin_s, end_s):
    """(seconds from START, km) of the smallest separation: a one-second scan refined by a
    bounded minimisation, both element sets propagated by sgp4."""
    a = Satrec.twoline2rv(pair["a"][1], pair["a"][2])
    b = Satrec.twoline2rv(pair["b"][1], pair["b"][2])
    jd0 = TABLE["start_mjd_utc"] + 2400000.5

    def distance(t):
        _, ra, _ = a.sgp4(jd0, t / 86400.0)
        _, rb, _ = b.sgp4(jd0, t / 86400.0)
        return float(np.linalg.norm(np.subtract(ra, rb)))

    grid = np.arange(begin_s, end_s + 1.0, 1.0)
    k = int(np.argmin([distance(t) for t in grid]))
    best = minimize_scalar(distance, bounds=(grid[max(k - 1, 0)], grid[min(k + 1, len(grid) - 1)]),
                           method="bounded", options={"xatol": 1e-6})
    return best.x, best.fun


def test_candidate_origins_and_cross_tags_against_sgp4():
    pair, uct, catalogue, tca = screened_pair()
    report = catalogue.get_uct_validity(uct, [], [])
    assert report.satellite_id == "uct"
    assert report.observability == UCTObservability.Unavailable and report.associations == []
    t, d = sgp4_closest_approach(pair, tca - 1200.0, tca + 1200.0)
    assert d < 5.0  # inside the low-orbit screening distance
    [origin] = report.possible_origins
    assert abs((origin.epoch - START).in_seconds() - t) <= 1.0
    assert origin.distance == pytest.approx(d, abs=1e-3)
    assert report.validity == (UCTValidity.PossibleCrossTag if report.possible_cross_tags
                               else UCTValidity.PossibleManeuver)
    for e in report.possible_cross_tags:
        assert e.minimum_distance <= 5.0 and {e.primary_id, e.secondary_id} == {"uct", "member"}
    assert report.possible_origin_distances == [origin.distance]
    assert len(report) == len(report.possible_origins) + len(report.possible_cross_tags)
    # The tracklet route with no tracklets grades the same way.
    same = catalogue.get_uct_validity_from_tracklets(uct, [], [])
    assert same.possible_origin_distances == report.possible_origin_distances
    assert same.observability == UCTObservability.Unavailable


def test_report_construction_columns_and_copies():
    pair, uct, catalogue, _ = screened_pair()
    found = catalogue.get_uct_validity(uct, [], [])
    origins, tags = found.possible_origins, found.possible_cross_tags
    report = UCTValidityReport("x", (), tuple(tags), origins, UCTObservability.Confirmed, UCTValidity.LikelyReal)
    assert len(report) == len(tags) + len(origins)
    assert report.observability == UCTObservability.Confirmed and report.associations == []
    assert report.possible_origin_epochs == [o.epoch for o in origins]
    assert report.possible_origin_primary_ids == [o.primary_id for o in origins]
    assert report.possible_origin_secondary_ids == [o.secondary_id for o in origins]
    assert report.cross_tag_end_epochs == [e.end_epoch for e in tags]
    assert report.cross_tag_maximum_distances == [e.maximum_distance for e in tags]
    assert report.possible_origins is not report.possible_origins  # every read is a new list

    empty = UCTValidityReport("y", [], [], [], UCTObservability.Unavailable, UCTValidity.Inconclusive)
    assert len(empty) == 0 and empty.possible_origin_epochs == [] and empty.cross_tag_primary_ids == []

    good = ("x", [], [], [], UCTObservability.Possible, UCTValidity.Inconclusive)
    for position, bad, name in [(1, "abc", "associations"), (3, tags or [None], "possible_origins"),
                                (4, UCTValidity.LikelyReal, "observability"), (0, 5, "satellite_id")]:
        args = list(good)
        args[position] = bad
        with pytest.raises(TypeError, match=f"argument '{name}'"):
            UCTValidityReport(*args)


def test_association_reports_refuse_an_uncovered_cache():
    _, uct, catalogue, tca = screened_pair()
    assert catalogue.get_association_reports([]) == []
    late = at(tca + 7200.0)  # after the cache window
    observer = elements.CartesianState(late, ReferenceFrame.TEME, elements.CartesianVector(6378.0, 0.0, 0.0),
                                       elements.CartesianVector(0.0, 0.0, 0.0))
    sighting = elements.TopocentricState(late, elements.TopocentricElements(0.5, 0.1), ReferenceFrame.TEME, observer)
    frame = ObservationCollection([Observation(bodies.Sensor(1e-5), sighting)])
    with pytest.raises(ValueError, match=r"^1 satellites missing valid ephemeris cache bounds for association range "):
        catalogue.get_association_reports([frame])
    with pytest.raises(TypeError, match="argument 'collections'"):
        catalogue.get_association_reports("abc")


SENSOR = bodies.Sensor(1e-5)


def frame_of(members, epoch, observer, sensor=SENSOR):
    """One noiseless angles-only sighting per satellite by `sensor` from `observer` (TEME, km) at
    `epoch`, each tagged with the satellite's id."""
    origin = elements.CartesianState(epoch, ReferenceFrame.TEME, elements.CartesianVector(*observer),
                                     elements.CartesianVector(0.0, 0.0, 0.0))
    sightings = []
    for key, satellite in members:
        p = satellite.get_state_at_epoch(epoch, ReferenceFrame.TEME).position
        los = np.array([p.x, p.y, p.z]) - observer
        ra, dec = np.arctan2(los[1], los[0]), np.arcsin(los[2] / np.linalg.norm(los))
        topocentric = elements.TopocentricState(epoch, elements.TopocentricElements(float(ra), float(dec)),
                                                ReferenceFrame.TEME, origin)
        o = Observation(sensor, topocentric).with_light_time_correction(False)
        o.observed_satellite_id = key
        sightings.append(o)
    return sightings


def test_collections_associate_by_truth_on_both_routes():
    pairs = [p for p in TABLE["pairs"] if p["kind"] == "co-orbiting"][:4]
    tca = pairs[0]["tca_offset_s"]
    catalogue = bodies.Constellation()
    members = []
    for k, p in enumerate(pairs):
        s = bodies.Satellite.from_tle(elements.TLE(p["a"][1], p["a"][2]))
        members.append((f"m{k}", s))
        if k < 3:  # the last one is uncatalogued
            catalogue[f"m{k}"] = s
    catalogue.cache_ephemeris(at(tca - 600.0), at(tca + 600.0), TimeSpan.from_seconds(30.0),
                              reference_frame=ReferenceFrame.TEME)
    observer = np.zeros(3)
    frames = [ObservationCollection(frame_of(members, at(tca + dt), observer)) for dt in (0.0, 60.0)]
    cached = catalogue.get_association_reports(frames)
    for frame, report in zip(frames, cached):
        direct = frame.get_association_report(catalogue)
        truth = {o.id: o.observed_satellite_id for o in frame.observations}
        for r in (report, direct):
            assert {a.observation_id: a.satellite_id for a in r.associations} == {
                i: k for i, k in truth.items() if k != "m3"}
            assert [o.observed_satellite_id for o in r.orphan_observations] == ["m3"]
        sight = {o.observed_satellite_id: o for o in frame.observations}
        assert frame.get_association(catalogue["m1"]).observation_id == sight["m1"].id
        assert frame.get_visibility(catalogue["m1"])
    with pytest.raises(ValueError, match=r"^get_association_report requires a constellation$"):
        frames[0].get_association_report()


def test_collection_rules_and_grouping():
    pair = TABLE["pairs"][0]
    satellite = bodies.Satellite.from_tle(elements.TLE(pair["a"][1], pair["a"][2]))
    first = frame_of([("a", satellite)], at(0.0), np.zeros(3))
    later = frame_of([("a", satellite)], at(60.0), np.zeros(3))
    moved = frame_of([("a", satellite)], at(0.0), np.array([1.0, 0.0, 0.0]))
    other = frame_of([("a", satellite)], at(0.0), np.zeros(3), bodies.Sensor(1e-5))
    for observations, message in [([], "observations list cannot be empty"),
                                  (first + later, "all observations in a collection must share an epoch"),
                                  (first + other, "all observations in a collection must share a sensor"),
                                  (first + moved, "all observations in a collection must share an observer position")]:
        with pytest.raises(ValueError, match=f"^{message}$"):
            ObservationCollection(observations)
    collection = ObservationCollection(first)
    assert collection.field_of_view == 0.0 and collection.epoch == at(0.0)
    assert [c.epoch for c in ObservationCollection.get_list(later + first + moved)] == [at(60.0)]
    with pytest.raises(TypeError, match="argument 'observations'"):
        ObservationCollection("abc")


def validity_signature():
    """A candidate among three catalogued co-orbiting objects, seen with them in nine frames over
    sixteen minutes: its validity report as text, observations named by the object they show."""
    pairs = [p for p in TABLE["pairs"] if p["kind"] == "co-orbiting"][:3]
    tca = pairs[0]["tca_offset_s"]
    catalogue = bodies.Constellation()
    members = []
    for k, p in enumerate(pairs):
        catalogue[f"m{k}"] = bodies.Satellite.from_tle(elements.TLE(p["a"][1], p["a"][2]))
        members.append((f"m{k}", catalogue[f"m{k}"]))
    uct = bodies.Satellite.from_tle(elements.TLE(pairs[0]["b"][1], pairs[0]["b"][2])).with_id("uct")
    members.append(("uct", uct))
    catalogue.cache_ephemeris(at(tca - 1200.0), at(tca + 1200.0), TimeSpan.from_seconds(30.0),
                              reference_frame=ReferenceFrame.TEME)
    frames = [ObservationCollection(frame_of(members, at(tca + 120.0 * k), np.zeros(3))) for k in range(9)]
    shown = {o.id: o.observed_satellite_id for f in frames for o in f.observations}
    report = catalogue.get_uct_validity(uct, frames, frames[1:])
    return repr((report.validity, report.observability,
                 [(shown[a.observation_id], a.satellite_id, a.confidence, a.residual.cross_line_of_sight)
                  for a in report.associations],
                 [(e.primary_id, e.secondary_id, e.start_epoch, e.end_epoch, e.minimum_distance, e.maximum_distance)
                  for e in report.possible_cross_tags],
                 [(o.primary_id, o.secondary_id, o.epoch, o.distance) for o in report.possible_origins]))


def test_validity_does_not_depend_on_the_worker_count(run_fresh):
    code = """
        import sys
        sys.path.insert(0, {path!r})
        import tarvelo
        tarvelo.set_thread_count({threads})
        import test_uct_validity as m
        print(m.validity_signature())
    """
    path = str(Path(__file__).resolve().parent)
    one, every = (run_fresh(code.format(path=path, threads=threads)) for threads in (1, 0))
    assert one == every and "uct" in one
