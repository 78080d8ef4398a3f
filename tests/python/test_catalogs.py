import pytest

import _fixture_data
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


def test_get_plot_data_takes_the_smallest_key_at_its_epoch():
    from sgp4.api import WGS72, Satrec

    _fixture_data.install()  # the geodetic columns need Earth orientation, which it holds for 2017
    l1 = "1 25544U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991"
    l2 = "2 25544  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052"
    catalog = catalogs.TLECatalog()
    with pytest.raises(ValueError, match="^catalog is empty$"):
        catalog.get_plot_data()
    catalog.add_tle(elements.TLE(l1.replace("25544", "    5"), l2.replace("25544", "    5")))
    catalog.add_tle(elements.TLE(l1, l2))
    plot = catalog.get_plot_data()
    assert plot.satellite_id == "25544"  # byte order: "25544" < "5"
    assert len(plot.epochs) == 1 and plot.epochs[0].endswith("Z")

    # Oracle: the sgp4 package's TEME state at the element set's epoch, vis-viva for a.
    sat = Satrec.twoline2rv(l1, l2, WGS72)
    err, r, v = sat.sgp4(sat.jdsatepoch, sat.jdsatepochF)
    assert err == 0
    mu = 398600.4415
    radius = sum(x * x for x in r) ** 0.5
    a = 1.0 / (2.0 / radius - sum(x * x for x in v) / mu)
    assert plot.radii[0] == pytest.approx(radius, abs=1e-6)
    assert plot.semi_major_axes[0] == pytest.approx(a, abs=1e-5)
    e = plot.eccentricities[0]
    assert plot.apogee_radii[0] == pytest.approx(a * (1 + e), abs=1e-5)
    assert plot.perigee_radii[0] <= radius <= plot.apogee_radii[0]
    assert len(catalog) == 2  # left unchanged
