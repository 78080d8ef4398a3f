"""Sizes and values a caller passes are refused with a ValueError naming the argument, before
anything is allocated or run, and a data file that cannot be had says what to do about it."""
import os
import resource
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import _fixture_data
import _filter_scenario as scenario
from tarvelo import bodies
from tarvelo.time import TimeSpan

HERE = Path(__file__).resolve().parent

# Each case runs in a child whose address space is capped: a grid that grows without end, which
# once ended the interpreter with "out of memory" (SIGABRT), must be a refusal instead.
CHILD_SETUP = """
    import math, sys
    sys.path.insert(0, {here!r})
    import _fixture_data
    _fixture_data.install()
    import _filter_scenario as scenario
    from pathlib import Path
    from tarvelo import bodies, catalogs, elements, estimation, events
    from tarvelo.enums import TimeSystem
    from tarvelo.time import ModifiedJulianDate, TimeSpan
    lines = (Path({here!r}).parent / "data" / "constellation" / "screening_subset.txt").read_text().splitlines()
    member = bodies.Satellite.from_tle(elements.TLE(lines[1], lines[2]))
    start = member.tle.epoch
    day = start + TimeSpan.from_seconds(86400.0)
    c = bodies.Constellation()
    c["leo"] = member
    four = bodies.Constellation()
    for k in range(4):
        four[str(k)] = bodies.Satellite.from_tle(elements.TLE(lines[3 * k + 1], lines[3 * k + 2]))
    far = ModifiedJulianDate(10**15, 0, TimeSystem.UTC)
    last = ModifiedJulianDate(106751991167301, 0, TimeSystem.UTC)  # saturates at the last representable epoch
    a, b = scenario.TRUTH_STATE, scenario.state_of((6878.05, 0.0, 0.02), (0.0, -7.0, 1.2), scenario.T0)
    cov = estimation.CovarianceMatrix([0.1] * 3 + [1e-4] * 3, scenario.CovarianceType.Inertial(
        scenario.ReferenceFrame.TEME))
"""

BOUNDS = [
    pytest.param("c.get_plot_data(start, day, TimeSpan(0, 1_000_000))",
                 r"^step 0\.001 s from .* makes more than 4194304 epochs$", id="plot-data-1ms-day"),
    pytest.param("c.get_ephemeris(start, far, TimeSpan(0, 10**15))",
                 r"^step 1000000 s from .* makes more than 4194304 epochs$", id="ephemeris-to-far-epoch"),
    # Grids towards the last representable epoch, whose walk saturates there and never arrives.
    *[pytest.param(f"c.{call}(start, last, TimeSpan({days}, 0))",
                   rf"^step {days * 86400} s from .* to .* makes more than 4194304 epochs$",
                   id=f"{call}-to-last-epoch-{days:.0e}-days")
      for call, days in [("get_ephemeris", 10**9), ("get_plot_data", 10**12), ("cache_ephemeris", 10**15),
                         ("get_plot_data", 10**9)]],
    # Under the epoch bound for each member, but not for the rows of four.
    pytest.param("four.get_plot_data(start, start + TimeSpan.from_seconds(3600.0), TimeSpan(0, 1_000_000))",
                 r"^step 0\.001 s from .* makes 3600001 epochs for each of 4 satellites, about .* GiB, more than the "
                 r".* GiB of memory available; ask for fewer satellites, a shorter window or a longer step$",
                 id="plot-data-4-members-1ms-hour"),
    pytest.param("c.get_ephemeris(start, day, TimeSpan(0, 0))", r"^step must be positive, got 0 s$",
                 id="ephemeris-zero-step"),
    pytest.param("c.cache_ephemeris(day, start, TimeSpan.from_seconds(60.0))", r"^end .* is before start ",
                 id="cache-end-before-start"),
    pytest.param("events.CloseApproachReport.get_monte_carlo_probability_of_collision("
                 "a, b, cov, cov, 10.0, 10.0, events.MonteCarloPcSettings(samples=10**9))",
                 r"^Monte Carlo Pc accepts at most 100000000 samples; got 1000000000$", id="monte-carlo-samples"),
    pytest.param("member.get_close_approach(member, start, start + TimeSpan.from_seconds(76 * 365.25 * 86400.0), 1.0)",
                 r"^end .* is 27759\.0 days after start .*; a close approach between uncached satellites is searched "
                 r"over at most 2912\.7 days \(4194304 samples at 60 s\): search shorter windows$",
                 id="close-approach-76-years"),
    pytest.param("member.get_close_approach(member, start, day, math.nan)",
                 r"^distance_threshold must be a finite number of km, not negative; got NaN$",
                 id="close-approach-nan"),
    pytest.param("estimation.UnscentedKalmanFilter([], scenario.a_priori())"
                 ".inflate_covariance(math.nan)", r"^factor must be a positive finite number; got NaN$",
                 id="ukf-inflate-nan"),
    pytest.param("estimation.UnscentedKalmanFilter([], scenario.a_priori())"
                 ".inflate_covariance(-2.0)", r"^factor must be a positive finite number; got -2$",
                 id="ukf-inflate-negative"),
    pytest.param("estimation.ParticleFilter([], scenario.a_priori())"
                 ".advance_to_epoch(scenario.T0 + TimeSpan.from_seconds(100 * 365.25 * 86400.0))",
                 r"^epoch MJD .* is 36525 days from the filter's epoch MJD .*; the particle filter forecasts at "
                 r"most 31 days at a time: advance in shorter steps$", id="particle-filter-century"),
]


