"""Ascent flight: staging against the closed forms, coasts against the J2 energy integral and a
gravity turn against an independent integration of the same equations."""
import math
import re

import numpy as np
import pytest
from scipy.integrate import solve_ivp

from _launch_fixture import EPOCH, G0, MU, SITE, seconds, stage, steering, vehicle
from tarvelo import bodies, elements
from tarvelo.enums import PerformancePriority

J2, RE, OMEGA = 0.00108262668355315, 6378.137, 7.2921158553e-5


def energy(r, v):
    """Specific energy with the J2 potential, conserved on a ballistic arc."""
    rn = np.linalg.norm(r)
    return v @ v / 2 - MU / rn + MU * J2 * RE**2 * (3 * r[2] ** 2 / rn**2 - 1) / (2 * rn**3)


def test_staging_follows_the_rocket_equation_and_coasts_conserve_energy():
    stages, payload = [(20000.0, 250000.0, 290.0, 5.0e6), (3000.0, 17000.0, 340.0, 1.5e5)], 2000.0
    flown = elements.AscentProfile.fly_with_coasts(vehicle(), SITE, 1.2, steering(), EPOCH,
                                                   PerformancePriority.Precision, [30.0])
    (sep,) = flown.separation_indices
    elapsed = [seconds(e, EPOCH) for e in flown.epochs]
    flow0 = stages[0][3] / (G0 * stages[0][2])
    burnout0 = stages[0][1] / flow0
    assert elapsed[sep] == pytest.approx(burnout0, abs=1e-9)
    assert flown.masses[sep] == stages[0][0] + stages[1][0] + stages[1][1] + payload
    assert flown.masses[0] == sum(d + p for d, p, _, _ in stages) + payload
    coast = [i for i in range(sep, len(elapsed)) if elapsed[i] <= burnout0 + 30.0]
    assert elapsed[coast[-1]] == pytest.approx(burnout0 + 30.0, abs=1e-9)
    assert {flown.masses[i] for i in coast[1:]} == {stages[1][0] + stages[1][1] + payload}
    pos = np.reshape(flown.positions, (-1, 3))
    vel = np.reshape(flown.velocities, (-1, 3))
    energies = np.array([energy(pos[i], vel[i]) for i in coast])
    assert np.max(np.abs(energies - energies[0])) <= 1e-9 * abs(energies[0])
    flow1 = stages[1][3] / (G0 * stages[1][2])
    total = burnout0 + 30.0 + stages[1][1] / flow1
    assert seconds(flown.injection_state.epoch, EPOCH) == pytest.approx(total, abs=1e-9)
    assert flown.masses[-1] == stages[1][0] + payload
    assert flown.kick_index is not None and flown.kick_index < sep


def reference_gravity_turn(start, m0, flow, thrust, burn, kick_time, kick, azimuth):
    """The ascent equations restated: thrust vertical until the kick, then along the
    Earth-relative velocity; point-mass plus J2 gravity; integrated with DOP853."""
    w = np.array([0.0, 0.0, OMEGA])

    def gravity(r):
        rn = np.linalg.norm(r)
        k = -1.5 * J2 * MU * RE**2 / rn**5
        z2 = 5 * r[2] ** 2 / rn**2
        return -MU * r / rn**3 + k * np.array([r[0] * (1 - z2), r[1] * (1 - z2), r[2] * (3 - z2)])

    def rhs(kicked):
        def f(t, y):
            r, v = y[:3], y[3:]
            up = r / np.linalg.norm(r)
            rel = v - np.cross(w, r)
            u = rel / np.linalg.norm(rel) if kicked else up
            return np.concatenate([v, gravity(r) + thrust / ((m0 - flow * t) * 1000.0) * u])
        return f

    opts = dict(method="DOP853", rtol=1e-12, atol=1e-12)
    first = solve_ivp(rhs(False), (0.0, kick_time), start, **opts)
    r, v = first.y[:3, -1], first.y[3:, -1]
    up = r / np.linalg.norm(r)
    east = np.cross([0.0, 0.0, 1.0], up)
    east /= np.linalg.norm(east)
    heading = math.sin(azimuth) * east + math.cos(azimuth) * np.cross(up, east)
    n = np.cross(up, heading)
    n /= np.linalg.norm(n)
    rel = v - np.cross(w, r)
    rel = rel * math.cos(kick) + np.cross(n, rel) * math.sin(kick) + n * (n @ rel) * (1 - math.cos(kick))
    second = solve_ivp(rhs(True), (kick_time, burn), np.concatenate([r, rel + np.cross(w, r)]), **opts)
    return second.y[:3, -1], second.y[3:, -1]


