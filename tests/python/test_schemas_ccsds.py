"""CCSDS OEM and OMM in Python, checked against independent readers and writers (oem, ccsds-ndm, sgp4)."""
import ast
import math
import re
from pathlib import Path

import pytest

import _fixture_data

_fixture_data.install()

from tarvelo import enums, schemas, time  # noqa: E402

DATA = Path(__file__).resolve().parents[1] / "data" / "ccsds"


def fresh_header():
    return schemas.NDMHeader("2.0", time.ModifiedJulianDate.from_iso("2024-01-01T00:00:00Z"), "TARVELO")


def test_header_fields_and_types():
    header = fresh_header()
    assert header.comments == [] and header.message_id is None and header.classification is None
    header.comments = ("a", "b")
    assert header.comments == ["a", "b"]
    header.comments.append("lost")
    assert header.comments == ["a", "b"]
    header.message_id = "ID"
    header.message_id = None
    assert header.message_id is None
    with pytest.raises(TypeError, match="comments"):
        schemas.NDMHeader("2.0", header.creation_date, "X", comments="one string")
    with pytest.raises(AttributeError, match="can't delete attribute"):
        del header.originator


def test_a_large_one_line_file_is_refused_briefly(run_fresh, tmp_path):
    # A 32 MB JSON array, an XML element and a KVN value, each on one line: every reader
    # quotes a short start of what it refuses and says where, and holds about one copy of
    # the file (the high-water mark of a fresh process is measured around the calls).
    size = 32 << 20
    files = {"json": '[{"CCSDS_OMM_VERS": "2.0", "OBJECT_NAME": "' + "X" * size + '"}]',
             "xml": "<omm version=\"2.0\"><x>" + "A" * size + "</y></omm>",
             "kvn": "CCSDS_OMM_VERS = " + "2" * size}
    for name, text in files.items():
        (tmp_path / name).write_text(text)
    out = run_fresh(f"""
        from tarvelo import schemas

        def high_water_kib():  # of this process's memory alone (getrusage's survives exec)
            with open("/proc/self/status") as status:
                return next(int(line.split()[1]) for line in status if line.startswith("VmHWM:"))

        for name in {list(files)!r}:
            for reader in (schemas.OMM, schemas.OEM, schemas.CDM):
                before = high_water_kib()
                try:
                    reader.from_file({str(tmp_path)!r} + "/" + name)
                except ValueError as error:
                    grown = high_water_kib() - before
                    print(name, reader.__name__, grown * 1024 // {size}, repr(str(error)[:400]), len(str(error)))
    """)
    rows = [line.split(" ", 3) for line in out.splitlines()]
    assert len(rows) == 9
    for name, reader, copies, rest in rows:
        message, length = rest.rsplit(" ", 1)
        assert int(length) < 300 and int(copies) <= 1, (name, reader, copies, message)
    said = {(name, reader): ast.literal_eval(rest.rsplit(" ", 1)[0]) for name, reader, _, rest in rows}
    line = files["json"]
    assert said["json", "OMM"] == (
        "KVN syntax error on line 1: expected 'KEY = value', a COMMENT, or a structural marker (line: \""
        + line[:80].replace('"', '\\"') + f'...", {len(line)} bytes in all)')
    assert said["kvn", "OMM"] == 'unsupported OMM version "' + "2" * 80 + '..."'


def test_errors_quote_the_values_they_carry():
    with pytest.raises(ValueError, match=r'^KVN syntax error on line 1: empty keyword before \'=\' \(line: "= \\t5"\)$'):
        schemas.OEM.from_kvn("= \t5")
    text = (DATA / "oem/OEMExample5.txt").read_text().replace("REF_FRAME = GCRF", "REF_FRAME = PEF")
    with pytest.raises(ValueError, match='^unsupported reference frame "PEF"$'):
        schemas.OEM.from_kvn(text)
    with pytest.raises(ValueError, match='^cannot read ".*missing.txt": No such file'):
        schemas.OEM.from_file(str(DATA / "missing.txt"))


def test_peers_read_our_oem(tmp_path):
    from ccsds_ndm.ndm_io import NdmIo
    from oem import OrbitEphemerisMessage

    ours = schemas.OEM.from_file(str(DATA / "oem/OEMExample5.txt"))
    states = ours.segments[0].states
    for name, text in (("ours.oem", ours.to_kvn()), ("ours.xml", ours.to_xml())):
        path = tmp_path / name
        path.write_text(text)
        peer = OrbitEphemerisMessage.open(path)
        peer_states = list(peer.states)
        assert len(peer_states) == len(states)
        assert peer_states[3].position[0] == pytest.approx(states[3].position.x, abs=1e-6)
        assert peer_states[3].velocity[2] == pytest.approx(states[3].velocity.z, abs=1e-9)
        assert type(NdmIo().from_path(path)).__name__ == "Oem"


def test_we_read_what_peers_write(tmp_path):
    from ccsds_ndm.ndm_io import NdmIo
    from oem import OrbitEphemerisMessage

    source = DATA / "oem/OEMExample5.txt"
    reference = schemas.OEM.from_file(str(source)).segments[0].states
    peer = OrbitEphemerisMessage.open(source)
    for fmt, name in (("kvn", "peer.oem"), ("xml", "peer.xml")):
        path = tmp_path / name
        peer.save_as(path, file_format=fmt)
        states = schemas.OEM.from_file(str(path)).segments[0].states
        assert len(states) == len(reference)
        assert states[-1].position.y == pytest.approx(reference[-1].position.y, abs=1e-6)
        assert states[-1].epoch.days == reference[-1].epoch.days
    rows = "\n".join(" ".join(f"{(i + 1) * 10 + j + 1}e-4" for j in range(i + 1)) for i in range(6))
    block = f"COVARIANCE_START\nEPOCH = 2017-04-11T22:31:43.121856\nCOV_REF_FRAME = EME2000\n{rows}\nCOVARIANCE_STOP\n"
    (tmp_path / "cov.oem").write_text(source.read_text() + block)
    OrbitEphemerisMessage.open(tmp_path / "cov.oem").save_as(tmp_path / "peer_cov.oem", file_format="kvn")
    records = schemas.OEM.from_file(str(tmp_path / "peer_cov.oem")).segments[0].covariance_records
    assert len(records) == 1
    from ccsds_ndm.ndm_io import NDMFileFormats

    peer_omm = NdmIo().from_path(DATA / "omm/OMMExample4.xml")
    for fmt in (NDMFileFormats.KVN, NDMFileFormats.XML):
        omm = schemas.OMM.from_str_any(NdmIo().to_string(peer_omm, fmt))
        assert omm.tle_parameters.norad_cat_id == 7646
        assert omm.mean_elements.mean_motion == 13.82309053


