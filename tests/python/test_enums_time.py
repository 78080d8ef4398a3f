"""The time-system, frame and covariance-basis enumerations, and the stability result class."""
import pytest

from tarvelo.enums import CovarianceType, NutationModel, ReferenceFrame, RelativeFrame, TimeSystem
from tarvelo.signatures import AttitudeCharacterization


@pytest.mark.parametrize("member, name, value", [
    (TimeSystem.UTC, "UTC", 0), (TimeSystem.TAI, "TAI", 1), (TimeSystem.TT, "TT", 2),
    (TimeSystem.UT1, "UT1", 3), (TimeSystem.TDB, "TDB", 4), (TimeSystem.GPS, "GPS", 5),
    (ReferenceFrame.TEME, "TEME", 0), (ReferenceFrame.ITRF, "ITRF", 1), (ReferenceFrame.PEF, "PEF", 2),
    (ReferenceFrame.J2000, "J2000", 3), (ReferenceFrame.GCRS, "GCRS", 4), (ReferenceFrame.RIC, "RIC", 5),
])
def test_plain_members(member, name, value):
    assert member.get_name() == str(member) == name
    assert member.get_value() == value
    assert repr(member) == f"{type(member).__name__}('{name}')"


def test_relative_frame_and_nutation_model():
    assert [RelativeFrame.Rotating.get_name(), str(RelativeFrame.Inertial)] == ["Rotating", "Inertial"]
    assert repr(RelativeFrame.Rotating) == "RelativeFrame('Rotating')"
    assert not hasattr(RelativeFrame.Rotating, "get_value")
    assert repr(NutationModel.IAU2000B) == "NutationModel('IAU2000B')" and str(NutationModel.IAU2000B) == "IAU2000B"
    a, b = NutationModel.IAU2000B, NutationModel.IAU2000B
    assert (a == b, a != b, a < b, a <= b, a > b, a >= b) == (True, False, False, False, False, False)
    assert NutationModel.__doc__.startswith("IAU nutation model used in the Earth orientation / precession-nutation")


def test_common_frame():
    assert (TimeSystem.UTC < TimeSystem.TAI) is False
    assert TimeSystem.UTC != "UTC" and TimeSystem.UTC != 0
    with pytest.raises(TypeError):
        hash(ReferenceFrame.TEME)
    with pytest.raises(TypeError, match="cannot create 'tarvelo.enums.CovarianceType' instances"):
        CovarianceType()
    assert TimeSystem.__doc__.startswith("Time reference system for epoch values.")
    assert ReferenceFrame.__doc__.startswith("Cartesian reference frame for position and velocity vectors.")


def test_covariance_type():
    j1, j2 = CovarianceType.Inertial(ReferenceFrame.J2000), CovarianceType.Inertial(frame=ReferenceFrame.J2000)
    gcrs = CovarianceType.Inertial(ReferenceFrame.GCRS)
    assert j1 == j2 and j1 is not j2 and j1 != gcrs
    assert (j1.get_value(), gcrs.get_value()) == (0, 0)
    assert (CovarianceType.Relative.get_value(), CovarianceType.Equinoctial.get_value()) == (1, 2)
    teme = CovarianceType.Inertial(ReferenceFrame.TEME)
    assert str(teme) == teme.get_name() == "Inertial(TEME)"
    assert repr(teme) == "CovarianceType('Inertial(TEME)')"
    assert str(gcrs) == "Inertial(GCRS)" and repr(CovarianceType.Relative) == "CovarianceType('Relative')"
    assert gcrs.is_inertial() and not CovarianceType.Equinoctial.is_inertial()
    assert gcrs.get_inertial_frame() == ReferenceFrame.GCRS
    assert CovarianceType.Equinoctial.get_inertial_frame() is None
    assert CovarianceType.Relative != teme and CovarianceType.Relative == CovarianceType.Relative
    assert not hasattr(CovarianceType, "Inertial_TEME")
    for frame in (ReferenceFrame.ITRF, ReferenceFrame.PEF, ReferenceFrame.RIC):
        with pytest.raises(ValueError) as error:
            CovarianceType.Inertial(frame)
        assert str(error.value) == f"CovarianceType::Inertial requires an inertial ReferenceFrame; got {frame}"
    with pytest.raises(TypeError, match="^argument 'frame': 'str' object cannot be cast as 'ReferenceFrame'$"):
        CovarianceType.Inertial("TEME")


def test_attitude_characterization_class():
    assert AttitudeCharacterization.__module__ == "tarvelo.signatures"
    assert AttitudeCharacterization.__doc__.splitlines()[0] == "Result of a satellite-stability characterization run."
    with pytest.raises(TypeError):
        AttitudeCharacterization()
    docs = {name: getattr(AttitudeCharacterization, name).__doc__.splitlines()[0]
            for name in ("is_stable", "period", "log_odds")}
    assert docs == {"is_stable": "``True`` when no period was detected (the satellite is",
                    "period": "Detected rotation period, or ``None`` when no period was detected.",
                    "log_odds": "Log Bayes factor of the best period vs. the no-periodicity"}
