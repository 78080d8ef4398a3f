"""The manoeuvre between a satellite and its burned copy: its epoch and delta-v are those of the burn that was
flown, whether the two carry 300 s caches or not, satellite by satellite and in a constellation's screen, which
raises a missing table's error instead of reporting no burns."""
import json
import logging
from pathlib import Path

import pytest

import _fixture_data
from _launch_fixture import sun_and_moon  # noqa: F401 (the integrated burned copies read them)
from test_data_files import data_dir, service, stage  # noqa: F401 (fixtures)
from tarvelo import bodies, elements, propagation
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()

SETS = {}  # catalogue number -> (line 1, line 2, name) of the catalogue of 2021-05-29
_lines = (Path(__file__).resolve().parents[1] / "data" / "satellite" / "orbital_events.tle").read_text().splitlines()
for _name, _one, _two in zip(_lines[0::3], _lines[1::3], _lines[2::3]):
    SETS[_one[2:7].strip()] = (_one, _two, _name[2:])


def moved(key, day):
    """The set with its epoch moved by whole days to `day` (YYDDD) inside the tables a burned copy reads."""
    one, two, name = SETS[key]
    return _fixture_data.with_checksum(one[:18] + day + one[23:]), two, name


T0 = ModifiedJulianDate(57768, 21_600_000_000_000, TimeSystem.UTC)  # 2017-01-15T06:00, the sets' day
END = T0 + TimeSpan.from_seconds(86400.0)
# (catalogue number, burn after T0 in s, RIC direction, km/s): a small radial burn on HST, which parts the two
# orbits by centimetres a second, and a plane change of the ISS, whose orbits cross again every half orbit.
BURNS = {"HST radial 0.1 m/s": ("20580", 3 * 3600.0 + 123.4, (1.0, 0.0, 0.0), 0.0001),
         "ISS normal 5 m/s": ("25544", 5 * 3600.0 + 77.7, (0.0, 0.0, 1.0), 0.005)}


def satellite(key, day="17015"):
    return bodies.Satellite.from_tle(elements.TLE(*moved(key, day)))


def burned(key, seconds, direction, magnitude):
    """A copy of the satellite flown through the burn, with the burn's epoch and TEME delta-v (m/s) against an
    uncached copy's state there."""
    s = satellite(key)
    epoch = T0 + TimeSpan.from_seconds(seconds)
    result = s.execute_maneuver(propagation.Maneuver(epoch, elements.CartesianVector(*direction), ReferenceFrame.RIC,
                                                     magnitude))
    before = satellite(key).get_state_at_epoch(epoch).velocity
    after = result.state.velocity
    return s, epoch, [1000.0 * (after.x - before.x), 1000.0 * (after.y - before.y), 1000.0 * (after.z - before.z)]


def seconds(a, b):
    return (a.days - b.days) * 86400.0 + (a.nanoseconds - b.nanoseconds) * 1e-9


def assert_is_the_burn(event, epoch, dv):
    assert abs(seconds(event.epoch, epoch)) < 1e-3
    got = [event.delta_v.x, event.delta_v.y, event.delta_v.z]
    assert max(abs(g - w) for g, w in zip(got, dv)) < 1e-3, (got, dv)


@pytest.mark.parametrize("cached", [False, True], ids=["uncached", "cached at 300 s"])
@pytest.mark.parametrize("burn", BURNS)
def test_the_event_of_a_satellite_and_its_burned_copy_is_the_burn(burn, cached):
    key, after, direction, magnitude = BURNS[burn]
    now = satellite(key)
    later, epoch, dv = burned(key, after, direction, magnitude)
    if cached:
        for s in (now, later):
            s.cache_ephemeris(T0, END, TimeSpan.from_seconds(300.0))
    assert_is_the_burn(now.get_maneuver_event(later, T0, END, 10.0, 0.05), epoch, dv)


