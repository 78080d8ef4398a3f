"""Ephemeris in and out of CCSDS OEM and SP3-c, read back by independent readers."""
import math
import os
import stat
import threading
from pathlib import Path

import pytest

import _fixture_data

_fixture_data.install()

from tarvelo import elements, enums, schemas, time  # noqa: E402

# TEME states one minute apart inside the fixture Earth-orientation tables (2016-12-31).
ROWS = "\n".join(
    f"2016-12-31T00:{m:02d}:00 {7000 * math.cos(m * 0.064):.6f} {7000 * math.sin(m * 0.064):.6f} 10.0 "
    f"{-7.5 * math.sin(m * 0.064):.9f} {7.5 * math.cos(m * 0.064):.9f} 0.01"
    for m in range(5))
KVN = f"""CCSDS_OEM_VERS = 2.0
CREATION_DATE = 2016-12-31T00:00:00
ORIGINATOR = TEST
META_START
OBJECT_NAME = SAT-7
OBJECT_ID = 2016-001A
CENTER_NAME = EARTH
REF_FRAME = TEME
TIME_SYSTEM = UTC
START_TIME = 2016-12-31T00:00:00
STOP_TIME = 2016-12-31T00:04:00
META_STOP
{ROWS}
"""


def ephemeris():
    return elements.Ephemeris.from_oem(schemas.OEM.from_kvn(KVN))[0]


def header():
    return schemas.NDMHeader("2.0", time.ModifiedJulianDate.from_iso("2016-12-31T00:00:00Z"), "TARVELO")


def test_oem_data_lines_out_of_time_order_are_refused():
    rows = ROWS.splitlines()
    rows[1], rows[2] = rows[2], rows[1]
    swapped = KVN.replace(ROWS, "\n".join(rows))
    with pytest.raises(ValueError, match=r"^invalid value \"SAT-7\" for DATA: Ephemeris states must be in strictly "
                                         r"increasing time order: state 2 at 2016-12-31T00:01:00\.000000000Z is not "
                                         r"after state 1 at 2016-12-31T00:02:00\.000000000Z$"):
        elements.Ephemeris.from_oem(schemas.OEM.from_kvn(swapped))


def test_oem_through_the_leap_second_round_trips_and_peers_read_it(tmp_path):
    from astropy.time import Time
    from oem import OrbitEphemerisMessage

    # TAI states every 0.4 s through the leap second that ended 2016 (TAI 00:00:36 to 00:00:37).
    start = time.ModifiedJulianDate.from_iso("2017-01-01T00:00:35.2 TAI")
    span = [start + time.TimeSpan.from_seconds(0.4 * k) for k in range(9)]
    states = [elements.CartesianState(epoch, enums.ReferenceFrame.TEME,
                                      elements.CartesianVector(7000 * math.cos(k * 4e-4), 7000 * math.sin(k * 4e-4), 0),
                                      elements.CartesianVector(-2.9 * math.sin(k * 4e-4), 2.9 * math.cos(k * 4e-4), 0))
              for k, epoch in enumerate(span)]
    eph = elements.Ephemeris.from_teme_states("LEAP", states)
    for fmt, name in ((enums.OEMFormat.KVN, "leap.oem"), (enums.OEMFormat.XML, "leap.xml")):
        path = tmp_path / name
        eph.to_oem_file(path, enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, header(), "2016-001A", fmt)
        # The UTC texts of the instants, second 60 inside the leap second (astropy), strictly increasing.
        expected = [Time(e.to_iso().replace(" TAI", ""), scale="tai").utc.isot for e in span]
        assert [t for t in expected if ":60." in t] == ["2016-12-31T23:59:60.000", "2016-12-31T23:59:60.400",
                                                        "2016-12-31T23:59:60.800"]
        text = path.read_text()
        data = text[text.index("\n", text.index("STOP_TIME")):]  # the lines after the metadata
        positions = [data.index(t) for t in expected]
        assert positions == sorted(positions), text
        back = elements.Ephemeris.from_oem_file(str(path))[0]
        assert [e.to_system(enums.TimeSystem.TAI) for e in back.epochs] == span
        peer = [s.epoch for s in OrbitEphemerisMessage.open(path).states]
        assert len(peer) == len(span)
        assert all(abs((p.tai - Time(e.to_iso().replace(" TAI", ""), scale="tai")).sec) < 1e-6
                   for p, e in zip(peer, span))
    # An epoch at second 60 of a day that ends without a leap second names no instant.
    with pytest.raises(ValueError, match="2016-12-30T23:59:60.400000000 names second 60, but no leap second ends "
                                         "that UTC day"):
        schemas.OEM.from_kvn(KVN.replace("2016-12-31T00:01:00", "2016-12-30T23:59:60.4"))


