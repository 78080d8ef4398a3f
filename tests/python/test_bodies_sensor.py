"""Sensors from Python: the record, its constraints and steering, and sensors hosted by a satellite."""
import math

import pytest

from tarvelo import bodies
from tarvelo.time import TimeSpan


def test_new_sensor_and_copies():
    s = bodies.Sensor()
    assert len(s.id) == 36 and s.id[14] == "4" and s.id[19] in "89ab"
    assert bodies.Sensor().id != s.id
    for name in ["name", "angular_noise", "range_noise", "range_rate_noise", "angular_rate_noise", "tdoa_noise",
                 "fdoa_noise", "steering_constraints", "angular_resolution"]:
        assert getattr(s, name) is None
    assert s.constraints.maximum_target_angle == 3.141592653589793
    assert s.constraints.maximum_range == math.inf
    assert bodies.Sensor(1).angular_noise == 1.0
    pinned = s.with_id("")
    assert pinned.id == "" and s.id != ""
    for value in [-1.0, 0.0, math.inf]:
        s.range_noise = value
        assert s.range_noise == value
    s.angular_resolution = math.nan
    assert math.isnan(s.angular_resolution)
    c = s.constraints
    c.maximum_range = 100.0
    assert s.constraints.maximum_range == math.inf
    s.constraints = c
    assert s.constraints.maximum_range == 100.0
    s.steering_constraints = bodies.SensorSteeringConstraints(0.1)
    assert s.steering_constraints.slew_rate == 0.1
    s.steering_constraints = None
    assert s.steering_constraints is None


def test_sensor_argument_errors():
    with pytest.raises(TypeError, match="angular_noise"):
        bodies.Sensor("big")
    s = bodies.Sensor()
    with pytest.raises(TypeError, match="id"):
        s.id = 3
    with pytest.raises(TypeError, match="value"):
        s.constraints = None
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del s.name


def test_constraints_defaults_and_invariants():
    c = bodies.SensorConstraints()
    assert (c.maximum_target_angle, c.minimum_sun_angle, c.minimum_earth_angle, c.minimum_moon_angle,
            c.maximum_range, c.allow_target_eclipse, c.allow_sensor_eclipse) == (
        3.141592653589793, 0.0, 0.0, 0.0, math.inf, True, True)
    assert c.minimum_duration.in_seconds() == 0.0
    assert bodies.SensorConstraints(minimum_sun_angle=-1.0, maximum_range=-5.0).maximum_range == -5.0
    cases = [
        (dict(maximum_target_angle=-0.5), "maximum_target_angle must be >= 0 rad (float('inf') allowed); got -0.5"),
        (dict(maximum_target_angle=math.nan), "maximum_target_angle must be >= 0 rad (float('inf') allowed); got NaN"),
        (dict(maximum_target_angle=-1.0, minimum_moon_angle=math.nan), "maximum_target_angle"),
        (dict(minimum_sun_angle=math.nan, minimum_earth_angle=math.nan),
         "minimum_sun_angle must be a real number, not NaN"),
        (dict(maximum_range=math.nan), "maximum_range must be a real number, not NaN"),
    ]
    for kwargs, text in cases:
        with pytest.raises(ValueError, match=text.replace("(", r"\(").replace(")", r"\)")):
            bodies.SensorConstraints(**kwargs)
    with pytest.raises(TypeError, match="minimum_duration"):
        bodies.SensorConstraints(maximum_target_angle=-1.0, minimum_duration=3)
    with pytest.raises(TypeError, match="allow_target_eclipse"):
        bodies.SensorConstraints(allow_target_eclipse="yes")
    c.maximum_target_angle = math.inf
    with pytest.raises(ValueError, match="got -inf"):
        c.maximum_target_angle = -math.inf
    with pytest.raises(TypeError, match="value"):
        c.minimum_duration = None
    c.minimum_duration = TimeSpan.from_seconds(60.0)
    assert repr(c.minimum_duration) == "TimeSpan(days=0, nanoseconds=60000000000)"


def test_steering_constraints():
    s = bodies.SensorSteeringConstraints()
    assert (s.slew_rate, s.settle_time, s.setup_time) == (math.inf, 0.0, 0.0)
    for bad in [0.0, -1.0, math.nan]:
        with pytest.raises(ValueError, match="slew_rate must be > 0 rad/s"):
            bodies.SensorSteeringConstraints(bad)
    with pytest.raises(ValueError, match=r"settle_time must be >= 0 s \(float\('inf'\) allowed\); got -1$"):
        s.settle_time = -1.0
    s.setup_time = math.inf
    assert s.setup_time == math.inf


def test_satellite_hosts_sensor_copies():
    sat = bodies.Satellite()
    assert sat.sensors == []
    sensor = bodies.Sensor(1e-5).with_id("eo-1")
    sensor.name = "telescope"
    sat.add_sensor(sensor)
    sensor.name = "changed"
    sat.add_sensor(bodies.Sensor())
    hosted = sat.sensors
    assert [s.id for s in hosted][0] == "eo-1" and hosted[0].name == "telescope"
    assert hosted[0].angular_noise == 1e-5 and len(hosted) == 2
    with pytest.raises(TypeError, match="sensor"):
        sat.add_sensor("eo-1")
