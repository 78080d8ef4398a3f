"""One identity per satellite: every API that takes a list of satellites and keeps or keys its
results by id refuses two different satellites under one id (two pieces of one break-up share a
catalogue name), and accepts the same satellite given twice."""
import math

import pytest

import _fixture_data
from _launch_fixture import sun_and_moon  # noqa: F401  (the batch integrator's force model reads them)
from tarvelo import bodies, catalogs, elements, events, propagation
from tarvelo.enums import DevicePreference, PerformancePriority, ReferenceFrame, SensorTaskType, TimeSystem
from tarvelo.estimation import UCTCandidateGenerator
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

T0 = ModifiedJulianDate(57768, 0, TimeSystem.UTC)
END = T0 + TimeSpan.from_seconds(3600.0)
STEP = TimeSpan.from_seconds(60.0)
# Two objects of the catalogue of 2021-05-29 under one name, their epochs moved to 2017 day 15.
PIECES = {
    25544: ("1 25544U 98067A   17015.07106325  .00000442  00000-0  16218-4 0  9993",
            "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635"),
    24876: ("1 24876U 97035A   17015.45494408  .00000045  00000-0  00000-0 0  9995",
            "2 24876  55.4718 170.6524 0047801  53.8089 306.6741  2.00562661174958"),
}
NAME = "DELTA 1 DEB"
SAME_NAME = f"^two different satellites share the id '{NAME}' \\(catalogue number 2(5544|4876)"


def piece(number):
    return bodies.Satellite.from_tle(elements.TLE(*PIECES[number], NAME))


def cartesian(radius):
    v = math.sqrt(398600.4418 / radius)
    state = elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(radius, 0.0, 0.0),
                                    elements.CartesianVector(0.0, v, 0.0))
    return bodies.Satellite().with_id(NAME).with_cartesian_state(state)


def members(satellites):
    c = bodies.Constellation()
    for k, s in enumerate(satellites):
        c.add_satellite(f"member-{k}", s)
    return c


def station():
    site = bodies.GroundStation(elements.GeodeticPosition(math.radians(40.0), math.radians(-105.3), 1.6))
    sensor = bodies.Sensor().with_id("radar")
    sensor.constraints = bodies.SensorConstraints(maximum_target_angle=math.pi,
                                                  minimum_earth_angle=math.pi / 2 + math.radians(10.0))
    site.add_sensor(sensor)
    net = bodies.SensorNetwork()
    net.add_ground_station(site)
    return net, sensor


def schedule(satellites):
    net, _ = station()
    requests = [events.SensorTaskRequest(s, 1, [SensorTaskType.Sample]) for s in satellites]
    return net.schedule(requests, T0, END, events.SensorSchedulingOptions())


def context(satellites):
    net, _ = station()
    return net.prepare_scheduling_context([events.SensorTaskRequest(s, 1, [SensorTaskType.Sample])
                                           for s in satellites], T0, END)


def with_context(satellites):
    # A context prepared for one satellite, then asked to schedule another under the same id.
    net, _ = station()
    prepared = net.prepare_scheduling_context([events.SensorTaskRequest(satellites[0], 1, [SensorTaskType.Sample])],
                                              T0, END)
    return net.schedule_with_context(prepared, [events.SensorTaskRequest(satellites[1], 1, [SensorTaskType.Sample])],
                                     events.SensorSchedulingOptions())


def observers(satellites):
    # Observer satellites and targets share the schedule's ids.
    net, sensor = station()
    host = satellites[0]
    host.add_sensor(sensor.with_id("telescope"))
    net.add_observer_satellite(host)
    return net.schedule([events.SensorTaskRequest(satellites[1], 1, [SensorTaskType.Sample])], T0, END,
                        events.SensorSchedulingOptions())


def coverage(satellites):
    return members(satellites).get_coverage_grid(station()[1], [elements.GeodeticPosition(0.7, -1.8, 0.0)], T0, END,
                                                 STEP)