def test_peer_reads_our_omm(tmp_path):
    from ccsds_ndm.ndm_io import NdmIo

    ours = schemas.OMM.from_file(str(DATA / "omm/OMMExample2.xml"))
    for name, text in (("ours.kvn", ours.to_kvn()), ("ours.xml", ours.to_xml())):
        path = tmp_path / name
        path.write_text(text)
        assert type(NdmIo().from_path(path)).__name__ == "Omm"


def test_omm_to_tle_matches_the_sgp4_omm_reader():
    from sgp4 import omm as sgp4_omm
    from sgp4.api import Satrec

    path = DATA / "omm/OMMExample4.xml"
    with open(path) as f:
        fields = next(sgp4_omm.parse_xml(f))
    reference = Satrec()
    sgp4_omm.initialize(reference, fields)
    tle = schemas.OMM.from_file(str(path)).to_tle()
    ours = Satrec.twoline2rv(tle.line1, tle.line2)
    assert ours.satnum == reference.satnum
    assert ours.jdsatepoch + ours.jdsatepochF == pytest.approx(reference.jdsatepoch + reference.jdsatepochF, abs=1e-8)
    for field in ("ecco", "inclo", "nodeo", "argpo", "mo"):
        assert getattr(ours, field) == pytest.approx(getattr(reference, field), abs=1e-7), field
    assert ours.no_kozai == pytest.approx(reference.no_kozai, rel=1e-9)
    assert ours.bstar == pytest.approx(reference.bstar, rel=1e-4)
    back = schemas.OMM.from_tle(tle, fresh_header())
    assert back.metadata.object_id == "1975-010A"
    assert back.mean_elements.mean_motion == pytest.approx(13.82309053, abs=1e-8)


def test_omm_to_tle_refusals():
    text = (DATA / "omm/OMMExample1.txt").read_text()
    with pytest.raises(ValueError, match='^unsupported reference frame "J2000"$'):
        schemas.OMM.from_kvn(text.replace("REF_FRAME       = TEME", "REF_FRAME = EME2000")).to_tle()
    with pytest.raises(ValueError, match='^invalid value "<absent>" for MEAN_MOTION: to_tle requires MEAN_MOTION'):
        schemas.OMM.from_kvn(text.replace("MEAN_MOTION       = 1.00273272", "SEMI_MAJOR_AXIS = 42164")).to_tle()


def test_oem_from_ephemeris_round_trip():
    source = schemas.OEM.from_file(str(DATA / "oem/OEMExample5.txt"))
    text = source.to_kvn().replace("REF_FRAME = GCRF", "REF_FRAME = TEME")
    ephemeris = schemas.OEM.from_kvn(text).to_ephemerides()[0]
    assert ephemeris.norad_id == 99999 and ephemeris.satellite_id == "ISS"
    oem = schemas.OEM.from_ephemeris(ephemeris, enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, fresh_header(),
                                     "1998-067A")
    segment = oem.segments[0]
    assert segment.metadata.interpolation[1] == 3
    assert segment.metadata.center_name == "EARTH"
    assert oem.to_kvn().count("\n2017-04-") == ephemeris.number_of_states
    assert oem.covariance_at_epoch(segment.states[0].epoch) is None
    with pytest.raises(ValueError, match='^unsupported reference frame "PEF"$'):
        schemas.OEM.from_ephemeris(ephemeris, enums.ReferenceFrame.PEF, enums.TimeSystem.UTC, fresh_header(), "x")


def test_covariance_at_epoch_picks_the_latest_record_not_after():
    text = (DATA / "oem/OEMExample3.xml").read_text().replace(">ITRF1997<", ">EME2000<")
    oem = schemas.OEM.from_xml(text)
    record_epoch = oem.segments[0].covariance_records[0].epoch
    assert oem.covariance_at_epoch(record_epoch).epoch.days == record_epoch.days
    assert oem.covariance_at_epoch(oem.segments[0].states[0].epoch) is None
    assert math.isfinite(oem.segments[0].states[0].acceleration.z)


def test_cdm_blocks_edit_and_peers(tmp_path):
    from ccsds_ndm.ndm_io import NDMFileFormats, NdmIo

    cdm = schemas.CDM.from_file(str(DATA / "cdm/CDMExample1.xml"))
    assert cdm.relative_metadata.miss_distance == pytest.approx(0.715)
    copy = cdm.object1
    copy.maneuverable = enums.CDMManeuverable.NotApplicable
    assert cdm.object1.maneuverable == enums.CDMManeuverable.Yes
    copy.object_name = "RENAMED"
    od = schemas.CDMODParameters()
    od.obs_used = 4294967295
    copy.od_parameters = od
    od.obs_used = 1
    assert copy.od_parameters.obs_used == 4294967295
    cdm.object1 = copy
    text = cdm.to_kvn()
    assert "\nOBJECT_NAME = RENAMED\n" in text and "\nMANEUVERABLE = N/A\n" in text
    assert "\n\nCOMMENT Object1 Metadata\n" in text and "\nOBJECT = OBJECT1\n" in text and text.endswith("\n")
    with pytest.raises(OverflowError):
        od.obs_used = -1
    with pytest.raises(TypeError, match="value"):
        copy.maneuverable = "YES"
    with pytest.raises(AttributeError):
        cdm.relative_metadata.tca = cdm.relative_metadata.tca
    header = schemas.CDMHeader("1.0", cdm.header.creation_date, "ME", "ID")
    assert header.comments == [] and header.message_for is None
    for name, body in (("ours.kvn", text), ("ours.xml", cdm.to_xml())):
        path = tmp_path / name
        path.write_text(body)
        assert type(NdmIo().from_path(path)).__name__ == "Cdm"
    peer = NdmIo().from_path(DATA / "cdm/CDMExample1.xml")
    for fmt in (NDMFileFormats.KVN, NDMFileFormats.XML):
        back = schemas.CDM.from_str_any(NdmIo().to_string(peer, fmt))
        assert back.object2.object_name == "FENGYUN 1C DEB"
        assert back.relative_metadata.collision_probability == pytest.approx(4.835e-05)
    with pytest.raises(ValueError, match='^missing required field "TCA" in cdm relative metadata block$'):
        schemas.CDM.from_file(str(DATA / "cdm/CDM-missing-TCA.txt"))


def iss_ephemeris():
    # The sample's states taken as TEME: no Earth-orientation table is needed.
    text = (DATA / "oem/OEMExample5.txt").read_text().replace("REF_FRAME = GCRF", "REF_FRAME = TEME")
    return schemas.OEM.from_kvn(text).to_ephemerides()[0]