def test_single_stage_gravity_turn_matches_an_independent_integration():
    dry, propellant, isp, thrust = 2000.0, 30000.0, 300.0, 6.0e5
    single = bodies.LaunchVehicle([stage(dry, propellant, isp, thrust)], 500.0)
    # A time trigger just below a step boundary fires on that boundary, at 10 s.
    flown = elements.AscentProfile.fly_with_priority(
        single, SITE, 1.3, steering(0.2, elements.KickTrigger.Time(9.999)), EPOCH, PerformancePriority.Precision)
    assert seconds(flown.states[flown.kick_index].epoch, EPOCH) == pytest.approx(10.0, abs=1e-9)
    flow = thrust / (G0 * isp)
    start = np.concatenate([flown.positions[:3], flown.velocities[:3]])
    r, v = reference_gravity_turn(start, dry + propellant + 500.0, flow, thrust, propellant / flow, 10.0, 0.2, 1.3)
    np.testing.assert_allclose(flown.positions[-3:], r, rtol=0, atol=1e-3)
    np.testing.assert_allclose(flown.velocities[-3:], v, rtol=0, atol=1e-6)


@pytest.mark.parametrize("priority", [PerformancePriority.Precision, PerformancePriority.Balanced,
                                      PerformancePriority.Speed])
def test_a_time_kick_fires_at_its_time(priority):
    # Flight time is a running sum of steps, and ten 0.1 s steps fall short of 1 s in binary.
    flown = elements.AscentProfile.fly_with_priority(
        vehicle(), SITE, 1.2, steering(0.2, elements.KickTrigger.Time(10.0)), EPOCH, priority)
    assert seconds(flown.states[flown.kick_index].epoch, EPOCH) == pytest.approx(10.0, abs=1e-6)


def test_profile_columns_and_variants_agree():
    flown = elements.AscentProfile.fly(vehicle(), SITE, 1.2, steering(), EPOCH)
    balanced = elements.AscentProfile.fly_with_priority(vehicle(), SITE, 1.2, steering(), EPOCH,
                                                        PerformancePriority.Balanced)
    assert flown.positions == balanced.positions and flown.masses == balanced.masses
    n = len(flown.states)
    assert repr(flown) == f"AscentProfile(n_samples={n})"
    assert len(flown.positions) == len(flown.velocities) == 3 * n and len(flown.epochs) == len(flown.masses) == n
    last = flown.states[-1]
    injection = flown.injection_state
    assert [injection.position.x, injection.velocity.z] == [flown.positions[-3], flown.velocities[-1]]
    assert [last.position.x, last.velocity.z] == [flown.positions[-3], flown.velocities[-1]]
    assert flown.epochs_days[-1] == last.epoch.days + last.epoch.nanoseconds / 86_400_000_000_000
    satellite = flown.injection_satellite
    assert isinstance(satellite, bodies.Satellite)
    # No kick trigger reached: a vertical flight; a zero threshold kicks at liftoff.
    vertical = elements.AscentProfile.fly(vehicle(), SITE, 1.2, steering(0.4, elements.KickTrigger.Time(1e9)), EPOCH)
    assert vertical.kick_index is None
    at_liftoff = elements.AscentProfile.fly(vehicle(), SITE, 1.2, steering(0.4, elements.KickTrigger.Time(0)), EPOCH)
    assert at_liftoff.kick_index == 0
    np.testing.assert_allclose(at_liftoff.velocities[:3], flown.velocities[:3], rtol=0, atol=1e-12)
    cut = elements.AscentProfile.fly(vehicle(), SITE, 1.2, steering().with_cutoff(12.25), EPOCH)
    assert cut.separation_indices == [] and seconds(cut.injection_state.epoch, EPOCH) == pytest.approx(12.25, abs=1e-9)
    table = elements.AscentProfile.fly_with_pitch_table(vehicle(), SITE, 1.2, [(0.0, 0.0), (60.0, 0.6)], None, EPOCH,
                                                        PerformancePriority.Speed, [])
    assert table.kick_index is None and len(table.separation_indices) == 1