def coverage_grids(satellites):
    return members(satellites).get_coverage_grids([station()[1]], [elements.GeodeticPosition(0.7, -1.8, 0.0)], T0,
                                                  END, STEP)


def placement(satellites):
    return members(satellites).optimize_sensor_locations([station()[1]], [elements.GeodeticPosition(0.7, -1.8, 0.0)],
                                                         T0, END, STEP)


def batch(satellites):
    b = propagation.BatchIntegrator(PerformancePriority.Speed, drag=False)
    for s in satellites:
        b.add_satellite(s)
    return b.propagate_ephemeris(T0, T0 + TimeSpan.from_seconds(600.0), STEP, ReferenceFrame.TEME,
                                 DevicePreference.CPU)


def uct_catalogue(satellites):
    return UCTCandidateGenerator().with_a_priori_satellites(members(satellites))


def keyed(*satellites):
    c = bodies.Constellation()
    for s in satellites:
        c.add_satellite(s.id, s)
    return c


SITE = elements.GeodeticPosition(math.radians(40.0), math.radians(-105.3), 1.6)


def horizon_access(satellites):
    # Passes are labelled with each satellite's own id.
    return members(satellites).get_horizon_access_report([SITE], T0, END, 0.0, TimeSpan.from_seconds(0.0))


def sensor_access(satellites):
    # Accesses are labelled with the id each cached ephemeris carries, here the satellite's own.
    for s in satellites:
        s.cache_ephemeris(T0, END, STEP)
    c = members(satellites)
    look = elements.HorizonState(T0, elements.HorizonElements(0.0, math.pi / 2),
                                 SITE.get_state_at_epoch(T0, ReferenceFrame.ITRF))
    return look.get_sensor_access_to_constellation(c, T0, END, bodies.SensorConstraints())


def close_approach_vs_one(satellites):
    # Rows name members by key; the member under the other satellite's id is taken for it.
    return keyed(satellites[0]).get_ca_report_vs_one(satellites[1], T0, END, 1e5)


def close_approach_vs_many(satellites):
    # A pair under one key on both sides is taken for one object and not screened.
    return keyed(satellites[0]).get_ca_report_vs_many(T0, END, 1e5, keyed(satellites[1]))


def proximity_vs_one(satellites):
    return keyed(satellites[0]).get_proximity_report_vs_one(satellites[1], T0, END, 1e5)


def proximity_vs_many(satellites):
    # Events name both satellites by their own ids.
    return members(satellites).get_proximity_report_vs_many(T0, END, 1e5)


def close_approach_pair(satellites):
    # The row names both satellites by their own ids.
    return satellites[0].get_close_approach(satellites[1], T0, END, 1e5)


def proximity_pair(satellites):
    return satellites[0].get_proximity_report(satellites[1], T0, END, 1e5)


ELEMENT_SETS = [schedule, context, with_context, observers, coverage, coverage_grids, placement, uct_catalogue,
                horizon_access, sensor_access, close_approach_vs_one, close_approach_vs_many, proximity_vs_one,
                proximity_vs_many, close_approach_pair, proximity_pair]
# Screens of one constellation tell its members apart by key where ids repeat.
TOLD_APART_BY_KEY = [uct_catalogue, proximity_vs_many]


@pytest.mark.parametrize("call", [c for c in ELEMENT_SETS if c not in TOLD_APART_BY_KEY] + [batch],
                         ids=lambda f: f.__name__)
def test_two_satellites_under_one_id_are_refused(call):
    if call is batch:
        different, text = [cartesian(7000.0), cartesian(7100.0)], f"^two different satellites share the id '{NAME}' " \
                                                                  r"\(state epoch 2017-01-15.*; state epoch 2017-01-15"
    else:
        different, text = [piece(25544), piece(24876)], SAME_NAME
    with pytest.raises(ValueError, match=text):
        call(different)