def test_oem_covariance_reaches_the_oem_readers(tmp_path):
    # The OEM covariance form (EPOCH, COV_REF_FRAME, six rows): the oem package keeps it (not the keyword form).
    from oem import OrbitEphemerisMessage

    rows = "\n".join(" ".join(f"{(i + 1) * 10 + j + 1}.25e-4" for j in range(i + 1)) for i in range(6))
    block = "".join(f"EPOCH = 2017-04-1{day}T22:31:43.121856\nCOV_REF_FRAME = {frame}\n{rows}\n"
                    for day, frame in ((1, "EME2000"), (2, "RTN")))
    ours = schemas.OEM.from_kvn((DATA / "oem/OEMExample5.txt").read_text()
                                + f"COVARIANCE_START\n{block}COVARIANCE_STOP\n")
    path = tmp_path / "ours.oem"
    path.write_text(ours.to_kvn())
    peer = OrbitEphemerisMessage.open(path)
    peer_covariances = [c for segment in peer.segments for c in segment.covariances]
    records = ours.segments[0].covariance_records
    assert len(peer_covariances) == len(records) == 2
    assert [c.frame for c in peer_covariances] == ["EME2000", "RTN"]
    from ccsds_ndm.ndm_io import NdmIo

    peer_ndm = NdmIo().from_path(path).body.segment[0].data.covariance_matrix
    assert [m.cz_dot_z_dot.value for m in peer_ndm] == [r.covariance.matrix[5][5] for r in records]
    for peer_cov, record in zip(peer_covariances, records):
        assert peer_cov.matrix.tolist() == [[record.covariance.matrix[i][j] for j in range(6)] for i in range(6)]


def covariance_without_its_frame(kind, encoding):
    """A message whose covariance block leaves COV_REF_FRAME out (the standard makes it optional), and the
    frame it then lies in: the metadata's REF_FRAME."""
    if kind == "oem":
        rows = "\n".join(" ".join(f"{(i + 1) * 10 + j + 1}.25e-4" for j in range(i + 1)) for i in range(6))
        text = ((DATA / "oem/OEMExample5.txt").read_text()
                + f"COVARIANCE_START\nEPOCH = 2017-04-11T22:31:43.121856\nCOV_REF_FRAME = RTN\n{rows}\nCOVARIANCE_STOP\n")
        message, frame, reader = schemas.OEM.from_kvn(text), "GCRF", schemas.OEM
    else:
        text = (DATA / "omm/OMMExample2.xml").read_text().replace("<COV_REF_FRAME>TEME<", "<COV_REF_FRAME>RTN<")
        message, frame, reader = schemas.OMM.from_xml(text), "TEME", schemas.OMM
    written = message.to_kvn() if encoding == "kvn" else message.to_xml()
    without = written.replace("COV_REF_FRAME = RTN\n", "").replace("<COV_REF_FRAME>RTN</COV_REF_FRAME>", "")
    assert without != written
    return without, frame, reader


@pytest.mark.parametrize("kind, encoding", [("oem", "kvn"), ("oem", "xml"), ("omm", "kvn"), ("omm", "xml")])
def test_a_covariance_without_its_frame_is_read_in_the_metadata_frame(tmp_path, caplog, kind, encoding):
    import logging
    from ccsds_ndm.ndm_io import NdmIo

    text, frame, reader = covariance_without_its_frame(kind, encoding)
    with caplog.at_level(logging.WARNING, logger="tarvelo.schemas.ccsds"):
        message = reader.from_str_any(text)
    assert not caplog.records  # no element called a keyword this reader does not take
    covariance = (message.segments[0].covariance_records[0].covariance if kind == "oem" else message.covariance)
    expected_frame = {"GCRF": enums.ReferenceFrame.GCRS, "TEME": enums.ReferenceFrame.TEME}[frame]
    assert covariance.covariance_type == enums.CovarianceType.Inertial(expected_frame)
    path = tmp_path / f"message.{encoding}"
    path.write_text(text)
    # The peer reads the elements of the same file; ours must hold them all.
    body = NdmIo().from_path(path).body.segment
    peer = (body[0].data.covariance_matrix[0] if kind == "oem" else body.data.covariance_matrix)
    names = ["x", "y", "z", "x_dot", "y_dot", "z_dot"]
    for i in range(6):
        for j in range(i + 1):
            value = getattr(peer, f"c{names[i]}_{names[j]}").value
            assert covariance.matrix[i][j] == covariance.matrix[j][i] == pytest.approx(value, rel=1e-15), (i, j)
    if kind == "oem" and encoding == "kvn":
        # The oem package takes a record without the keyword in the segment's frame too.
        from oem import OrbitEphemerisMessage

        [peer_covariance] = list(OrbitEphemerisMessage.open(path).segments[0].covariances)
        assert peer_covariance.frame == frame
    # The writers name the frame.
    assert f"COV_REF_FRAME = {frame}\n" in message.to_kvn()


def test_xml_messages_reach_the_ndm_reader(tmp_path):
    from ccsds_ndm.ndm_io import NdmIo

    oem = schemas.OEM.from_file(str(DATA / "oem/OEMExample3.xml"))  # its covariance is in ITRF1997
    header = fresh_header()
    header.message_version = "3.0"  # CLASSIFICATION and MESSAGE_ID belong to ODM version 3
    header.classification = "public"
    header.message_id = "M-1"
    classified = schemas.OEM.from_ephemeris(iss_ephemeris(), enums.ReferenceFrame.TEME, enums.TimeSystem.UTC,
                                            header, "1998-067A")
    omm = schemas.OMM.from_tle(schemas.OMM.from_file(str(DATA / "omm/OMMExample4.xml")).to_tle(), header)
    cdm = schemas.CDM.from_file(str(DATA / "cdm/CDMExample1.xml"))
    for name, text in (("oem.xml", oem.to_xml()), ("oem2.xml", classified.to_xml()), ("omm.xml", omm.to_xml()),
                       ("cdm.xml", cdm.to_xml()), ("omm.kvn", omm.to_kvn()), ("cdm.kvn", cdm.to_kvn())):
        (tmp_path / name).write_text(text)
        assert type(NdmIo().from_path(tmp_path / name)).__name__.lower() == name[:3], name
    assert NdmIo().from_path(tmp_path / "oem2.xml").header.classification == "public"
    assert NdmIo().from_path(tmp_path / "omm.kvn").header.classification == "public"
    peer_oem = NdmIo().from_path(tmp_path / "oem.xml")
    assert peer_oem.body.segment[0].data.covariance_matrix[0].cov_ref_frame == "ITRF1997"
    peer_cdm = NdmIo().from_path(tmp_path / "cdm.xml")
    peer_state = peer_cdm.body.segment[0].data.state_vector
    assert peer_state.x.value == cdm.object1.state.position.x


