"""A constellation of integrated satellites whose drag reads a space-weather table that is missing (its
mirror answers 404) or does not reach the window: caching and screening raise the table's error after one
download attempt per call, never a report of no approaches; with the table they find every approach."""
import json

import pytest

from test_data_files import FIXTURES, data_dir, rows_until, service, stage  # noqa: F401 (fixtures)

SCREEN = """
import json, math
from tarvelo import bodies, elements
from tarvelo.enums import DevicePreference, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan
T0 = ModifiedJulianDate(55750, 0, TimeSystem.UTC)  # inside the staged tables
END = T0 + TimeSpan.from_seconds(3600.0)
c = bodies.Constellation()
# Eight circular orbits of 400 km that differ only in inclination, 10 degrees before their common node:
# every pair meets there some 4.6 minutes later.
r, v, u = 6778.0, math.sqrt(398600.4418 / 6778.0), math.radians(-10.0)
for k in range(8):
    i = math.radians(51.6 + 0.05 * k)
    position = elements.CartesianVector(r * math.cos(u), r * math.sin(u) * math.cos(i), r * math.sin(u) * math.sin(i))
    velocity = elements.CartesianVector(-v * math.sin(u), v * math.cos(u) * math.cos(i), v * math.cos(u) * math.sin(i))
    state = elements.CartesianState(T0, ReferenceFrame.TEME, position, velocity)
    c[f"s{k}"] = bodies.Satellite().with_cartesian_state(state)
def run(call):
    try:
        value = call()
        print(json.dumps({"error": None, "value": value}), flush=True)
    except Exception as e:
        print(json.dumps({"error": str(e)}), flush=True)
run(lambda: [c.cache_ephemeris(T0, END, TimeSpan.from_seconds(60.0), device=DevicePreference.CPU), len(c)][1])
run(lambda: len(c.get_ca_report_vs_many(T0, END, 50.0, device=DevicePreference.CPU).close_approaches))
"""

SW_SPAN = ("space-weather.csv at {path} covers MJD 55562 to 55742, 2011-01-01 to 2011-06-30. Fix: run "
           "tarvelo.data.load_data_files(force_update=True) in a new process to download a current copy.")


@pytest.mark.parametrize("table, requests", [("missing", 1), ("short", 0), ("full", 0)])
def test_integrated_members_without_their_table(data_dir, service, run_fresh, table, requests):  # noqa: F811
    stage(data_dir)
    path = data_dir / "space-weather.csv"
    if table == "missing":
        path.unlink()
        service.serve("space-weather.csv", status=404, body=b"not here")
    elif table == "short":
        rows_until("2011-06-30")(path)
    cached, screened = [json.loads(line) for line in run_fresh(SCREEN).splitlines()]
    if table == "full":
        # All 28 pairs meet at the node; the drag of the table cannot part them by 50 km in an hour.
        assert cached == {"error": None, "value": 8} and screened == {"error": None, "value": 28}
        return
    expected = (f"Data file space-weather.csv is not available at {path}: Failed to download space-weather.csv "
                f"from {service.url('/v1/space-weather.csv')}: " if table == "missing"
                else SW_SPAN.format(path=path))
    for result in (cached, screened):
        assert result["error"] is not None and expected in result["error"], result
    # One download attempt per call, not one per member.
    assert service.fetched().count("space-weather.csv") == 2 * requests, service.fetched()