@pytest.mark.parametrize("call", ELEMENT_SETS + [batch], ids=lambda f: f.__name__)
def test_the_same_satellite_twice_is_one(call):
    same = [cartesian(7000.0)] * 2 if call is batch else [piece(25544), piece(25544)]
    call(same)
    # Named apart, the two pieces are two satellites.
    apart = [cartesian(7000.0), cartesian(7100.0).with_id("other")] if call is batch else \
        [piece(25544), piece(24876).with_id("24876")]
    call(apart)


def test_the_catalogue_reader_keys_by_catalogue_number():
    assert piece(25544).id == NAME
    assert bodies.Satellite.from_tle(elements.TLE(*PIECES[25544])).id == "25544"
    assert "with_id(str(tle.satellite_number))" in bodies.Satellite.from_tle.__doc__


def test_an_element_set_history_is_one_object():
    # Stitching the sets of two objects made one ephemeris jumping thousands of km at the seam.
    sets = [elements.TLE(*PIECES[25544]), elements.TLE(*PIECES[24876])]
    with pytest.raises(ValueError, match=r"^element sets of two objects \(catalogue numbers (25544 and 24876|"
                                         r"24876 and 25544)\) cannot make one satellite 'h'"):
        bodies.Satellite.from_tles("h", sets, T0, END, STEP)
    one = bodies.Satellite.from_tles("h", [sets[0], sets[0]], T0, END, STEP)
    assert one.tle.satellite_number == 25544


def by_catalogue(*satellites):
    c = bodies.Constellation()
    for s in satellites:
        c.add_satellite(str(s.tle.satellite_number), s)
    return c


def iss(mean_motion="15.48930226", number="25544"):
    line1, line2 = (_fixture_data.with_checksum(line.replace("25544", number)) for line in PIECES[25544])
    line2 = _fixture_data.with_checksum(line2.replace("15.48930226", mean_motion))
    return bodies.Satellite.from_tle(elements.TLE(line1, line2, "ISS (ZARYA)"))


def rows(report):
    return list(zip(report.primary_ids, report.secondary_ids))


# A catalogue keyed by catalogue number, whose members' ids are their element sets' names, screened
# against the ISS it holds: the ISS is never screened against itself, and the other member still is.
SELF_SCREENS = {
    "close approach vs one": lambda c: rows(c.get_ca_report_vs_one(iss(), T0, END, 1e5)),
    "close approach vs one, device Auto": lambda c: rows(c.get_ca_report_vs_one(iss(), T0, END, 1e5,
                                                                                DevicePreference.Auto)),
    "proximity vs one": lambda c: rows(c.get_proximity_report_vs_one(iss(), T0, END, 1e5)),
    "close approach vs many": lambda c: rows(c.get_ca_report_vs_many(T0, END, 1e5, keyed(iss()))),
    "proximity vs many": lambda c: rows(c.get_proximity_report_vs_many(T0, END, 1e5, keyed(iss()))),
}


@pytest.mark.parametrize("screen", SELF_SCREENS.values(), ids=SELF_SCREENS.keys())
def test_no_satellite_is_screened_against_itself(screen):
    catalogue = by_catalogue(iss(), bodies.Satellite.from_tle(elements.TLE(*PIECES[24876])))
    assert catalogue["25544"].id == "ISS (ZARYA)"
    assert screen(catalogue) == [("24876", "ISS (ZARYA)")]


# A member under another key that shares the outside satellite's id, in the screens whose rows name members
# by key: one object when the catalogue number is the same (other elements of the ISS), two when it differs
# (two pieces named alike), and refused when nothing tells (two states without catalogue numbers).
SHARED_ID_SCREENS = {
    "vs one": lambda c, outside: rows(c.get_ca_report_vs_one(outside, T0, END, 1e5)),
    "vs many": lambda c, outside: rows(c.get_ca_report_vs_many(T0, END, 1e5, keyed(outside))),
}
SHARED_ID_CASES = {
    "one object": (lambda: by_catalogue(iss()), lambda: iss("15.49930226"), []),
    "two objects": (lambda: by_catalogue(piece(25544)), lambda: piece(24876), [("25544", NAME)]),
    "undecided": (lambda: members([cartesian(7000.0)]), lambda: cartesian(7100.0),
                  f"^two different satellites share the id '{NAME}' \\(state epoch"),
}


