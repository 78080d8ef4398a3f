"""One instant written in any time system: one state, one result epoch, and no stall without the
leap-second table."""
import math
import os
import socket
import subprocess
import sys
import textwrap
import threading

import pytest

import _fixture_data
from tarvelo import bodies, elements, propagation
from tarvelo.enums import PerformancePriority, ReferenceFrame, TimeSystem
from tarvelo.propagation import ClohessyWiltshireModel, next_relative_node_epoch, propagate_two_body
from tarvelo.time import ModifiedJulianDate, TimeSpan

_fixture_data.install()
MU = 398600.4415
GEO = 42164.0
# Early January, where TDB - TT changes fastest (3.3e-10 s/s), and across the leap second that ended 2016.
START = ModifiedJulianDate.from_iso("2016-12-31T12:00:00Z")
FLIGHT = 2 * 86400.0 + 600.0  # seconds of UTC fields; one leap second more of elapsed time


def point_mass_settings():
    settings = propagation.IntegratorSettings(PerformancePriority.Precision)
    force = settings.force_model
    force.gravity_order, force.use_adaptive_gravity = 0, False
    force.include_drag = force.use_srp = force.include_tides = False
    force.third_bodies = []
    settings.force_model = force
    return settings


def geo_state():
    return elements.CartesianState(START, ReferenceFrame.TEME, elements.CartesianVector(GEO, 0.0, 0.0),
                                   elements.CartesianVector(0.0, math.sqrt(MU / GEO), 0.0))


@pytest.mark.parametrize("system", [TimeSystem.UTC, TimeSystem.TAI, TimeSystem.TT, TimeSystem.GPS, TimeSystem.UT1,
                                    TimeSystem.TDB])
def test_one_geo_flight_asked_at_one_instant_in_every_time_system(system):
    # The circular point-mass orbit is at angle n t after t elapsed SI seconds: FLIGHT + 1 s, the
    # leap second included. A TDB field difference would be about 0.06 ms off (17 cm here).
    target_utc = START + TimeSpan.from_seconds(FLIGHT)
    target = target_utc.to_system(system)
    assert target.time_system == system
    elapsed = FLIGHT + 1.0
    n = math.sqrt(MU / GEO ** 3)
    state = propagation.Integrator(point_mass_settings()).get_state_at_epoch(target, geo_state(), bodies.Satellite())
    assert state.epoch == target
    p = state.position
    gap = math.dist((p.x, p.y, p.z), (GEO * math.cos(n * elapsed), GEO * math.sin(n * elapsed), 0.0))
    assert gap < 5e-6, f"{system}: {gap * 1e3:.3f} m from the two-body circle"  # 5 mm


def test_results_made_across_the_2016_leap_second_are_labelled_at_their_instant():
    # 1501 s of flight from 23:50:00 end at 00:15:00: 600 s to midnight, the leap second, then 900 s.
    state = elements.CartesianState(ModifiedJulianDate.from_iso("2016-12-31T23:50:00Z"), ReferenceFrame.TEME,
                                    elements.CartesianVector(7000.0, 0.0, 0.0),
                                    elements.CartesianVector(0.0, math.sqrt(MU / 7000.0), 0.0))
    moved = propagate_two_body(state, 1501.0, MU, 50)
    assert moved.epoch == ModifiedJulianDate.from_iso("2017-01-01T00:15:00Z")
    n = math.sqrt(MU / 7000.0 ** 3)
    assert math.isclose(moved.position.x, 7000.0 * math.cos(n * 1501.0), abs_tol=1e-6)

    # The next relative node of one chaser state written in UTC and in TAI is one instant.
    model = ClohessyWiltshireModel(n)
    relative = []
    for system in (TimeSystem.UTC, TimeSystem.TAI, TimeSystem.TDB):
        epoch = ModifiedJulianDate.from_iso("2016-12-31T23:40:00Z").to_system(system)
        chaser = elements.CartesianState(epoch, ReferenceFrame.RIC, elements.CartesianVector(0.0, 1.0, 0.5),
                                         elements.CartesianVector(0.0, 0.0, 0.0002))
        relative.append((system, next_relative_node_epoch(model, chaser)))
    # Closed form: z = z0 cos(nt) + (vz0 / n) sin(nt) is zero at t = atan(-z0 n / vz0) / n + k pi / n.
    t = math.atan2(-0.5 * n, 0.0002) / n
    while t <= 0:
        t += math.pi / n
    expected = ModifiedJulianDate.from_iso("2016-12-31T23:40:00 TAI") + TimeSpan.from_seconds(36.0 + t)
    for system, epoch in relative:
        assert epoch.time_system == system
        assert abs((epoch.to_system(TimeSystem.TAI) - expected).in_seconds()) < 2e-6, system


def test_a_relative_motion_call_without_the_leap_second_table_asks_the_mirror_once(tmp_path):
    # A mirror that accepts every connection and never answers; it hangs up after a moment so that
    # each download attempt ends quickly, and it counts the attempts.
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listener.settimeout(0.2)
    attempts, stop = [], threading.Event()

    def serve():
        while not stop.is_set():
            try:
                connection, _ = listener.accept()
            except OSError:
                continue
            attempts.append(1)
            threading.Timer(0.2, connection.close).start()

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    code = textwrap.dedent("""
        import math
        from tarvelo.elements import CartesianState, CartesianVector
        from tarvelo.enums import ReferenceFrame, TimeSystem
        from tarvelo.propagation import ClohessyWiltshireModel, ClosedFormTrajectory, find_v_bar_crossings
        from tarvelo.time import ModifiedJulianDate, TimeSpan
        n = math.sqrt(398600.4418 / 7000.0 ** 3)
        start = ModifiedJulianDate(60310, 0, TimeSystem.UTC)
        state = CartesianState(start, ReferenceFrame.RIC, CartesianVector(0.3, 0.0, 0.0),
                               CartesianVector(0.0, -2 * n * 0.3, 0.0))
        try:
            trajectory = ClosedFormTrajectory.coast(ClohessyWiltshireModel(n), state,
                                                    start + TimeSpan.from_seconds(9000.0))
            crossings = find_v_bar_crossings(trajectory, TimeSpan.from_seconds(10.0))
            print("answered", len(crossings))
        except Exception as error:
            print("refused", type(error).__name__, error)
    """)
    env = {k: v for k, v in os.environ.items() if k not in ("TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_DIR")}
    env.update(TARVELO_DATA_DIR=str(tmp_path), TARVELO_DATA_URL_BASE=f"http://127.0.0.1:{listener.getsockname()[1]}/",
               TARVELO_DATA_AUTO_UPDATE="0")
    try:
        result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    finally:
        stop.set()
        server.join()
        listener.close()
    out = result.stdout.strip()
    # The call fails with the table's named error after one attempt, never answers as if no leap
    # second could lie inside, and never asks again at each of its 900 evaluations.
    assert out.startswith("refused") and "tai-utc.dat" in out, (out, result.stderr)
    assert len(attempts) == 1, (len(attempts), out)
