import math
import pathlib
import re

import pytest
from sgp4.api import WGS72, Satrec
from sgp4.earth_gravity import wgs72
from sgp4.io import twoline2rv

from tarvelo import elements, enums

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "elements" / "SGP4-VER.TLE"
L1 = "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753"
L2 = "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667"


def verification_sets():
    first = None
    for line in DATA.read_text().splitlines():
        if line.startswith("1 "):
            first = line
        elif line.startswith("2 "):
            yield first, line


def test_fields_match_the_sgp4_package_on_the_verification_sets():
    count = 0
    for line1, line2 in verification_sets():
        tle = elements.TLE(line1, line2)
        oracle = Satrec.twoline2rv(line1[:69], line2[:69], WGS72)
        assert tle.satellite_number == oracle.satnum
        assert tle.inclination == pytest.approx(oracle.inclo, abs=1e-15)
        assert tle.raan == pytest.approx(oracle.nodeo, abs=1e-15)
        assert tle.eccentricity == pytest.approx(oracle.ecco, rel=1e-15, abs=1e-16)
        assert tle.argument_of_perigee == pytest.approx(oracle.argpo, abs=1e-15)
        assert tle.mean_anomaly == pytest.approx(oracle.mo, abs=1e-15)
        assert tle.mean_motion == pytest.approx(oracle.no_kozai * 1440 / (2 * math.pi), rel=1e-13)
        assert tle.b_star == pytest.approx(oracle.bstar, rel=1e-12, abs=1e-20)
        assert tle.mean_motion_dot == pytest.approx(oracle.ndot * 1440 * 1440 / (2 * math.pi), rel=1e-9, abs=1e-15)
        epoch = tle.epoch
        assert epoch.time_system == enums.TimeSystem.UTC
        mjd = epoch.days + epoch.nanoseconds * 1e-9 / 86400
        assert mjd == pytest.approx(oracle.jdsatepoch + oracle.jdsatepochF - 2400000.5, abs=2e-8)
        # Kozai to Brouwer agrees with the published model's un-Kozai'd mean motion.
        brouwer = elements.kozai_to_brouwer(tle.eccentricity, tle.inclination, tle.mean_motion)
        unkozai = twoline2rv(line1[:69], line2[:69], wgs72).no_unkozai
        assert brouwer == pytest.approx(unkozai * 1440 / (2 * math.pi), rel=1e-12)
        # Reading the written lines gives the same element set.
        again = elements.TLE(tle.line1, tle.line2)
        assert (again.line1, again.line2) == (tle.line1, tle.line2)
        count += 1
    assert count == 33


def test_properties_ids_and_text_form():
    tle = elements.TLE(L1, L2, name="SAT A")
    assert re.fullmatch(r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", tle.id)
    assert elements.TLE(L1, L2).id != tle.id
    copy = tle.with_id("sat-1")
    assert copy.id == "sat-1" and tle.id != "sat-1"
    tle.id = "x"
    assert tle.id == "x"
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del tle.id
    with pytest.raises(TypeError, match="argument 'id'"):
        tle.id = 5
    assert repr(tle) == f"TLE(name=SAT A, line1='{tle.line1}', line2='{tle.line2}')"
    assert str(elements.TLE(L1, L2)).startswith("TLE(name=None, line1='1     5U")
    assert tle.norad_id == tle.satellite_number == 5
    assert tle.b_term == tle.b_star
    assert tle.agom is None and tle.force_terms.agom is None
    assert tle.classification == enums.Classification.Unclassified
    assert tle.keplerian_type == enums.KeplerianType.MeanKozaiGP
    assert tle.periapsis == pytest.approx(tle.semi_major_axis * (1 - tle.eccentricity))
    assert tle.period == pytest.approx(2 * math.pi * math.sqrt(tle.semi_major_axis**3 / 398600.8))
    with pytest.raises(TypeError):
        elements.TLEForceTerms()


def test_parse_failures_raise_value_error():
    with pytest.raises(ValueError, match=r"^TLE line1 is too short to parse \(len=67, need 68\)"):
        elements.TLE(L1[:67], L2)
    with pytest.raises(ValueError, match=r"^Unable to parse TLE inclination \(got 'nan'\)"):
        elements.TLE(L1, L2[:8] + "     nan" + L2[16:])
    with pytest.raises(TypeError, match="argument 'line2'"):
        elements.TLE(L1, b"2")


def test_writer_refuses_values_that_do_not_fit():
    tle = elements.TLE(L1, L2[:26] + "9999999" + L2[33:])
    assert tle.line2[26:33] == "9999999"
    agom_set = elements.TLE(L1[:62] + "4" + L1[63:], L2)
    assert agom_set.agom == 0.0 and agom_set.keplerian_type == enums.KeplerianType.MeanBrouwerXP
    assert enums.KeplerianType.MeanBrouwerXP.get_value() == 4