@pytest.mark.parametrize("screen", SHARED_ID_SCREENS.values(), ids=SHARED_ID_SCREENS.keys())
@pytest.mark.parametrize("case", SHARED_ID_CASES.values(), ids=SHARED_ID_CASES.keys())
def test_a_shared_id_is_one_object_two_or_refused(screen, case):
    catalogue, outside, expected = case
    if isinstance(expected, str):
        with pytest.raises(ValueError, match=expected):
            screen(catalogue(), outside())
    else:
        assert screen(catalogue(), outside()) == expected


def test_repeated_names_in_a_catalogue_are_told_apart_by_key():
    # Keyed by catalogue number, named by element set: two pieces under one name are two members.
    c = by_catalogue(piece(25544), piece(24876))
    assert rows(c.get_proximity_report_vs_many(T0, END, 1e5)) == [("24876", "25544")]
    assert rows(c.get_ca_report_vs_many(T0, END, 1e5)) == [("24876", "25544")]
    third = iss("15.49930226", "25545")
    assert rows(c.get_proximity_report_vs_one(third, T0, END, 1e5)) == [("24876", "ISS (ZARYA)"),
                                                                       ("25544", "ISS (ZARYA)")]
    UCTCandidateGenerator().with_a_priori_satellites(c)  # accepted


# A catalogue that holds a burned copy beside its own old element set: one object under two keys,
# never paired with itself, each screened against the others.
ONE_OBJECT_SCREENS = {
    "close approach vs many": lambda c: rows(c.get_ca_report_vs_many(T0, END, 1e5)),
    "close approach vs many, device GPU": lambda c: rows(c.get_ca_report_vs_many(T0, END, 1e5,
                                                                                device=DevicePreference.GPU)),
    "proximity vs many": lambda c: rows(c.get_proximity_report_vs_many(T0, END, 1e5)),
}


@pytest.mark.parametrize("screen", ONE_OBJECT_SCREENS.values(), ids=ONE_OBJECT_SCREENS.keys())
def test_a_burned_copy_beside_its_old_set_is_one_object(screen):
    c = catalogue(ISS_SET, OTHER_SET)
    c.add_satellite("25544-burned", burned(catalogue(ISS_SET)["25544"]))
    assert screen(c) == [("24876", "25544"), ("24876", "25544-burned")]
    UCTCandidateGenerator().with_a_priori_satellites(c)  # accepted


def test_members_sharing_an_id_keep_their_own_rows():
    # Two pieces under one name, screened against a third object (its own catalogue number): a row
    # each, named by key.
    report = members([piece(25544), piece(24876)]).get_ca_report_vs_one(iss("15.49930226", "25545"), T0, END, 1e5)
    assert rows(report) == [("member-0", "ISS (ZARYA)"), ("member-1", "ISS (ZARYA)")]


def test_a_manoeuvre_pairs_a_satellite_with_its_future_whatever_the_keys():
    from sgp4.api import Satrec

    # The future element set is 0.01 rev/day faster; its velocity change at the closest approach is
    # python-sgp4's.
    now, future = iss(), iss("15.49930226")
    [event] = by_catalogue(now).get_maneuver_events(keyed(future), T0, END, 50.0, 0.1).maneuvers
    assert event.satellite_id == "ISS (ZARYA)"

    def velocity(satellite):
        error, _, v = Satrec.twoline2rv(satellite.tle.line1, satellite.tle.line2).sgp4_tsince(
            (event.epoch - satellite.tle.epoch).in_seconds() / 60.0)
        assert error == 0
        return v
    dv = event.delta_v
    assert [dv.x, dv.y, dv.z] == pytest.approx([1000.0 * (b - a) for a, b in zip(velocity(now), velocity(future))],
                                               abs=1e-6)