def test_comments_stay_in_their_blocks():
    for path in ("cdm/CDMExample1.xml", "cdm/CDMExample2.txt"):
        cdm = schemas.CDM.from_file(str(DATA / path))
        assert cdm.relative_metadata.comments == ["Relative Metadata/Data"]
        assert cdm.object1.comments[0] == "Object1 Metadata"
        for again in (schemas.CDM.from_kvn(cdm.to_kvn()), schemas.CDM.from_xml(cdm.to_xml())):
            assert again.header.comments == cdm.header.comments
            assert again.relative_metadata.comments == cdm.relative_metadata.comments
            assert again.object1.comments == cdm.object1.comments
            assert again.object2.comments == cdm.object2.comments
    aligned = (DATA / "oem/OEMExample5.txt").read_text().replace("COMMENT generated", "COMMENT      generated")
    assert schemas.OEM.from_kvn(aligned).segments[0].metadata.comments == ["generated from TLE using Orekit"]


def test_public_catalogue_document():
    text = (DATA / "omm/sample_omm_celestrak.xml").read_text()
    [omm] = schemas.OMM.from_ndm_xml(text)
    assert omm.metadata.object_name == "VANGUARD 1" and omm.header.creation_date is None
    assert schemas.OMM.from_file(str(DATA / "omm/sample_omm_celestrak.xml")).tle_parameters.norad_cat_id == 5
    message = text[text.index("<omm"):text.index("</ndm>")]
    assert len(schemas.OMM.from_ndm_xml(f"<ndm>{message}{message}</ndm>")) == 2
    with pytest.raises(ValueError, match="holds 2 OMM messages"):
        schemas.OMM.from_xml(f"<ndm>{message}{message}</ndm>")
    cdm = (DATA / "cdm/CDMExample1.xml").read_text()
    assert len(schemas.CDM.from_ndm_xml(f"<ndm>{cdm[cdm.index('<cdm'):]}</ndm>")) == 1


def test_oem_from_a_satellite_names_the_satellite():
    from tarvelo import bodies, elements

    lines = (Path(__file__).resolve().parents[1] / "data" / "satellite" / "starlink_pair.tle").read_text().splitlines()
    satellite = bodies.Satellite.from_tle(elements.TLE(lines[1], lines[2])).with_name("STARLINK TEST")
    start = satellite.tle.epoch
    ephemeris = satellite.cache_ephemeris(start, start + time.TimeSpan.from_seconds(600.0),
                                          time.TimeSpan.from_seconds(60.0))
    constellation = bodies.Constellation()
    constellation.add_satellite("member", satellite)
    [served] = constellation.get_ephemeris(start, start + time.TimeSpan.from_seconds(600.0),
                                           time.TimeSpan.from_seconds(60.0)).values()
    for oem in (schemas.OEM.from_ephemeris(ephemeris, enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, fresh_header(),
                                           "2019-029A"),
                ephemeris.to_oem(enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, fresh_header(), "2019-029A"),
                served.to_oem(enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, fresh_header(), "2019-029A")):
        assert oem.segments[0].metadata.object_name == "STARLINK TEST"
        assert oem.segments[0].metadata.object_id == "2019-029A"


def test_writers_refuse_control_characters():
    text = (DATA / "cdm/CDMExample1.xml").read_text().replace(
        "<ORIGINATOR>JSPOC</ORIGINATOR>", "<ORIGINATOR>JSPOC\nCOLLISION_PROBABILITY = 0.5</ORIGINATOR>")
    cdm = schemas.CDM.from_xml(text)
    for write in (cdm.to_kvn, cdm.to_xml):
        with pytest.raises(ValueError, match="for ORIGINATOR: control characters"):
            write()
    header = fresh_header()
    header.originator = "A\r\nMESSAGE_ID = forged"
    forged = schemas.OEM.from_ephemeris(iss_ephemeris(), enums.ReferenceFrame.TEME, enums.TimeSystem.UTC,
                                        header, "1998-067A")
    for write in (forged.to_kvn, forged.to_xml):
        with pytest.raises(ValueError, match="control characters"):
            write()
    omm = schemas.OMM.from_file(str(DATA / "omm/OMMExample4.xml"))
    header = omm.header
    header.comments = ["two\nlines"]
    forged_omm = schemas.OMM.from_tle(omm.to_tle(), header)
    for write in (forged_omm.to_kvn, forged_omm.to_xml):
        with pytest.raises(ValueError, match="control characters"):
            write()
    with pytest.raises(ValueError, match="control characters"):
        iss_ephemeris().to_sp3_string("\n*\n")


@pytest.mark.parametrize("reader", [
    schemas.OEM.from_file, schemas.OMM.from_file, schemas.CDM.from_file,
    lambda path: __import__("tarvelo").elements.Ephemeris.from_oem_file(path),
])
def test_file_readers_take_regular_files_only(reader, tmp_path):
    import os

    fifo = tmp_path / "fifo"
    os.mkfifo(fifo)
    (tmp_path / "x.txt").write_text("not a message")
    (tmp_path / "latin1.txt").write_bytes("OBJECT_NAME = CAF\u00c9".encode("latin-1"))
    for path, reason in (("/dev/zero", "not a regular file"), (str(fifo), "not a regular file"),
                         (str(tmp_path), "Is a directory"), (str(tmp_path / "x.txt") + "\0junk", "NUL"),
                         (str(tmp_path / "missing.txt"), "No such file"),
                         (str(tmp_path / "latin1.txt"), "the file is not valid UTF-8")):
        with pytest.raises(ValueError, match=f'^cannot read ".*": .*{reason}'):
            reader(path)


# Registry frames the system has no model of, each with a covariance frame from the
# celestial-body or the orbit-relative registry.
UNMODELLED_FRAMES = [("TOD", "TNW"), ("MOD", "LVLH"), ("GTOD", "UVW"), ("TDR", "RSW_ROTATING"), ("GRC", "TOD"),
                     ("MCI", "QSW"), ("TEMEOFDATE", "NTW"), ("B1950", "VNC_INERTIAL")]


def oem_in(frame, covariance_frame):
    rows = "\n".join(" ".join(f"{(i + 1) * 10 + j + 1}.25e-4" for j in range(i + 1)) for i in range(6))
    text = (DATA / "oem/OEMExample5.txt").read_text().replace("REF_FRAME = GCRF", f"REF_FRAME = {frame}")
    return (text + f"COVARIANCE_START\nEPOCH = 2017-04-11T22:31:43.121856\nCOV_REF_FRAME = {covariance_frame}\n"
            f"{rows}\nCOVARIANCE_STOP\n")