def test_steering_records():
    trigger = elements.KickTrigger.Altitude(-5.0)
    assert (trigger.kind, trigger.threshold, repr(trigger)) == ("Altitude", -5.0, "KickTrigger.Altitude(-5)")
    assert repr(elements.KickTrigger.Time(12.5)) == "KickTrigger.Time(12.5)"
    s = steering(0.5)
    assert repr(s) == "GravityTurnSteering(kick_angle=0.5, cutoff=None)" and s.cutoff is None
    assert repr(s.with_cutoff(120)) == "GravityTurnSteering(kick_angle=0.5, cutoff=Some(120.0))"
    assert repr(s.with_cutoff(0.00001)) == "GravityTurnSteering(kick_angle=0.5, cutoff=Some(1e-5))"
    for kick in (0.0, math.pi / 2):
        assert steering(kick).kick_angle == kick
    with pytest.raises(TypeError):
        elements.AscentProfile()


@pytest.mark.parametrize("build, message", [
    (lambda: steering(0.3, elements.KickTrigger.Altitude(-5.0)), "kick trigger threshold -5 is not finite and non-negative"),
    (lambda: steering(2.0, elements.KickTrigger.Time(10)), "kick angle 2 rad is not finite and within [0, pi/2]"),
    (lambda: steering().with_cutoff(0.0), "commanded cutoff time 0 s is not finite and strictly positive"),
    (lambda: steering().with_cutoff(math.nan), "commanded cutoff time NaN s is not finite and strictly positive"),
])
def test_steering_errors(build, message):
    with pytest.raises(ValueError) as raised:
        build()
    assert str(raised.value) == message


def fly_coasts(coasts, stack=None):
    return lambda: elements.AscentProfile.fly_with_coasts(vehicle(stack) if stack else vehicle(), SITE, 1.2, steering(),
                                                          EPOCH, PerformancePriority.Speed, coasts)


def fly_table(table, cutoff=None):
    return lambda: elements.AscentProfile.fly_with_pitch_table(vehicle(), SITE, 1.2, table, cutoff, EPOCH,
                                                               PerformancePriority.Speed, [])


WEAK_UPPER = ([(20000.0, 250000.0, 290.0, 5.0e6), (3000.0, 17000.0, 340.0, 1e-6)], 0.0)


@pytest.mark.parametrize("build, message", [
    (lambda: elements.AscentProfile.fly(vehicle(), SITE, 3.0, steering(), EPOCH),
     "launch azimuth 3 rad is outside the site range-safety corridor"),
    (lambda: elements.AscentProfile.fly(vehicle(), SITE, math.nan, steering(), EPOCH),
     "launch azimuth NaN rad is outside the site range-safety corridor"),
    (fly_coasts([1.0, 2.0]), "expected 1 inter-stage coast durations, got 2"),
    (fly_coasts([-1.0]), "inter-stage coast duration -1 s is not finite and non-negative"),
    (fly_table([]), "invalid pitch(t) override table: table is empty"),
    (fly_table([(5.0, 0.1), (5.0, 0.2)]), "invalid pitch(t) override table: knot times must strictly increase: 5 <= 5"),
    (fly_table([(0.0, 2.0)]), "invalid pitch(t) override table: pitch 2 rad is not finite and within [0, pi/2]"),
    (fly_table([(0.0, 0.1)], -1.0), "commanded cutoff time -1 s is not finite and strictly positive"),
    # Sample counts that caller values would make unbounded are refused before anything is reserved.
    (fly_coasts([1e12]), r"ascent would record 2000000001\d+ samples, above the limit of 2000000 "
                         r"\(the coast after stage 0 lasts 1000000000000 s at a step of 0.5 s\)"),
    (fly_coasts([], WEAK_UPPER), r"ascent would record \d+ samples, above the limit of 2000000 \(stage 1 burns for "),
])
def test_flight_errors(build, message):
    with pytest.raises(ValueError) as raised:
        build()
    if message.startswith("ascent would"):
        assert re.match(message, str(raised.value))
    else:
        assert str(raised.value) == message


def test_thrust_to_weight_of_one_is_refused():
    r0 = np.linalg.norm(elements.AscentProfile.fly(vehicle(), SITE, 1.2, steering(), EPOCH).positions[:3])
    mass = 270000.0
    thrust = MU / r0**2 * mass * 1000.0  # exactly weight, up to rounding of the ratio
    with pytest.raises(ValueError, match="liftoff thrust-to-weight ratio .* <= 1; vehicle cannot lift off"):
        elements.AscentProfile.fly(bodies.LaunchVehicle([stage(20000.0, 250000.0, 290.0, thrust * 0.999999)], 0.0),
                                   SITE, 1.2, steering(), EPOCH)
