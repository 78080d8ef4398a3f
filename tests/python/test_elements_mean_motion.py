import math

import pytest

from tarvelo import elements

MU = 398600.4418


def test_semi_major_axis_and_mean_motion():
    n = elements.mean_motion_from_semi_major_axis(7000.0, MU)
    assert n == pytest.approx(14.8237, abs=1e-4)
    assert elements.semi_major_axis_from_mean_motion(n, mu=MU) == pytest.approx(7000.0, rel=1e-15)
    with pytest.raises(ValueError, match="^Semi-major axis must be positive$"):
        elements.mean_motion_from_semi_major_axis(0.0, MU)
    with pytest.raises(ValueError, match="^Mean motion must be positive$"):
        elements.semi_major_axis_from_mean_motion(-1.0, MU)
    assert math.isnan(elements.semi_major_axis_from_mean_motion(float("nan"), MU))
    with pytest.raises(TypeError, match="argument 'mu'"):
        elements.mean_motion_from_semi_major_axis(7000.0, "x")


def test_kozai_brouwer_round_trip():
    brouwer = elements.kozai_to_brouwer(0.001, 0.9, 15.5)
    assert brouwer == pytest.approx(15.498235, abs=1e-6)
    assert elements.brouwer_to_kozai(eccentricity=0.001, inclination=0.9, mean_motion_brouwer=brouwer) == pytest.approx(
        15.5, rel=1e-12
    )
    critical = math.acos(math.sqrt(1 / 3))
    assert elements.kozai_to_brouwer(0.0, critical, 14.0) == pytest.approx(14.0, rel=1e-14)


def test_keplerian_and_equinoctial_elements():
    k = elements.KeplerianElements(7000, 0.01, 0.5, 1.0, 2.0, 4.0)
    q = k.to_equinoctial()
    assert q.mean_longitude == pytest.approx(7.0 - 2 * math.pi)
    back = q.to_keplerian()
    for name, value in [("semi_major_axis", 7000), ("eccentricity", 0.01), ("inclination", 0.5),
                        ("ascending_node", 1.0), ("argument_of_periapsis", 2.0), ("mean_anomaly", 4.0)]:
        assert getattr(back, name) == pytest.approx(value, rel=1e-12)
    assert elements.KeplerianElements(7000, 1.5, 0, 0, 0, 0).periapsis == -3500
    assert elements.KeplerianElements(7000, 0.1, 0, 0, 0, -0.5).to_equinoctial().mean_longitude == pytest.approx(
        2 * math.pi - 0.5
    )
    circular = elements.EquinoctialElements(7000, -0.1, 0, 0, 0, 0).to_keplerian()
    assert (circular.eccentricity, circular.ascending_node) == (pytest.approx(0.1), 0.0)
    assert circular.argument_of_periapsis == pytest.approx(math.pi)
    assert circular.mean_anomaly == pytest.approx(math.pi)
