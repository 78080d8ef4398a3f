"""LaunchStage and LaunchVehicle: validated stacks whose delta-v is the stacked Tsiolkovsky sum."""
import math

import numpy as np
import pytest

from tarvelo import bodies

G0 = 0.00980665


def stage(dry, tanks, isp, thrust=1.0e6):
    return bodies.LaunchStage(dry, [bodies.Tank(f"t{i}", m) for i, m in enumerate(tanks)],
                              bodies.Thruster("engine", thrust, isp))


# (stages as (dry, tank masses, isp), payload): one to three stages, empty tanks, zero payload.
VEHICLES = [
    ([(2000.0, [18000.0], 300.0)], 0.0),
    ([(2000.0, [18000.0], 300.0), (500.0, [4500.0], 350.0)], 1000.0),
    ([(25000.0, [200000.0, 80000.0], 282.0), (4000.0, [90000.0], 348.0), (900.0, [], 320.0)], 3500.0),
    ([(1200.0, [0.0, 0.0], 250.0), (300.0, [2700.0], 310.0)], 0.0),
]


def stacked_delta_v(stages, payload):
    """The rocket equation restated: stage i carries every stage above it at full wet mass."""
    wet = np.array([dry + sum(tanks) for dry, tanks, _ in stages])
    dry = np.array([d for d, _, _ in stages])
    above = np.array([wet[i + 1:].sum() for i in range(len(stages))]) + payload
    ve = np.array([isp for _, _, isp in stages]) * G0
    return np.log((above + wet) / (above + dry)) * ve


@pytest.mark.parametrize("stages, payload", VEHICLES)
def test_delta_v_is_the_stacked_rocket_equation(stages, payload):
    vehicle = bodies.LaunchVehicle([stage(*s) for s in stages], payload)
    expected = stacked_delta_v(stages, payload)
    got = [vehicle.stage_delta_v(i) for i in range(len(stages))]
    np.testing.assert_allclose(got, expected, rtol=1e-12, atol=0.0)
    assert vehicle.total_delta_v == pytest.approx(expected.sum(), rel=1e-12)
    assert vehicle.stage_delta_v(len(stages)) == 0.0 and vehicle.stage_delta_v(2**64 - 1) == 0.0
    for built, (dry, tanks, isp) in zip(vehicle.stages, stages):
        assert built.delta_v == pytest.approx(math.log((dry + sum(tanks)) / dry) * isp * G0, rel=1e-12)
        assert (built.dry_mass, built.propellant_mass, built.wet_mass) == (dry, sum(tanks), dry + sum(tanks))
    assert vehicle.dry_mass == sum(d for d, _, _ in stages)
    assert vehicle.wet_mass == pytest.approx(sum(d + sum(t) for d, t, _ in stages), rel=1e-15)


def test_reprs_and_copies():
    lower, upper = stage(2000.0, [18000.0], 300.0), stage(500.0, [4500.0], 350.0)
    vehicle = bodies.LaunchVehicle((lower, upper), 1000)
    total = math.log(26000 / 8000) * 300 * G0 + math.log(6000 / 1500) * 350 * G0
    assert repr(vehicle) == f"LaunchVehicle(stages=2, payload_mass=1000, total_delta_v={total!r})"
    assert repr(lower) == f"LaunchStage(dry_mass=2000, propellant_mass=18000, delta_v={lower.delta_v!r})"
    assert vehicle.stages is not vehicle.stages and lower.tanks is not lower.tanks
    assert [t.mass for t in vehicle.stages[1].tanks] == [4500.0]
    assert (lower.thruster.isp, lower.thruster.thrust) == (300.0, 1.0e6)
    assert type(vehicle).__module__ == "tarvelo.bodies"
    assert bodies.LaunchStage.__text_signature__ == "(dry_mass, tanks, thruster)"
    assert bodies.LaunchVehicle.__text_signature__ == "(stages, payload_mass)"


def bad_stage(dry=2000.0, tanks=(18000.0,), isp=300.0, thrust=1.0e6):
    return lambda: stage(dry, list(tanks), isp, thrust)


@pytest.mark.parametrize("build, message", [
    (bad_stage(dry=0.0), "stage dry mass 0 kg is not finite and strictly positive"),
    (bad_stage(dry=-1.0), "stage dry mass -1 kg is not finite and strictly positive"),
    (bad_stage(dry=math.inf), "stage dry mass inf kg is not finite and strictly positive"),
    (bad_stage(dry=math.nan), "stage dry mass NaN kg is not finite and strictly positive"),
    (bad_stage(dry=-1.0, tanks=[-1.0]), "stage dry mass -1 kg is not finite and strictly positive"),
    (bad_stage(tanks=[5.0, -1.0]), "tank propellant mass -1 kg is not finite and non-negative"),
    (bad_stage(isp=0.0, thrust=0.0), "thruster specific impulse 0 s is not finite and strictly positive"),
    (bad_stage(thrust=math.nan), "thruster thrust NaN N is not finite and strictly positive"),
    (lambda: bodies.LaunchVehicle([], -1.0), "launch vehicle must have at least one stage"),
    (lambda: bodies.LaunchVehicle([stage(1.0, [], 300.0)], -1.0), "payload mass -1 kg is not finite and non-negative"),
])
def test_construction_errors(build, message):
    with pytest.raises(ValueError) as raised:
        build()
    assert str(raised.value) == message


def test_accepted_edges_and_argument_errors():
    assert stage(5e-324, [-0.0], 300.0).propellant_mass == 0.0
    empty = stage(2000.0, [], 300.0)
    assert (empty.propellant_mass, empty.wet_mass, empty.delta_v) == (0.0, 2000.0, 0.0)
    assert bodies.LaunchVehicle([empty], -0.0).total_delta_v == 0.0
    vehicle = bodies.LaunchVehicle([empty], 0)
    with pytest.raises(OverflowError):
        vehicle.stage_delta_v(-1)
    with pytest.raises(TypeError, match="index"):
        vehicle.stage_delta_v(1.0)
    thruster = bodies.Thruster("e", 1.0, 300.0)
    for tanks in ("tanks", [thruster]):
        with pytest.raises(TypeError, match="tanks"):
            bodies.LaunchStage(1.0, tanks, thruster)
    with pytest.raises(TypeError, match="thruster"):
        bodies.LaunchStage(1.0, [], bodies.Tank("t", 1.0))
    with pytest.raises(TypeError):
        bodies.LaunchStage()
