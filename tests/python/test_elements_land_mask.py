import math

import numpy as np
import pytest
from global_land_mask import globe

from tarvelo.elements import GeodeticGrid, is_land

DEG = math.pi / 180
NAN = float("nan")


def rows(lats, lons):
    return [(la * DEG, lo * DEG) for la in lats for lo in lons]


MESHES = [
    # (builder, arguments, latitudes, longitudes), degrees
    ("regular", (-10, 10, -10, 10, 5), [-10, -5, 0, 5, 10], [-10, -5, 0, 5, 10]),
    ("regular", (0, 1, 0, 0, 0.4), [0, 0.4, 0.8, 1], [0]),          # 2.5 steps round to 3
    ("regular", (0, 1, 0, 0, 0.6), [0, 0.6, 1], [0]),
    ("regular", (0, 1, 0, 1, 5), [1], [1]),                         # a step past twice the span
    ("regular", (3, 3, -7, -7, 1), [3], [-7]),                      # equal bounds
    ("regular", (NAN, 10, 0, 0, 1), [10], [0]),                     # a NaN bound: the maximum only
    ("regular", (0, 0, 0, NAN, 1), [0], [NAN]),
    ("global_grid", (90,), [-90, 0, 90], [-180, -90, 0, 90]),
    # 180/7 = 25.7 steps round to 26: -90, -83, ..., 85, then 90; 360/7 = 51.4 longitudes to 170.
    ("global_grid", (7,), [-90 + 7 * i for i in range(26)] + [90], [-180 + 7 * j for j in range(51)]),
    ("global_grid", (1000,), [90], [-180]),
]


@pytest.mark.parametrize("builder, arguments, lats, lons", MESHES)
def test_mesh_edge_cases(builder, arguments, lats, lons):
    sites = getattr(GeodeticGrid, builder)(*arguments)
    got = [(s.latitude, s.longitude) for s in sites]
    np.testing.assert_array_equal(np.array(got).reshape(-1, 2), np.array(rows(lats, lons)).reshape(-1, 2))
    assert all(s.altitude == 0 and s.id == "" and s.name is None for s in sites)


def test_mesh_sizes_and_row_major_order():
    grid = GeodeticGrid.global_grid(1)
    assert len(grid) == 181 * 360 == 65160
    assert (grid[0].latitude, grid[0].longitude) == (-90 * DEG, -180 * DEG)
    assert (grid[1].latitude, grid[1].longitude) == (-90 * DEG, -179 * DEG)
    assert (grid[-1].latitude, grid[-1].longitude) == (90 * DEG, 179 * DEG)


@pytest.mark.parametrize("call, text", [
    (lambda: GeodeticGrid.global_grid(0), "step must be finite and positive, got 0"),
    (lambda: GeodeticGrid.global_land(-1), "step must be finite and positive, got -1"),
    (lambda: GeodeticGrid.regular(0, 1, 0, 1, math.inf), "step must be finite and positive, got inf"),
    (lambda: GeodeticGrid.regular_land(0, 1, 0, 1, NAN), "step must be finite and positive, got NaN"),
    (lambda: GeodeticGrid.regular(10, -10, 0, 0, 1), "latitude_max (-10) must be >= latitude_min (10)"),
    (lambda: GeodeticGrid.regular_land(0, 0, 5, 1.5, 1), "longitude_max (1.5) must be >= longitude_min (5)"),
    # A mesh past the site limit is refused before anything is built, land variants included.
    (lambda: GeodeticGrid.global_grid(1e-4), "exceeds the limit"),
    (lambda: GeodeticGrid.global_land(1e-4), "exceeds the limit"),
    (lambda: GeodeticGrid.regular_land(-90, 90, -180, 180, 1e-300), "exceeds the limit"),
])
def test_builder_errors(call, text):
    with pytest.raises(ValueError) as error:
        call()
    assert text in str(error.value)


def test_argument_types_and_no_constructor():
    with pytest.raises(TypeError, match="^argument 'longitude_min'"):
        GeodeticGrid.regular(0, 1, "0", 1, 1)
    with pytest.raises(TypeError, match="^argument 'step'"):
        GeodeticGrid.global_land(None)
    with pytest.raises(TypeError, match="^argument 'latitude'"):
        is_land("0", 0)
    with pytest.raises(TypeError, match="^argument 'longitude'"):
        GeodeticGrid.is_land(0, [0])
    with pytest.raises(TypeError, match=r"^cannot create 'tarvelo.elements.GeodeticGrid' instances$"):
        GeodeticGrid()


@pytest.mark.parametrize("builder, arguments", [
    ("regular", (-60, 60, -30, 60, 2.5)),
    ("global_grid", (5,)),
])
def test_land_variants_are_the_land_sites_in_order(builder, arguments):
    land_builder = {"regular": "regular_land", "global_grid": "global_land"}[builder]
    full = [(s.latitude, s.longitude) for s in getattr(GeodeticGrid, builder)(*arguments)]
    land = [(s.latitude, s.longitude) for s in getattr(GeodeticGrid, land_builder)(*arguments)]
    assert land == [p for p in full if is_land(*p)]
    assert 0 < len(land) < len(full)


# Far from any coast (the cells holding these points, degrees).
FIXED_CELLS = [((45, -100), True), ((0, 20), True), ((-25, 135), True), ((-90, 0), True),
               ((0, -140), False), ((30, -40), False), ((85, 0), False)]


@pytest.mark.parametrize("point, land", FIXED_CELLS)
def test_fixed_cells_through_both_entry_points(point, land):
    lat, lon = point
    assert is_land(lat * DEG, lon * DEG) is land
    assert GeodeticGrid.is_land(lat, lon) is land


def test_clamping_and_wrap_around():
    # Latitudes beyond a pole read the pole's row; the south pole is land, the north pole water.
    assert is_land(math.pi / 2 + 1, 0) is is_land(math.pi / 2, 0) is False
    assert is_land(-math.pi / 2 - 1, 0) is is_land(-math.pi / 2, 0) is True
    # At 16.625 S the first column is sea and the last (Fiji, 179.75-180 E) land: +180 deg and
    # every longitude equal to it modulo 360 read the first column.
    lat = -16.625
    assert GeodeticGrid.is_land(lat, 179.9) is True
    for lon in (180, -180, 540, -540):
        assert GeodeticGrid.is_land(lat, lon) is False, lon
    assert is_land(lat * DEG, math.pi) is False


def test_agrees_with_an_independent_land_mask():
    """On 2,000 random cells that global-land-mask (GLOBE 1-km elevation data) finds wholly land
    or wholly water on a 4 x 4 sub-grid, is_land agrees on at least 98 %; the rest of the gap is
    the difference of sources (Natural Earth polygons against a DEM) and of lake treatment
    (Natural Earth keeps lakes as land)."""
    rng = np.random.default_rng(20261214)
    offsets = (np.arange(4) + 0.5) / 16
    agree = total = 0
    while total < 2000:
        row, column = rng.integers(0, 720), rng.integers(0, 1440)
        lats, lons = np.meshgrid(-90 + row / 4 + offsets, -180 + column / 4 + offsets)
        oracle = globe.is_land(lats.ravel(), lons.ravel())
        if oracle.all() == oracle.any():
            total += 1
            centre = ((-90 + (row + 0.5) / 4) * DEG, (-180 + (column + 0.5) / 4) * DEG)
            agree += is_land(*centre) == bool(oracle[0])
    assert agree / total >= 0.98