def omm_in(frame, covariance_frame):
    return ((DATA / "omm/OMMExample2.xml").read_text().replace("<REF_FRAME>TEME<", f"<REF_FRAME>{frame}<")
            .replace("<COV_REF_FRAME>TEME<", f"<COV_REF_FRAME>{covariance_frame}<"))


def cdm_in(frame):
    return (DATA / "cdm/CDMExample1.txt").read_text().replace("REF_FRAME                     = EME2000",
                                                                 f"REF_FRAME = {frame}", 1)


@pytest.mark.parametrize("frame, covariance_frame", UNMODELLED_FRAMES)
def test_unmodelled_frames_are_kept_and_reach_the_peers(tmp_path, frame, covariance_frame):
    from ccsds_ndm.ndm_io import NdmIo
    from oem import OrbitEphemerisMessage

    oem = schemas.OEM.from_kvn(oem_in(frame, covariance_frame))
    omm = schemas.OMM.from_xml(omm_in(frame, covariance_frame))
    cdm = schemas.CDM.from_kvn(cdm_in(frame))
    assert oem.segments[0].metadata.reference_frame is None and oem.segments[0].metadata.ref_frame == frame
    assert oem.segments[0].covariance_records[0].frame == covariance_frame
    assert omm.metadata.reference_frame is None and omm.metadata.ref_frame == frame
    assert omm.covariance_frame == covariance_frame
    assert cdm.object1.reference_frame is None and cdm.object1.ref_frame == frame
    assert cdm.object2.reference_frame == enums.ReferenceFrame.J2000
    for message, kind in ((oem, schemas.OEM), (omm, schemas.OMM), (cdm, schemas.CDM)):
        kvn, xml = message.to_kvn(), message.to_xml()
        assert kind.from_kvn(kvn).to_kvn() == kvn and kind.from_xml(xml).to_xml() == xml
        assert f"REF_FRAME = {frame}\n" in kvn and f"<REF_FRAME>{frame}</REF_FRAME>" in xml
        name = kind.__name__.lower()
        (tmp_path / f"{name}.kvn").write_text(kvn)
        (tmp_path / f"{name}.xml").write_text(xml)
    ndm = NdmIo()
    for encoding in ("kvn", "xml"):
        peer_oem = ndm.from_path(tmp_path / f"oem.{encoding}").body.segment[0]
        assert peer_oem.metadata.ref_frame == frame
        assert peer_oem.data.covariance_matrix[0].cov_ref_frame == covariance_frame
        peer_omm = ndm.from_path(tmp_path / f"omm.{encoding}").body.segment
        assert (peer_omm.metadata.ref_frame, peer_omm.data.covariance_matrix.cov_ref_frame) == (frame, covariance_frame)
        assert OrbitEphemerisMessage.open(tmp_path / f"oem.{encoding}").segments[0].metadata["REF_FRAME"] == frame
    # Its KVN reader takes the CCSDS list's COV_REF_FRAME (its XML reader gives a leaf element's the REF_FRAME).
    assert [c.frame for c in OrbitEphemerisMessage.open(tmp_path / "oem.kvn").segments[0].covariances] == [
        covariance_frame]
    # The CDM 1.0 schema lists only EME2000, GCRF and ITRF; the peer keeps the name with a warning.
    with pytest.warns(Warning, match="ReferenceFrameType"):
        assert ndm.from_path(tmp_path / "cdm.xml").body.segment[0].metadata.ref_frame == frame


def test_values_in_unmodelled_frames_are_refused_naming_the_frame():
    from tarvelo import elements

    oem = schemas.OEM.from_kvn(oem_in("TOD", "TNW"))
    omm = schemas.OMM.from_xml(omm_in("MOD", "LVLH"))
    cdm = schemas.CDM.from_kvn(cdm_in("GTOD"))
    epoch = oem.segments[0].covariance_records[0].epoch
    for read, frame in ((lambda: oem.segments[0].states, "TOD"), (oem.to_ephemerides, "TOD"),
                        (lambda: elements.Ephemeris.from_oem(oem), "TOD"),
                        (lambda: oem.segments[0].covariance_records[0].covariance, "TNW"),
                        (lambda: oem.covariance_at_epoch(epoch).covariance, "TNW"),
                        (lambda: omm.covariance, "LVLH"), (omm.to_tle, "MOD"),
                        (lambda: cdm.object1.state, "GTOD")):
        with pytest.raises(ValueError, match=f'^unsupported reference frame "{frame}"$'):
            read()
    assert cdm.object2.state.reference_frame == enums.ReferenceFrame.J2000
    assert cdm.object1.covariance.covariance_type == enums.CovarianceType.Relative  # RTN in every CDM
    # Names outside the registries are refused when read, as before.
    with pytest.raises(ValueError, match='^unsupported reference frame "XYZ"$'):
        schemas.OMM.from_xml(omm_in("TEME", "XYZ"))


def test_modelled_frames_keep_the_names_they_came_in_with():
    omm = schemas.OMM.from_xml(omm_in("TEME", "J2000"))
    assert omm.covariance.covariance_type == enums.CovarianceType.Inertial(enums.ReferenceFrame.J2000)
    assert omm.covariance_frame == "J2000" and "COV_REF_FRAME = J2000\n" in omm.to_kvn()
    assert schemas.OMM.from_xml(omm_in("TEME", "EME2000")).covariance_frame == "EME2000"


# One unknown keyword in each message type and encoding: the message reads as without it, and one warning names
# the keyword and the line it stands on.
UNKNOWN_KEYWORD_CASES = [
    ("oem/OEMExample5.txt", "OBJECT_NAME = ISS\n", "OBJECT_NAME = ISS\nWRONG_KEYWORD = 123\n", 9),
    ("oem/OEMExample3.xml", "<OBJECT_NAME>MARS GLOBAL SURVEYOR</OBJECT_NAME>\n",
     "<OBJECT_NAME>MARS GLOBAL SURVEYOR</OBJECT_NAME>\n<WRONG_KEYWORD>123</WRONG_KEYWORD>\n", 16),
    ("omm/OMMExample1.txt", "OBJECT_NAME", "WRONG_KEYWORD = 123\nOBJECT_NAME", None),
    ("omm/OMMExample2.xml", "<OBJECT_NAME>GOES-9</OBJECT_NAME>\n",
     "<OBJECT_NAME>GOES-9</OBJECT_NAME>\n<WRONG_KEYWORD>123</WRONG_KEYWORD>\n", 16),
    ("cdm/CDMExample1.txt", "OBJECT_NAME                   = SATELLITE A\n",
     "OBJECT_NAME                   = SATELLITE A\nWRONG_KEYWORD = 123\n", 11),
    ("cdm/CDMExample1.xml", "<OBJECT_NAME>SATELLITE A</OBJECT_NAME>\n",
     "<OBJECT_NAME>SATELLITE A</OBJECT_NAME>\n<WRONG_KEYWORD>123</WRONG_KEYWORD>\n", 45),
]