def test_a_constellation_screen_finds_each_burn_on_the_propagators():
    now, future, flown = bodies.Constellation(), bodies.Constellation(), {}
    for key, after, direction, magnitude in BURNS.values():
        now[key] = satellite(key)
        future[key], *flown[now[key].id] = burned(key, after, direction, magnitude)  # events name the id
    now.get_ca_report_vs_many(T0, END, 1.0)  # the screen's own 300 s caches, as an operator's day goes
    events = now.get_maneuver_events(future, T0, END, 10.0, 0.05).maneuvers
    assert [e.satellite_id for e in events] == sorted(flown)
    for event in events:
        assert_is_the_burn(event, *flown[event.satellite_id])


# Against the data service's tables (2011): the ISS set moved to 2011-07-08, burned an hour into the window;
# the burned copy's drag reads the space-weather table.
SCREEN = """
import json
from tarvelo import bodies, elements, propagation
from tarvelo.enums import ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan
T0 = ModifiedJulianDate(55750, 21_600_000_000_000, TimeSystem.UTC)
END = T0 + TimeSpan.from_seconds(6 * 3600.0)
now, future = bodies.Constellation(), bodies.Constellation()
now["25544"] = bodies.Satellite.from_tle(elements.TLE(*{iss!r}))
flown = now["25544"]
flown.execute_maneuver(propagation.Maneuver(T0 + TimeSpan.from_seconds(3600.0), elements.CartesianVector(0.0, 0.0, 1.0),
                                            ReferenceFrame.RIC, 0.005))
future["25544"] = flown
for call in (lambda: len(now.get_maneuver_events(future, T0, END, 10.0, 0.05).maneuvers),
             lambda: now["25544"].get_maneuver_event(flown, T0, END, 10.0, 0.05) is not None):
    try:
        print(json.dumps({{"value": call()}}), flush=True)
    except Exception as e:
        print(json.dumps({{"error": str(e)}}), flush=True)
"""


@pytest.mark.parametrize("table", ["missing", "present"])
def test_without_the_space_weather_table_the_screen_raises_its_error(data_dir, service, run_fresh, table):  # noqa: F811
    stage(data_dir)
    path = data_dir / "space-weather.csv"
    if table == "missing":
        path.unlink()
        service.serve("space-weather.csv", status=404, body=b"not here")
    screened, single = [json.loads(line) for line in
                        run_fresh(SCREEN.format(iss=moved("25544", "11189"))).splitlines()]
    if table == "present":
        assert (screened, single) == ({"value": 1}, {"value": True})
        return
    for result in (screened, single):
        assert f"Data file space-weather.csv is not available at {path}" in result.get("error", ""), result


# COSMOS 1275 DEB (catalogue of 2021-05-29) re-enters 31 h after 2021-05-24T12:00, inside a two-day screen.
DECAYING = ("1 13455U 81053FB  21144.36896043  .24390215 -12843-5  44631-2 0  9996",
            "2 13455  82.8155 214.3512 0014830 284.3339  75.6310 16.32073157 48318")


def test_a_member_whose_event_fails_is_named_with_the_reason(caplog):
    start = ModifiedJulianDate(59358, 43_200_000_000_000, TimeSystem.UTC)
    end = start + TimeSpan.from_seconds(2 * 86400.0)
    now = bodies.Constellation()
    now["13455"] = bodies.Satellite.from_tle(elements.TLE(*DECAYING))
    now["25544"] = bodies.Satellite.from_tle(elements.TLE(*SETS["25544"][:2]))
    with caplog.at_level(logging.WARNING, logger="tarvelo.bodies.constellation"):
        assert now.get_maneuver_events(now, start, end, 10.0, 0.05).maneuvers == []
    [warning] = [r.getMessage() for r in caplog.records if "maneuver screening" in r.getMessage()]
    assert warning.startswith("Skipped 1 satellites in maneuver screening: 13455 (13455: "), warning
    assert "decay" in warning.lower(), warning
