"""CovarianceMatrix from Python: construction, read-back, conversions, and the CCSDS records that carry one."""
import math
from pathlib import Path

import pytest

import _fixture_data  # noqa: F401
from tarvelo import elements, estimation, schemas, time
from tarvelo.enums import CovarianceType, ReferenceFrame, TimeSystem

TEME = CovarianceType.Inertial(ReferenceFrame.TEME)
J2000 = CovarianceType.Inertial(ReferenceFrame.J2000)


def state(frame, position, velocity=(0.0, 7.5, 0.0)):
    epoch = time.ModifiedJulianDate(60000, 0, TimeSystem.TT)
    v = elements.CartesianVector(*velocity) if velocity else None
    return elements.CartesianState(epoch, frame, elements.CartesianVector(*position), v)


def test_sigmas_matrix_and_read_back():
    c = estimation.CovarianceMatrix([1.0, 2.0, 3.0, 0.1, 0.2, 0.3], TEME)
    assert c.dimension == 6
    assert [c.matrix[i][i] for i in range(6)] == pytest.approx([1, 4, 9, 0.01, 0.04, 0.09])
    assert c.matrix[0][1] == 0.0
    assert c.sigmas == pytest.approx([1, 2, 3, 0.1, 0.2, 0.3])
    assert c.position_sigma == pytest.approx(math.sqrt(14))
    assert c.velocity_sigma == pytest.approx(math.sqrt(0.14))
    assert c.covariance_type == TEME
    assert estimation.CovarianceMatrix([-2.0], CovarianceType.Relative).sigmas == [2.0]
    empty = estimation.CovarianceMatrix([], TEME)
    assert (empty.dimension, empty.matrix, empty.sigmas) == (0, [], [])
    with pytest.raises(ValueError, match=r"^position_sigma requires at least 6x6 covariance, got 0x0$"):
        empty.position_sigma
    with pytest.raises(TypeError, match="sigmas"):
        estimation.CovarianceMatrix("123", TEME)
    with pytest.raises(TypeError, match="covariance_type"):
        estimation.CovarianceMatrix([1.0], 0)


def test_from_matrix_keeps_rows_and_checks_shape():
    rows = [[1.0, 2.0], [3.0, 4.0]]
    assert estimation.CovarianceMatrix.from_matrix(rows, CovarianceType.Relative).matrix == rows
    with pytest.raises(ValueError, match="^covariance matrix must have at least one row$"):
        estimation.CovarianceMatrix.from_matrix([], TEME)
    with pytest.raises(ValueError, match="^covariance matrix must be square$"):
        estimation.CovarianceMatrix.from_matrix([[1.0, 2.0]], TEME)
    with pytest.raises(ValueError, match="^covariance matrix must be square$"):
        estimation.CovarianceMatrix.from_matrix([[1.0, 2.0], [3.0]], TEME)
    equinoctial = estimation.CovarianceMatrix([1.0] * 6, CovarianceType.Equinoctial)
    with pytest.raises(ValueError, match=r"got Equinoctial\. Convert with to_type first$"):
        equinoctial.velocity_sigma
    assert equinoctial.get_semi_major_axis_sigma(state(ReferenceFrame.ITRF, (7000, 0, 0))) == 1.0


def test_to_type():
    c = estimation.CovarianceMatrix([1.0, 2.0, 3.0, 0.1, 0.2, 0.3], J2000)
    itrf = state(ReferenceFrame.ITRF, (7000, 0, 0), None)
    same = c.to_type(J2000, itrf)
    assert same.matrix == c.matrix and same is not c
    # Position along +y, velocity along -x: radial y, in-track -x, cross-track z.
    ric = c.to_type(CovarianceType.Relative, state(ReferenceFrame.J2000, (0, 7000, 0), (-7.5, 0, 0)))
    assert ric.covariance_type == CovarianceType.Relative
    assert ric.sigmas == pytest.approx([2, 1, 3, 0.2, 0.1, 0.3])
    with pytest.raises(ValueError, match=r"^reference_state must be in an inertial frame \(TEME, J2000, GCRS\); got ITRF$"):
        c.to_type(CovarianceType.Relative, itrf)
    with pytest.raises(ValueError, match=r"^to_type requires at least a 6x6 covariance, got 5x5$"):
        estimation.CovarianceMatrix([1.0] * 5, J2000).to_type(CovarianceType.Relative, itrf)
    with pytest.raises(TypeError, match="reference_state"):
        c.to_type(J2000, None)
    eccentric = state(ReferenceFrame.J2000, (7000, 0, 0), (0, 7.7, 1.0))
    sigma_a = c.get_semi_major_axis_sigma(eccentric)
    assert sigma_a == pytest.approx(math.sqrt(c.to_type(CovarianceType.Equinoctial, eccentric).matrix[0][0]))
    with pytest.raises(ValueError, match="^equinoctial jacobian is singular"):
        c.get_semi_major_axis_sigma(state(ReferenceFrame.J2000, (7000, 0, 0), (0, 7.5, 0)))