def test_oem_round_trip_through_files_and_peers(tmp_path):
    from oem import OrbitEphemerisMessage

    eph = ephemeris()
    assert eph.norad_id == 99999 and eph.number_of_states == 5
    for fmt, name in ((enums.OEMFormat.KVN, "a.oem"), ("Xml", "a.xml")):
        path = tmp_path / name
        eph.to_oem_file(path, enums.ReferenceFrame.J2000, enums.TimeSystem.UTC, header(), "2016-001A", fmt)
        peer = list(OrbitEphemerisMessage.open(path).states)
        assert len(peer) == 5
        back = elements.Ephemeris.from_oem_file(str(path))[0]
        assert back.positions[3] == pytest.approx(eph.positions[3], abs=1e-5)
    oem = eph.to_oem(enums.ReferenceFrame.ITRF, enums.TimeSystem.TAI, header(), "2016-001A")
    assert oem.segments[0].metadata.time_system == enums.TimeSystem.TAI
    path = tmp_path / "kept.oem"
    path.write_text("kept")
    with pytest.raises(ValueError, match='^unknown OEM format "json"; expected "kvn" or "xml"$'):
        eph.to_oem_file(path, enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, header(), "x", "JSON")
    with pytest.raises(TypeError, match="OEM format must be an OEMFormat"):
        eph.to_oem_file(path, enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, header(), "x", 1)
    with pytest.raises(ValueError, match='^unsupported reference frame "PEF"$'):
        eph.to_oem_file(path, enums.ReferenceFrame.PEF, enums.TimeSystem.UTC, header(), "x", "kvn")
    assert path.read_text() == "kept"
    with pytest.raises(ValueError, match='^cannot read ".*missing.oem": No such file'):
        elements.Ephemeris.from_oem_file(tmp_path / "missing.oem")
    # A file that cannot be written is named as such, not as a failed frame transform.
    for fmt in ("kvn", "xml"):
        with pytest.raises(ValueError, match='^cannot write ".*no-such-dir/x.oem": .*No such file or directory$'):
            eph.to_oem_file(tmp_path / "no-such-dir" / "x.oem", enums.ReferenceFrame.TEME, enums.TimeSystem.UTC,
                            header(), "x", fmt)


def read_sp3(text):
    """A minimal independent SP3-c reader: epochs and P/V records by their columns."""
    records = []
    for line in text.splitlines():
        if line.startswith("*  "):
            records.append({"epoch": [float(x) for x in line[3:].split()]})
        elif line[:1] in ("P", "V"):
            values = [float(line[4 + 14 * i:18 + 14 * i]) for i in range(3)]
            records[-1][line[0]] = values
            records[-1]["id"] = line[1:4]
    return records


def test_sp3_document_matches_the_states_in_itrf(tmp_path):
    eph = ephemeris()
    text = eph.to_sp3_string("L01")
    assert eph.to_sp3_bytes("L01") == text.encode()
    assert text.endswith("\nEOF\n")
    records = read_sp3(text)
    assert len(records) == 5
    itrf = [s.to_reference_frame(enums.ReferenceFrame.ITRF, enums.PerformancePriority.Speed) for s in eph.get_states()]
    for minute, (record, state) in enumerate(zip(records, itrf)):
        assert record["id"] == "L01"
        assert record["epoch"] == [2016, 12, 31, 0, minute, 17.0]  # GPS is 17 s ahead of UTC here
        assert record["P"] == pytest.approx([state.position.x, state.position.y, state.position.z], abs=1e-6)
        assert record["V"] == pytest.approx([1e4 * state.velocity.x, 1e4 * state.velocity.y, 1e4 * state.velocity.z],
                                            abs=1e-6)
    path = tmp_path / "a.sp3"
    eph.to_sp3_file(path, "L01")
    assert path.read_text() == text
    with pytest.raises(ValueError, match=r'^SP3 satellite id must be exactly 3 characters, got "L1"$'):
        eph.to_sp3_string("L1")
    with pytest.raises(OSError, match="^I/O error while writing SP3 file: "):
        eph.to_sp3_file(tmp_path / "no" / "such" / "dir.sp3", "L01")


