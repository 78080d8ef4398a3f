"""A launch site, epoch and small vehicles shared by the launch tests (tables from the fixtures)."""
import math
import shutil

import _fixture_data

# Numerically flown truth satellites need the Sun and Moon of the fixture weeks (from MJD 57746).
for _body in ("sun.441", "moon.441"):
    shutil.copy(_fixture_data.DATA / "sun_moon" / _body, _fixture_data.install() / _body)

from tarvelo import bodies, elements  # noqa: E402
from tarvelo.enums import TimeSystem  # noqa: E402
from tarvelo.time import ModifiedJulianDate  # noqa: E402

G0 = 9.80665
MU = 398600.4418
EPOCH = ModifiedJulianDate(57750, 0, TimeSystem.UTC)  # inside the fixture Earth-orientation table
PAD = elements.GeodeticPosition(math.radians(28.5), math.radians(-80.6), 0.0)
SITE = bodies.LaunchSite(PAD, 0.5, 2.0)


def stage(dry, propellant, isp, thrust):
    return bodies.LaunchStage(dry, [bodies.Tank("propellant", propellant)], bodies.Thruster("engine", thrust, isp))


# (dry kg, propellant kg, isp s, thrust N) bottom first, and the payload: reaches low orbit.
TWO_STAGE = ([(20000.0, 250000.0, 290.0, 5.0e6), (3000.0, 17000.0, 340.0, 1.5e5)], 2000.0)


def vehicle(spec=TWO_STAGE):
    stages, payload = spec
    return bodies.LaunchVehicle([stage(*s) for s in stages], payload)


def seconds(later, earlier):
    return (later.days - earlier.days) * 86400.0 + (later.nanoseconds - earlier.nanoseconds) * 1e-9


def steering(kick=0.45, trigger=None):
    return elements.GravityTurnSteering(kick, trigger or elements.KickTrigger.Altitude(2000.0))