def _cap_address_space(limit):
    """Run in the child before it starts: it takes an argument so that nothing sweeping this module's
    zero-argument helpers caps the sweeping process itself."""
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


@pytest.mark.parametrize("call, message", BOUNDS)
def test_a_caller_sized_request_is_refused_not_run(call, message):
    code = textwrap.dedent(CHILD_SETUP.format(here=str(HERE))) + textwrap.dedent(f"""
        import re
        try:
            {call}
        except ValueError as error:
            assert re.search({message!r}, str(error)), str(error)
            print("refused")
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ),
                            timeout=120, preexec_fn=lambda: _cap_address_space(3 << 30))  # runaways asked tens of GB
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "refused", result.stdout + result.stderr


def test_an_allocation_that_fails_in_the_core_is_a_memory_error_not_an_abort():
    # 48 days at 1 s is within the epoch bound, but not within 64 MB more address space than the
    # warmed-up child maps: the failed allocation once ended the interpreter ("out of memory").
    code = textwrap.dedent(CHILD_SETUP.format(here=str(HERE))) + textwrap.dedent("""
        import os, resource
        member.cache_ephemeris(start, start + TimeSpan.from_seconds(600.0), TimeSpan.from_seconds(60.0))
        mapped = int(Path("/proc/self/statm").read_text().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        resource.setrlimit(resource.RLIMIT_AS, (mapped + (64 << 20),) * 2)
        try:
            member.cache_ephemeris(start, start + TimeSpan.from_seconds(48 * 86400.0), TimeSpan.from_seconds(1.0))
        except MemoryError:
            print("refused")
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=dict(os.environ),
                            timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "refused", result.stdout + result.stderr


def test_a_missing_sun_ephemeris_names_the_file_the_failed_download_and_the_remedy(tmp_path, monkeypatch):
    # Offline: the Earth-orientation tables are present, the Sun and Moon files are not, and
    # downloads go to a closed local port.
    data = tmp_path / "offline"
    data.mkdir()
    for table in _fixture_data.install().iterdir():
        (data / table.name).write_bytes(table.read_bytes())
    monkeypatch.setenv("TARVELO_DATA_DIR", str(data))
    satellite = bodies.Satellite().with_cartesian_state(scenario.TRUTH_STATE)
    with pytest.raises(ValueError) as error:
        satellite.get_state_at_epoch(scenario.T0 + TimeSpan.from_seconds(600.0))
    text = str(error.value)
    assert text.startswith("Ephemeris data is unavailable for Sun: Data file sun.441 is not available at "
                           f"{data / 'sun.441'}: Failed to download sun.441 from http://127.0.0.1:9/sun.441: "), text
    assert "TARVELO_DATA_DIR" in text and text.count("sun.441 from") == 1, text