def test_writers_follow_links_write_fifos_in_place_and_refuse_directories_and_nul(tmp_path):
    eph = ephemeris()
    sp3 = eph.to_sp3_string("L01")
    kvn = eph.to_oem(enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, header(), "x").to_kvn()
    (tmp_path / "real.sp3").write_text("old")
    (tmp_path / "link.sp3").symlink_to("real.sp3")
    eph.to_sp3_file(tmp_path / "link.sp3", "L01")
    assert (tmp_path / "link.sp3").is_symlink() and (tmp_path / "real.sp3").read_text() == sp3

    # A FIFO stands in for /dev/stdout; the extra write end keeps both opens from blocking.
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    keep = os.open(fifo, os.O_RDWR)
    reader = os.open(fifo, os.O_RDONLY)
    chunks = []
    drain = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(reader, 65536), b"")))
    drain.start()
    try:
        eph.to_oem_file(fifo, enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, header(), "x", "kvn")
    finally:
        os.close(keep)
        drain.join()
        os.close(reader)
    assert b"".join(chunks).decode() == kvn and stat.S_ISFIFO(os.stat(fifo).st_mode)

    (tmp_path / "dir").mkdir()
    with pytest.raises(OSError, match="Is a directory"):
        eph.to_sp3_file(tmp_path / "dir", "L01")
    with pytest.raises(ValueError, match="Is a directory"):
        eph.to_oem_file(tmp_path / "dir", enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, header(), "x", "kvn")
    nul = str(tmp_path / "x") + "\0junk"
    with pytest.raises(OSError, match=r'x\\0junk": the path contains a NUL character$'):
        eph.to_sp3_file(nul, "L01")
    with pytest.raises(ValueError, match="the path contains a NUL character"):
        eph.to_oem_file(nul, enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, header(), "x", "kvn")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["dir", "link.sp3", "pipe", "real.sp3"]

def test_peer_oem_in_propagated_oem_and_cdm_out(tmp_path):
    """Reads an OEM a peer wrote, propagates its last state, and writes an OEM and a CDM the peers accept."""
    from ccsds_ndm.ndm_io import NdmIo
    from oem import OrbitEphemerisMessage

    from tarvelo import propagation

    source = tmp_path / "ours.oem"
    source.write_text(KVN)
    peer_file = tmp_path / "peer.oem"
    OrbitEphemerisMessage.open(source).save_as(peer_file, file_format="kvn")
    arc = elements.Ephemeris.from_oem_file(peer_file)[0]
    last = arc.get_states()[-1]
    states = [propagation.propagate_two_body(last, 60.0 * k, 398600.4418, 50) for k in range(1, 6)]
    ahead = elements.Ephemeris.from_teme_states("SAT-7", states)
    out = tmp_path / "ahead.xml"
    ahead.to_oem_file(out, enums.ReferenceFrame.TEME, enums.TimeSystem.UTC, header(), "2016-001A", "xml")
    assert len(list(OrbitEphemerisMessage.open(out).states)) == 5
    assert type(NdmIo().from_path(out)).__name__ == "Oem"
    cdm = schemas.CDM.from_file(str(Path(__file__).resolve().parents[1] / "data/ccsds/cdm/CDMExample2.txt"))
    target = cdm.object1
    target.object_name = "SAT-7"
    target.international_designator = "2016-001A"
    cdm.object1 = target
    cdm_file = tmp_path / "out.cdm"
    cdm_file.write_text(cdm.to_kvn())
    assert type(NdmIo().from_path(cdm_file)).__name__ == "Cdm"
