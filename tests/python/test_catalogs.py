import pytest

from tarvelo import catalogs, elements

L1 = "1 25544U 98067A   08264.51782528 -.00002182  00000-0 -11606-4 0  2927"
L2 = "2 25544  51.6416 247.4627 0006703 130.5360 325.0288 15.72125391563537"


def tle_numbered(n):
    # Alpha-5 numbers are written by the element set itself.
    t = elements.TLE(L1, L2)
    return elements.TLE(L1[:2] + (str(n).rjust(5) if n < 100000 else _alpha5(n)) + L1[7:],
                        L2[:2] + (str(n).rjust(5) if n < 100000 else _alpha5(n)) + L2[7:]) if n < 340000 else t


def _alpha5(n):
    letters = "ABCDEFGHJKLMNPQRSTUVWXYZ"
    return letters[n // 10000 - 10] + f"{n % 10000:04}"


def test_keys_and_mapping_protocol():
    catalog = catalogs.TLECatalog()
    for n, key in [(5, "5"), (25544, "25544"), (99999, "99999"), (100000, "A0000"), (179999, "H9999"),
                   (180000, "J0000"), (229999, "N9999"), (230000, "P0000"), (339999, "Z9999")]:
        assert catalog.add_tle(tle_numbered(n)) == key
    assert catalog.count == len(catalog) == 9
    assert catalog.keys() == sorted(catalog.keys())
    assert "25544" in catalog and "x" not in catalog
    with pytest.raises(TypeError, match="argument 'satellite_id'"):
        1 in catalog
    with pytest.raises(TypeError):
        catalog[1] = tle_numbered(5)
    with pytest.raises(KeyError) as missing:
        catalog["nope"]
    assert missing.value.args == ("nope",)
    got = catalog["25544"]
    got.id = "changed"
    assert catalog["25544"].id != "changed"
    del catalog["25544"]
    assert catalog.get("25544") is None
    catalog.add("custom", tle_numbered(25544))
    assert catalog.get_by_norad_id(25544).satellite_number == 25544
    assert catalog.remove("custom").satellite_number == 25544
    assert catalog.remove("custom") is None
    with pytest.raises(OverflowError):
        catalog.get_by_norad_id(-1)
    catalog.clear()
    assert catalog.count == 0
    catalog.name = "x"
    assert catalog.name == "x"
    with pytest.raises(AttributeError):
        del catalog.name


def test_sorted_keys_are_byte_ordered():
    catalog = catalogs.TLECatalog("demo")
    for key in ["5", "25544", "A0001", "100"]:
        catalog[key] = tle_numbered(5)
    assert catalog.keys() == ["100", "25544", "5", "A0001"]


def test_from_tle_file(tmp_path):
    path = tmp_path / "cat.tle"
    path.write_text(f"0 ISS (ZARYA)\r\n{L1}\r\n{L2}\r\n\r\n{L1}\n{L2}\n")
    catalog = catalogs.TLECatalog.from_tle_file(str(path))
    assert catalog.name == str(path) and catalog.count == 1
    path.write_text(f"{L1}\n{L1}\n")
    with pytest.raises(ValueError, match="^Expected line2 at line 2$"):
        catalogs.TLECatalog.from_tle_file(str(path))
    missing = str(tmp_path / "missing.tle")
    for bad, reason in [(missing, "No such file or directory (os error 2)"),
                        (str(tmp_path), "Is a directory (os error 21)"),
                        ("/dev/zero", "not a regular file"),  # never ends
                        (str(path) + "\0.tle", "the path contains a NUL byte")]:
        with pytest.raises(ValueError) as raised:
            catalogs.TLECatalog.from_tle_file(bad)
        assert str(raised.value) == bad.replace("\0", "\\0") + ": " + reason
