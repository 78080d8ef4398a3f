"""New launch into a suspected orbit: the solved liftoff puts the nominal ascent's node on the
suspected node (restated in numpy), the launched object settles on the suspected plane and
energy, its arc runs from liftoff, and the unreachable planes are refused."""
import math
import shutil

import numpy as np
import pytest

import _fixture_data
from _launch_fixture import EPOCH, MU, PAD, SITE, seconds, vehicle
from _launch_screen_fixture import vec
from tarvelo import elements, events
from tarvelo.enums import PerformancePriority, ReferenceFrame
from tarvelo.time import ModifiedJulianDate

SUSPECTED = elements.KeplerianElements(6878.0, 0.001, 0.9, 1.0, 0.5, 2.0)
WINDOW = events.LaunchWindow(EPOCH, ModifiedJulianDate(EPOCH.days, EPOCH.nanoseconds + 6 * 3600 * 10**9,
                                                       EPOCH.time_system))


@pytest.fixture(autouse=True)
def sun_and_moon(tmp_path_factory, monkeypatch):
    """The fixture tables plus the Horizons files of the Sun and Moon, which the truth arcs' force
    model reads, in a directory of their own so other modules keep the tables without them."""
    directory = tmp_path_factory.getbasetemp() / "launch-data"
    if not directory.exists():
        shutil.copytree(_fixture_data.install(), directory)
        for name in ("sun.441", "moon.441"):
            shutil.copy(_fixture_data.SUN_MOON / name, directory / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(directory))


def node_and_inclination(r, v):
    h = np.cross(r, v)
    return math.atan2(h[0], -h[1]) % (2 * math.pi), math.acos(h[2] / np.linalg.norm(h))


def test_new_launch_aligns_with_the_plane_and_settles_on_the_suspected_orbit():
    scenario = events.new_launch_into_suspected_orbit(SITE, vehicle(), SUSPECTED, WINDOW)
    report = scenario.report
    # The nominal ascent (kick 0.4 rad at 2 km, to depletion) on the first azimuth reaching 0.9 rad
    # from the pad's latitude injects on the suspected node at the solved liftoff.
    azimuth = math.asin(math.cos(0.9) / math.cos(PAD.latitude))
    nominal = elements.GravityTurnSteering(0.4, elements.KickTrigger.Altitude(2000.0))
    flown = elements.AscentProfile.fly_with_priority(vehicle(), SITE, azimuth, nominal, report.launch_epoch,
                                                     PerformancePriority.Balanced)
    node, _ = node_and_inclination(vec(flown.injection_state.position), vec(flown.injection_state.velocity))
    assert abs(node - 1.0) < 1e-6

    satellite = scenario.satellite
    settled = satellite.ephemeris.get_state_at_epoch(report.settle_epoch)
    r, v = vec(settled.position), vec(settled.velocity)
    node, inclination = node_and_inclination(r, v)
    a = 1.0 / (2.0 / np.linalg.norm(r) - v @ v / MU)
    assert a == pytest.approx(6878.0, rel=1e-3) and abs(inclination - 0.9) < 1e-3 and abs(node - 1.0) < 1e-3
    states = satellite.ephemeris.get_states()
    assert states[0].epoch == report.launch_epoch and states[-1].epoch == report.tail_end_epoch
    assert satellite.id == "new_launch" and scenario.satellite is satellite
    assert (report.staged, len(report.transfer_burn_epochs), report.intercept_epoch) == (True, 1, None)
    assert seconds(report.tail_end_epoch, report.settle_epoch) == 3600.0
    assert events.LaunchScenarioReport.from_json(report.to_json()).to_json() == report.to_json()


@pytest.mark.parametrize("inclination, message", [
    (0.3, "the guided ascent onto the suspected orbit failed: target inclination 0.3 rad is below the site latitude "
          f"{abs(PAD.latitude)!r} rad; the plane is unreachable from a direct launch"),
])
def test_unreachable_planes(inclination, message):
    suspected = elements.KeplerianElements(6878.0, 0.001, inclination, 1.0, 0.5, 2.0)
    with pytest.raises(ValueError) as raised:
        events.new_launch_into_suspected_orbit(SITE, vehicle(), suspected, WINDOW, None)
    assert str(raised.value) == message
    assert events.NewLaunchConfig().burn_mode == events.ScenarioConfig().burn_mode