def catalogue(*sets):
    # The catalogue reader's keying: every member keyed and identified by its catalogue number.
    catalog = catalogs.TLECatalog("catalogue")
    for s in sets:
        catalog.add_tle(s)
    return bodies.Constellation.from_tle_catalog(catalog)


def burned(satellite):
    # An operator's burn: the satellite flies a new state under its id and catalogue number.
    maneuver = propagation.Maneuver(T0 + TimeSpan.from_seconds(60.0), elements.CartesianVector(0.0, 1.0, 0.0),
                                    ReferenceFrame.TEME, 0.001)
    satellite.execute_maneuver(maneuver)
    assert (satellite.tle, satellite.norad_id) == (None, 25544)
    return satellite


ISS_SET = elements.TLE(*PIECES[25544], "ISS (ZARYA)")
OTHER_SET = elements.TLE(*PIECES[24876], "NAVSTAR 39 (USA 132)")


def rows_and_distances(report):
    minima = report.distances if hasattr(report, "distances") else report.minimum_distances
    return [(p, s, round(d, 6)) for p, s, d in zip(report.primary_ids, report.secondary_ids, minima)]


# Every screen of a catalogue against an outside satellite that the catalogue also holds under
# another keying: the outside satellite is never screened against itself, and the rows are those
# of the catalogue without that member.
OUTSIDE_SCREENS = {
    "close approach vs one": lambda c, s: c.get_ca_report_vs_one(s, T0, END, 1e5),
    "close approach vs one, device Auto": lambda c, s: c.get_ca_report_vs_one(s, T0, END, 1e5, DevicePreference.Auto),
    "proximity vs one": lambda c, s: c.get_proximity_report_vs_one(s, T0, END, 1e5),
    "close approach vs many": lambda c, s: c.get_ca_report_vs_many(T0, END, 1e5, keyed(s)),
    "proximity vs many": lambda c, s: c.get_proximity_report_vs_many(T0, END, 1e5, keyed(s)),
}
OUTSIDE_CASES = {
    # The member is "25544"; the same object from its element set is "ISS (ZARYA)".
    "catalogue number key, name id": (lambda: iss(), "ISS (ZARYA)"),
    # The catalogue still holds the set the burn replaced.
    "burned copy, old set in the catalogue": (lambda: burned(catalogue(ISS_SET)["25544"]), "25544"),
}


@pytest.mark.parametrize("screen", OUTSIDE_SCREENS.values(), ids=OUTSIDE_SCREENS.keys())
@pytest.mark.parametrize("case", OUTSIDE_CASES.values(), ids=OUTSIDE_CASES.keys())
def test_an_outside_satellite_is_never_screened_against_itself_in_the_catalogue(screen, case):
    outside, name = case
    with_it = rows_and_distances(screen(catalogue(ISS_SET, OTHER_SET), outside()))
    assert [row[:2] for row in with_it] == [("24876", name)]
    assert with_it == rows_and_distances(screen(catalogue(OTHER_SET), outside()))


def test_a_placeholder_catalogue_number_does_not_make_one_object():
    # Sets fitted without a number carry 99999: two such satellites under two names are two objects.
    a, b = cartesian(7000.0).with_id("a"), cartesian(7100.0).with_id("b")
    a.norad_id = b.norad_id = 99999
    assert rows(keyed(a).get_ca_report_vs_one(b, T0, END, 1e5)) == [("a", "b")]
    assert rows(keyed(a).get_proximity_report_vs_one(b, T0, END, 1e5)) == [("a", "b")]


def test_members_without_an_id_are_screened_for_proximity_as_for_close_approach():
    # The default empty id names nothing: events name such members by their keys.
    c = bodies.Constellation()
    for key, radius in (("a", 7000.0), ("b", 7010.0), ("c", 7020.0)):
        c.add_satellite(key, cartesian(radius).with_id(""))
    pairs = [("a", "b"), ("a", "c"), ("b", "c")]
    assert rows(c.get_ca_report_vs_many(T0, END, 1e3)) == pairs
    assert rows(c.get_proximity_report_vs_many(T0, END, 1e3)) == pairs