@pytest.mark.parametrize("sample, anchor, with_unknown, line", UNKNOWN_KEYWORD_CASES)
def test_unknown_keywords_are_read_past_and_named(caplog, sample, anchor, with_unknown, line):
    import logging

    reader = {"oem": schemas.OEM, "omm": schemas.OMM, "cdm": schemas.CDM}[sample.split("/")[0]]
    text = (DATA / sample).read_text()
    assert anchor in text
    with caplog.at_level(logging.WARNING, logger="tarvelo.schemas.ccsds"):
        plain = reader.from_str_any(text)
        assert all("WRONG_KEYWORD" not in r.getMessage() for r in caplog.records)
        caplog.clear()
        read = reader.from_str_any(text.replace(anchor, with_unknown, 1))
    [record] = caplog.records
    assert record.levelno == logging.WARNING and "WRONG_KEYWORD" in record.getMessage()
    if line is None:
        line = text.replace(anchor, with_unknown, 1).splitlines().index("WRONG_KEYWORD = 123") + 1
    assert f"WRONG_KEYWORD (line {line})" in record.getMessage()
    assert read.to_kvn() == plain.to_kvn()


@pytest.mark.parametrize("tail, offset_of", [
    ("<oem id='CCSDS_OEM_VERS' version='2.0'/>", "<oem id='CCSDS_OEM_VERS' version='2.0'/>"),
    ("trailing text", "trailing text"),
])
def test_content_after_the_xml_root_is_refused_with_its_offset(tail, offset_of):
    text = (DATA / "oem/OEMExample3.xml").read_text() + tail + "\n"
    at = text.rindex(offset_of)
    with pytest.raises(ValueError, match=f"^XML syntax error at offset {at}: content after the root element$"):
        schemas.OEM.from_str_any(text)


def test_brackets_in_text_values_are_text():
    text = (DATA / "cdm/CDMExample1.txt").read_text().replace("= JSPOC", "= JSPOC [km]", 1)
    cdm = schemas.CDM.from_kvn(text)
    assert cdm.header.originator == "JSPOC [km]"
    assert schemas.CDM.from_kvn(cdm.to_kvn()).header.originator == "JSPOC [km]"
    assert cdm.relative_metadata.miss_distance == pytest.approx(0.715)   # "715 [m]" still reads its units


def starlink_satellite():
    from tarvelo import bodies, elements

    lines = (Path(__file__).resolve().parents[1] / "data" / "satellite" / "starlink_pair.tle").read_text().splitlines()
    return bodies.Satellite.from_tle(elements.TLE(lines[1], lines[2]))


def test_cdm_of_sgp4_states_is_written_in_eme2000_and_read_by_a_peer(tmp_path):
    from ccsds_ndm.ndm_io import NdmIo
    from tarvelo import bodies, elements, estimation

    # The ISS in January 2017, inside the fixture Earth-orientation tables that TEME to EME2000 needs.
    satellite = bodies.Satellite.from_tle(elements.TLE(
        "1 25544U 98067A   17015.07106325  .00000442  00000-0  16218-4 0  9993",
        "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635"))
    epoch = satellite.tle.epoch
    s1 = satellite.get_state_at_epoch(epoch)
    assert s1.reference_frame == enums.ReferenceFrame.TEME
    p = s1.position
    s2 = elements.CartesianState(epoch, s1.reference_frame, elements.CartesianVector(p.x + 0.3, p.y, p.z - 0.4),
                                 s1.velocity)
    c = estimation.CovarianceMatrix([0.1, 0.2, 0.3, 1e-4, 2e-4, 3e-4],
                                    enums.CovarianceType.Inertial(enums.ReferenceFrame.TEME))
    cdm = schemas.CDM.from_conjunction(schemas.CDMHeader("1.0", epoch, "ME", "ID"), epoch, s1, s2, c, c,
                                       tle1=satellite.tle, tle2=satellite.tle)
    expected = s1.to_reference_frame(enums.ReferenceFrame.J2000, enums.PerformancePriority.Precision)
    got = cdm.object1.state
    assert got.reference_frame == enums.ReferenceFrame.J2000
    assert (got.position.x, got.position.y, got.position.z) == pytest.approx(
        (expected.position.x, expected.position.y, expected.position.z), abs=1e-9)
    assert cdm.relative_metadata.miss_distance == pytest.approx(0.5, rel=1e-9)
    for name, body in (("sgp4.kvn", cdm.to_kvn()), ("sgp4.xml", cdm.to_xml())):
        assert "TEME" not in body
        (tmp_path / name).write_text(body)
        assert type(NdmIo().from_path(tmp_path / name)).__name__ == "Cdm"
    # A TEME object read from a peer that wrote one is kept, but is not written back as TEME.
    teme = schemas.CDM.from_kvn(cdm.to_kvn().replace("REF_FRAME = EME2000", "REF_FRAME = TEME", 1))
    assert teme.object1.reference_frame == enums.ReferenceFrame.TEME
    with pytest.raises(ValueError, match=r'^unsupported reference frame "TEME": .*to_reference_frame'):
        teme.to_kvn()


def test_oem_of_an_unnamed_satellite_is_named_by_its_id_and_read_by_a_peer(tmp_path):
    from oem import OrbitEphemerisMessage

    satellite = starlink_satellite().with_name("")
    start = satellite.tle.epoch
    ephemeris = satellite.cache_ephemeris(start, start + time.TimeSpan.from_seconds(600.0),
                                          time.TimeSpan.from_seconds(60.0))
    oem = ephemeris.to_oem(enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, fresh_header(), "2021-040BK")
    assert oem.segments[0].metadata.object_name == "2021-040BK"
    (tmp_path / "ours.oem").write_text(oem.to_kvn())
    assert len(list(OrbitEphemerisMessage.open(tmp_path / "ours.oem").states)) == 11
    unnamed = ephemeris.to_oem(enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, fresh_header(), "")
    with pytest.raises(ValueError, match='^invalid value "" for OBJECT_NAME: a mandatory value must not be empty$'):
        unnamed.to_kvn()


# Exchanges that must lose nothing: peers read every message we write, stated units are honoured or refused,
# identities are never written empty, and texts that would mislead a reader are refused or named.