def test_ccsds_records_carry_their_covariance(tmp_path):
    tca = time.ModifiedJulianDate(60000, 0, TimeSystem.UTC)
    header = schemas.CDMHeader("1.0", tca, "ME", "ID")
    s1 = state(ReferenceFrame.J2000, (7000, 0, 0))
    s2 = state(ReferenceFrame.J2000, (7000.5, 0.2, 0), (0.1, -7.4, 1.0))
    c = estimation.CovarianceMatrix([0.1, 0.2, 0.3, 1e-4, 2e-4, 3e-4], J2000)
    cdm = schemas.CDM.from_conjunction(header, tca, s1, s2, c, c, 1e-4)
    for name in ("object1", "object2"):  # states carry no identity: the writers need one
        block = getattr(cdm, name)
        block.object_designator = block.object_name = block.international_designator = name.upper()
        setattr(cdm, name, block)
    # Object 1's RIC axes coincide with J2000 x, y, z here.
    assert cdm.object1.covariance.covariance_type == CovarianceType.Relative
    assert cdm.object1.covariance.sigmas == pytest.approx([0.1, 0.2, 0.3, 1e-4, 2e-4, 3e-4])
    back = schemas.CDM.from_kvn(cdm.to_kvn())
    flat = [x for row in cdm.object2.covariance.matrix for x in row]
    assert [x for row in back.object2.covariance.matrix for x in row] == pytest.approx(flat, rel=1e-6, abs=1e-15)
    with pytest.raises(AttributeError):
        cdm.object1.covariance = c
    rows = [[1.0 if i == j else 0.0 for j in range(6)] for i in range(6)]
    text = (
        "CCSDS_OEM_VERS = 2.0\nCREATION_DATE = 2020-01-01T00:00:00\nORIGINATOR = ME\nMETA_START\nOBJECT_NAME = X\n"
        "OBJECT_ID = 1\nCENTER_NAME = EARTH\nREF_FRAME = TEME\nTIME_SYSTEM = UTC\nSTART_TIME = 2020-01-01T00:00:00\n"
        "STOP_TIME = 2020-01-01T00:01:00\nMETA_STOP\n2020-01-01T00:00:00 7000 0 0 0 7.5 0\n"
        "2020-01-01T00:01:00 7000 450 0 0 7.5 0\nCOVARIANCE_START\nEPOCH = 2020-01-01T00:00:00\nCOV_REF_FRAME = RTN\n"
        + "\n".join(" ".join(str(rows[i][j] * (i + 1)) for j in range(i + 1)) for i in range(6))
        + "\nCOVARIANCE_STOP\n"
    )
    omm = schemas.OMM.from_file(str(Path(__file__).resolve().parents[1] / "data/ccsds/omm/OMMExample2.xml"))
    assert omm.covariance.covariance_type == TEME
    assert (omm.covariance.matrix[0][0], omm.covariance.matrix[1][1]) == (3.331349476038534e-04, 6.782421679971363e-04)
    assert omm.covariance.matrix[5][5] == 6.224444338635500e-10
    record = schemas.OEM.from_kvn(text).segments[0].covariance_records[0]
    assert record.covariance.covariance_type == CovarianceType.Relative
    assert [record.covariance.matrix[i][i] for i in range(6)] == [1, 2, 3, 4, 5, 6]
