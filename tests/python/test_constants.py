import math

from tarvelo import constants

EXPECTED = [
    ("ARCSECONDS_TO_RADIANS", 4.848136811095359e-06),
    ("RADIANS_TO_ARCSECONDS", 206264.8062470964),
    ("DEG_TO_RAD", math.pi / 180),
    ("DEFAULT_ANGULAR_NOISE_DEG", 0.0005),
    ("DEFAULT_ANGULAR_NOISE_RAD", 0.0005 * math.pi / 180),
    ("DEFAULT_RANGE_NOISE_KM", 0.1),
    ("DEFAULT_RANGE_RATE_NOISE_KM_PER_S", 0.001),
    ("MILLIARCSECONDS_TO_RADIANS", 4.848136811095359e-09),
    ("TENTH_MICROARCSECOND_TO_RADIANS", 4.848136811095359e-13),
    ("TURNAS", 1296000.0),
    ("EARTH_ROTATION_RATE_RAD_PER_SEC", 7.2921158553e-05),
    ("WGS72_RADIUS", 6378.135),
    ("WGS72_MU", 398600.8),
    ("WGS72_J2", 0.001082616),
    ("WGS84_RADIUS", 6378.137),
    ("WGS84_MU", 398600.4418),
    ("SECONDS_PER_DAY", 86400.0),
    ("MINUTES_PER_DAY", 1440.0),
    ("XPDOTP", 1440.0 / (2 * math.pi)),
    ("SPEED_OF_LIGHT_KM_PER_S", 299792.458),
    ("SOLAR_VISMAG", -26.74),
    ("AU_KM", 149597870.7),
    ("G0_M_S2", 9.80665),
    ("G0_KM_S2", 0.00980665),
    ("MAD_TO_SIGMA", 1.482602218505602),
    ("AUDIT_STATUS_NOISE_RATIO", 2.0),
    ("AUDIT_STATUS_BIAS_MARGIN_K", 2.0),
    ("B_STAR_TO_B_TERM", 12.741621),
]


def test_constants_in_order_with_exact_values():
    assert constants.__all__ == [name for name, _ in EXPECTED]
    for name, value in EXPECTED:
        got = getattr(constants, name)
        assert type(got) is float and got == value, name


def test_decimal_literals_differ_from_the_formula_in_the_last_place():
    assert constants.ARCSECONDS_TO_RADIANS != math.pi / 648000
    assert constants.ARCSECONDS_TO_RADIANS == math.nextafter(math.pi / 648000, 0)


def test_submodule_constants_keep_their_types():
    from tarvelo import elements, propagation
    assert elements.DEFAULT_WAYPOINT_POSITION_TOLERANCE == 0.05
    assert elements.DEFAULT_WAYPOINT_VELOCITY_TOLERANCE == 5e-05
    assert type(propagation.MAXIMUM_ORDERED_WAYPOINTS) is int and propagation.MAXIMUM_ORDERED_WAYPOINTS == 8
    assert type(propagation.DEFAULT_MINIMUM_SUCCESS_PROBABILITY) is float
    assert propagation.GATE_VISIT_TOLERANCE == "visit tolerance"


def test_burn_schedule_search_error():
    from tarvelo import propagation
    error = propagation.BurnScheduleSearchError
    assert error.__module__ == "_tarvelo" and error.__name__ == "BurnScheduleSearchError"
    assert issubclass(error, RuntimeError)
    assert error.__doc__.splitlines()[0] == (
        "Raised when `BurnScheduleSearch.solve` finds nothing both reachable and feasible.")