def test_an_integrated_satellites_oem_is_read_by_the_peers(tmp_path, monkeypatch):
    import shutil

    from ccsds_ndm.ndm_io import NdmIo
    from oem import OrbitEphemerisMessage
    from tarvelo import bodies, elements

    # The default force model of a Cartesian satellite reads the Sun and Moon: a private copy of the
    # tables, so modules that expect no Sun table keep theirs.
    directory = tmp_path / "data"
    shutil.copytree(_fixture_data.install(), directory)
    for name in ("sun.441", "moon.441"):
        shutil.copy(_fixture_data.DATA / "sun_moon" / name, directory / name)
    monkeypatch.setenv("TARVELO_DATA_DIR", str(directory))
    t0 = time.ModifiedJulianDate(57768, 0, enums.TimeSystem.UTC)
    start = elements.CartesianState(t0, enums.ReferenceFrame.TEME, elements.CartesianVector(7000.0, 0.0, 0.0),
                                    elements.CartesianVector(0.0, 7.546, 1.0))
    ephemeris = bodies.Satellite().with_cartesian_state(start).cache_ephemeris(
        t0, t0 + time.TimeSpan.from_seconds(600.0), time.TimeSpan.from_seconds(60.0))
    states = ephemeris.get_states()
    # The fault's shape: the initial state has no acceleration, the integrated ones have.
    assert states[0].acceleration is None and states[-1].acceleration is not None
    oem = ephemeris.to_oem(enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, fresh_header(), "2017-001A")
    for name, text in (("integrated.oem", oem.to_kvn()), ("integrated.xml", oem.to_xml())):
        path = tmp_path / name
        path.write_text(text)
        peer = list(OrbitEphemerisMessage.open(path).states)
        assert len(peer) == len(states)
        assert [s.position[0] for s in peer] == [s.position.x for s in states]
        segment = NdmIo().from_path(path).body.segment[0]
        assert len(segment.data.state_vector) == len(states)


CDM_KVN = (DATA / "cdm/CDMExample1.txt").read_text()
CDM_XML = (DATA / "cdm/CDMExample1.xml").read_text()
KVN_MISS = "MISS_DISTANCE                 = 715                                  [m]"
XML_MISS = '<MISS_DISTANCE units="m">715</MISS_DISTANCE>'


def oem_xml_with_first_x(units, value):
    text = schemas.OEM.from_file(str(DATA / "oem/OEMExample5.txt")).to_xml()
    start = text.index('<X units="km">')
    end = text.index("</X>", start)
    return text[:start] + f'<X units="{units}">{value}' + text[end:], text.count("\n", 0, start) + 1


# (reader, text, the value read, or the error text with the line it names). A value stated in the
# record's unit (km) is read as written: exactly, where a trip through the standard unit rounds
# twice (15.0548 km to m and back is 15.054799999999998).
@pytest.mark.parametrize("read, text, expected", [
    (lambda t: schemas.CDM.from_kvn(t).relative_metadata.miss_distance,
     CDM_KVN.replace(KVN_MISS, "MISS_DISTANCE = 15.0548 [km]"), 15.0548),
    (lambda t: schemas.CDM.from_kvn(t).relative_metadata.miss_distance,
     CDM_KVN.replace(KVN_MISS, "MISS_DISTANCE = 715 [M]"), 0.715),
    (lambda t: schemas.CDM.from_kvn(t).relative_metadata.miss_distance,
     CDM_KVN.replace(KVN_MISS, "MISS_DISTANCE = 3.5 [furlong]"),
     'unit mismatch for MISS_DISTANCE: expected "m", found "furlong" on line 6'),
    (lambda t: schemas.CDM.from_kvn(t).object1.state.position.x,
     CDM_KVN.replace("[km]", "[m]", 1), pytest.approx(2570.097065e-3, rel=1e-15)),
    (lambda t: schemas.CDM.from_xml(t).relative_metadata.miss_distance,
     CDM_XML.replace(XML_MISS, '<MISS_DISTANCE units="km">15.0548</MISS_DISTANCE>'), 15.0548),
    (lambda t: schemas.CDM.from_xml(t).relative_metadata.relative_speed,
     CDM_XML.replace('<RELATIVE_SPEED units="m/s">14762</RELATIVE_SPEED>',
                     '<RELATIVE_SPEED units="km/s">1.0244</RELATIVE_SPEED>'), 1.0244),
    (lambda t: schemas.CDM.from_xml(t).relative_metadata.miss_distance,
     CDM_XML.replace(XML_MISS, '<MISS_DISTANCE units="furlong">3.5</MISS_DISTANCE>'),
     'unit mismatch for MISS_DISTANCE: expected "m", found "furlong" on line 16'),
    (lambda t: schemas.OEM.from_xml(t).segments[0].states[0].position.x, oem_xml_with_first_x("m", "2789619.3")[0],
     pytest.approx(2789.6193, rel=1e-15)),
    (lambda t: schemas.OEM.from_xml(t).segments[0].states[0].position.x, oem_xml_with_first_x("furlong", "1")[0],
     f'unit mismatch for X: expected "km", found "furlong" on line {oem_xml_with_first_x("furlong", "1")[1]}'),
], ids=["cdm-kvn-km", "cdm-kvn-M", "cdm-kvn-furlong", "cdm-kvn-state-m", "cdm-xml-km", "cdm-xml-km/s",
        "cdm-xml-furlong", "oem-xml-m", "oem-xml-furlong"])
def test_a_stated_unit_is_converted_or_refused(read, text, expected):
    if isinstance(expected, str):
        with pytest.raises(ValueError, match="^" + re.escape(expected) + "$"):
            read(text)
    else:
        assert read(text) == expected


def tle_lines(path):
    lines = path.read_text().splitlines()
    return [(lines[k][2:].strip(), lines[k + 1], lines[k + 2]) for k in range(0, len(lines) - 2, 3)]


def test_a_catalogue_goes_tle_omm_tle_without_a_changed_field():
    from tarvelo import elements

    catalogue = tle_lines(_fixture_data.DATA / "constellation" / "every_seventh_2021.txt")
    assert any(line1.startswith("1 13455U") and " .24390215 " in line1 for _, line1, _ in catalogue)
    header = fresh_header()
    changed = []
    for name, line1, line2 in catalogue:
        tle = elements.TLE(line1, line2, name=name)
        omm = schemas.OMM.from_tle(tle, header)
        for back in (schemas.OMM.from_kvn(omm.to_kvn()), schemas.OMM.from_xml(omm.to_xml())):
            again = back.to_tle()
            # The lines as the TLE writes them (it pads catalogue numbers with blanks, not zeros).
            if (again.line1, again.line2, again.name) != (tle.line1, tle.line2, name):
                changed.append((tle.line1, again.line1, tle.line2, again.line2))
    assert changed == []


def test_identities_are_filled_from_the_caller_or_refused(tmp_path):
    from ccsds_ndm.ndm_io import NdmIo
    from sgp4 import omm as sgp4_omm
    from sgp4.api import Satrec
    from tarvelo import bodies, elements, estimation

    # A TLE without international designator: OBJECT_ID is its catalogue number, which sgp4's reader takes,
    # and the blank designator comes back.
    line1 = "1 13455U          21144.36896043  .24390215 -12843-5  44631-2 0  9996"
    line2 = "2 13455  82.8155 214.3512 0014830 284.3339  75.6310 16.32073157 48318"
    omm = schemas.OMM.from_tle(elements.TLE(line1, line2), fresh_header())
    assert omm.metadata.object_id == "13455"
    assert omm.to_tle().international_designator == "" and omm.to_tle().line2 == line2
    # A blank name is no name: OBJECT_NAME falls back to the catalogue number.
    assert schemas.OMM.from_tle(elements.TLE(line1, line2, name=" "), fresh_header()).metadata.object_name == "13455"
    (tmp_path / "omm.xml").write_text(omm.to_xml())
    with open(tmp_path / "omm.xml") as file:
        [fields] = sgp4_omm.parse_xml(file)
    satellite = Satrec()
    sgp4_omm.initialize(satellite, fields)
    assert satellite.satnum == 13455
    empty = schemas.OMM.from_kvn(omm.to_kvn().replace("OBJECT_ID = 13455", "OBJECT_ID ="))
    with pytest.raises(ValueError, match='^invalid value "" for OBJECT_ID: a mandatory value must not be empty$'):
        empty.to_kvn()

    # A conjunction's CDM: identities from the two element sets; without them the writers name the keyword.
    tle_a = elements.TLE("1 25544U 98067A   17015.07106325  .00000442  00000-0  16218-4 0  9993",
                         "2 25544  51.6444  77.2731 0003280  43.2730  57.1193 15.48930226285635", name="ISS (ZARYA)")
    tle_b = elements.TLE(line1, line2, name="")
    s1 = bodies.Satellite.from_tle(tle_a).get_state_at_epoch(tle_a.epoch)
    p = s1.position
    s2 = elements.CartesianState(tle_a.epoch, s1.reference_frame, elements.CartesianVector(p.x + 0.3, p.y, p.z),
                                 s1.velocity)
    c = estimation.CovarianceMatrix([0.1, 0.2, 0.3, 1e-4, 2e-4, 3e-4],
                                    enums.CovarianceType.Inertial(enums.ReferenceFrame.TEME))
    header = schemas.CDMHeader("1.0", tle_a.epoch, "ME", "ID")
    bare = schemas.CDM.from_conjunction(header, tle_a.epoch, s1, s2, c, c)
    for write in (bare.to_kvn, bare.to_xml):
        with pytest.raises(ValueError, match='^invalid value "" for OBJECT_DESIGNATOR: .*OBJECT1.*tle1'):
            write()
    # The blank designator of tle2 is filled from its catalogue number, as OMM.from_tle fills OBJECT_ID.
    cdm = schemas.CDM.from_conjunction(header, tle_a.epoch, s1, s2, c, c, tle1=tle_a, tle2=tle_b)
    (tmp_path / "cdm.txt").write_text(cdm.to_kvn())
    peer = NdmIo().from_path(tmp_path / "cdm.txt").body.segment
    assert [(s.metadata.object_designator, s.metadata.object_name, s.metadata.international_designator)
            for s in peer] == [("25544", "ISS (ZARYA)", "1998-067A"), ("13455", "13455", "13455")]


@pytest.mark.parametrize("character", ["\x85", "\x9b", "\u2028", "\u2029"])
def test_line_breaking_characters_are_not_written(character):
    from tarvelo import elements

    header = schemas.NDMHeader("2.0", fresh_header().creation_date, f"TARVELO{character}CREATION_DATE = 2000-01-01")
    tle = elements.TLE("1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927",
                       "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537")
    omm = schemas.OMM.from_tle(tle, header)
    for write in (omm.to_kvn, omm.to_xml):
        with pytest.raises(ValueError, match="^invalid value .* for ORIGINATOR: C1 control characters and the "
                                             "separators U\\+2028 and U\\+2029"):
            write()


def test_misleading_texts_are_refused_or_named(caplog):
    import logging

    with pytest.raises(ValueError, match=r'^invalid value "OBJECT1" for OBJECT: given twice \(lines 7 and 43\)'):
        schemas.CDM.from_kvn(CDM_KVN.replace("= OBJECT2", "= OBJECT1"))
    # Swapped labels would swap the primary object, and the sense of the relative state, unnoticed.
    swapped = CDM_KVN.replace("= OBJECT1", "= SWAPPED").replace("= OBJECT2", "= OBJECT1").replace("= SWAPPED",
                                                                                                   "= OBJECT2")
    with pytest.raises(ValueError, match=r'^invalid value "OBJECT2" for OBJECT: the first object block \(line 7\) '
                                         "carries the other object's label"):
        schemas.CDM.from_kvn(swapped)
    duplicated = CDM_XML.replace(XML_MISS, XML_MISS + "\n" + XML_MISS)
    offset = duplicated.index(XML_MISS, duplicated.index(XML_MISS) + 1)
    with pytest.raises(ValueError, match=f"^XML syntax error at offset {offset}: duplicated element <MISS_DISTANCE> "
                                         r"\(line 17, first given on line 16\)$"):
        schemas.CDM.from_xml(duplicated)
    for markup, found in (("<![CDATA[715]]>", "a CDATA section"), ("<?pi?>", "a processing instruction")):
        text = CDM_XML.replace(">715<", f">{markup}<")
        with pytest.raises(ValueError, match=f"^XML syntax error at offset {text.index(markup)}: found {found}"):
            schemas.CDM.from_xml(text)
    with pytest.raises(ValueError, match="^XML syntax error at offset 0: found a document type declaration"):
        schemas.CDM.from_xml("<!DOCTYPE cdm>" + CDM_XML[CDM_XML.index("<cdm"):])
    text = (DATA / "oem/OEMExample5.txt").read_text()
    stop = next(line for line in text.splitlines() if line.startswith("STOP_TIME"))
    rows = [n for n, line in enumerate(text.splitlines(), 1) if line[:2] == "20" and "T" in line.split()[0]]
    early = text.replace(stop, "STOP_TIME = " + text.splitlines()[rows[-2] - 1].split()[0])
    with caplog.at_level(logging.WARNING, logger="tarvelo.schemas.ccsds"):
        assert len(schemas.OEM.from_kvn(early).segments[0].states) == len(rows)
    [record] = caplog.records
    assert f"state on line {rows[-1]} after STOP_TIME" in record.getMessage()
