"""The data submodule against a loopback data service on 127.0.0.1."""
import fcntl
import inspect
import json
import logging
import os
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

from tarvelo import data
from tarvelo.enums import DataRefreshMode

# The native log bridge caches each logger's level on first use.
logging.getLogger("tarvelo.data").setLevel(logging.DEBUG)

FIXTURES = Path(__file__).resolve().parents[1] / "data" / "data_service"
MANAGED = ["finals.1980", "finals.2000", "tai-utc.dat", "moon.441", "sun.441", "space-weather.csv",
           "SOLFSMY.TXT", "DTCFILE.TXT"]
REQUIRED = MANAGED[:6]
URL_VARIABLES = ["TARVELO_DATA_URL_FINALS_1980", "TARVELO_DATA_URL_FINALS_2000", "TARVELO_DATA_URL_TAI_UTC",
                 "TARVELO_DATA_URL_MOON_441", "TARVELO_DATA_URL_SUN_441", "TARVELO_DATA_URL_SW_ALL",
                 "TARVELO_DATA_URL_SOLFSMY", "TARVELO_DATA_URL_DTC"]
PROXY_VARIABLES = ["http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY"]
LAST_MODIFIED = "Tue, 05 Jul 2011 00:00:00 GMT"


class DataService:
    """Serves resources by path; records each request's path and headers."""

    def __init__(self):
        self.resources = {}
        self.requests = []
        self.lock = threading.Lock()
        service = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with service.lock:
                    service.requests.append((self.path, dict(self.headers)))
                    res = dict(service.resources.get(self.path, {"status": 404, "body": b"not found"}))
                time.sleep(res.get("delay", 0))
                if "gate" in res:  # answer once the test opens the gate
                    res["gate"].wait(30)
                status, body = res.get("status", 200), res.get("body", b"")
                etag, modified = res.get("etag"), res.get("last_modified")
                if status == 200 and ((etag and self.headers.get("If-None-Match") == etag)
                                      or (modified and self.headers.get("If-Modified-Since") == modified)):
                    status, body = 304, b""
                self.send_response(status)
                self.send_header("Content-Type", res.get("content_type", "text/plain"))
                if etag:
                    self.send_header("ETag", etag)
                if modified:
                    self.send_header("Last-Modified", modified)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[: len(body) // 2] if res.get("truncate") else body)

            def do_CONNECT(self):  # as a proxy, refuses every tunnel
                with service.lock:
                    service.requests.append((self.path, dict(self.headers)))
                self.send_response(403)
                self.send_header("Content-Length", "0")
                self.end_headers()

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()

    def url(self, path=""):
        return f"http://127.0.0.1:{self.server.server_address[1]}{path}"

    def serve(self, name, **resource):
        self.resources["/v1/" + name] = resource

    def serve_fixture(self, name):
        self.serve(name, body=(FIXTURES / name).read_bytes(), etag=f'"v1-{name}"', last_modified=LAST_MODIFIED)

    def fetched(self):
        with self.lock:
            return sorted(path[len("/v1/"):] for path, _ in self.requests)

    def clear(self):
        with self.lock:
            self.requests.clear()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def service():
    s = DataService()
    for name in MANAGED:
        s.serve_fixture(name)
    yield s
    s.close()


@pytest.fixture
def data_dir(monkeypatch, tmp_path, service):
    """A fresh data directory and an environment pointed at the loopback service."""
    directory = tmp_path / "data"
    for name in URL_VARIABLES + PROXY_VARIABLES + ["TARVELO_DATA_AUTO_UPDATE", "TARVELO_DATA_DIR", "TARVELO_CONFIGS"]:
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("TARVELO_ASSET_DIRECTORY", str(directory))
    monkeypatch.setenv("TARVELO_DATA_URL_BASE", service.url("/v1"))
    return directory


def make_stale(path, days=2):
    old = time.time() - days * 86400
    os.utime(path, (old, old))


def test_functions_and_signatures():
    assert data.__all__ == ["get_data_dir", "set_data_dir", "load_data_files", "ensure_data_file",
                            "data_refresh_pending", "Finals1980Fields", "Finals1980", "Finals2000Fields",
                            "Finals2000", "SpaceWeatherFields", "SpaceWeather", "TarVeloData"]
    assert str(inspect.signature(data.load_data_files)) == "(force_update=False, refresh_mode=None)"
    assert str(inspect.signature(data.ensure_data_file)) == "(filename, force_update=False, refresh_mode=None)"
    assert str(inspect.signature(data.set_data_dir)) == "(path)"
    assert data.get_data_dir.__module__ == "data"


@pytest.mark.parametrize("env, expected", [
    ({"TARVELO_ASSET_DIRECTORY": "/a", "TARVELO_DATA_DIR": "/b", "XDG_DATA_HOME": "/x"}, "/a"),
    ({"TARVELO_DATA_DIR": "/b", "XDG_DATA_HOME": "/x"}, "/b"),
    ({"TARVELO_ASSET_DIRECTORY": "", "TARVELO_DATA_DIR": "/b"}, ""),
    ({"XDG_DATA_HOME": "/x", "HOME": "/h"}, "/x/tarvelo"),
    ({"HOME": "/h"}, "/h/.local/share/tarvelo"),
    ({"USERPROFILE": "/u"}, "/u/.local/share/tarvelo"),
    ({}, ".tarvelo"),
])
def test_get_data_dir_resolution(monkeypatch, env, expected):
    for name in ["TARVELO_ASSET_DIRECTORY", "TARVELO_DATA_DIR", "XDG_DATA_HOME", "HOME", "USERPROFILE"]:
        monkeypatch.delenv(name, raising=False)
    for name, value in env.items():
        monkeypatch.setenv(name, value)
    assert data.get_data_dir() == expected


def test_set_data_dir_in_a_fresh_process(tmp_path, monkeypatch, run_fresh):
    target = tmp_path / "a" / "b"
    code = f"""
import os, subprocess
from tarvelo import data
data.set_data_dir({str(target)!r})
assert os.path.isdir({str(target)!r})
assert data.get_data_dir() == {str(target)!r}
# Child processes started later see both variables.
out = subprocess.run(["sh", "-c", "echo $TARVELO_ASSET_DIRECTORY:$TARVELO_DATA_DIR"], capture_output=True, text=True)
assert out.stdout.strip() == {str(target) + ":" + str(target)!r}, out.stdout
try:
    data.set_data_dir({str(tmp_path / "file" / "sub")!r})
except ValueError as e:
    assert str(e).startswith("I/O error while managing data files: "), e
else:
    raise AssertionError("no error")
print("ok")
"""
    (tmp_path / "file").write_text("x")
    monkeypatch.setenv("TARVELO_DATA_DIR", "/elsewhere")
    monkeypatch.setenv("XDG_DATA_HOME", "/xdg")
    assert run_fresh(code).strip() == "ok"


def test_ensure_data_file_unmanaged_names(data_dir, service):
    assert not data_dir.exists()
    for name in ["notes.txt", "FINALS.1980", ".hidden"]:
        assert data.ensure_data_file(name) == str(data_dir / name)
        assert not (data_dir / name).exists()
    assert data_dir.is_dir()
    for name in ["../x", "/etc/passwd", "sub/file", "..", ""]:
        with pytest.raises(ValueError, match="must name a file inside the data directory"):
            data.ensure_data_file(name)
    assert service.fetched() == []


def test_argument_types(data_dir):
    with pytest.raises(TypeError, match="argument 'refresh_mode'"):
        data.ensure_data_file("notes.txt", refresh_mode="Blocking")
    with pytest.raises(TypeError, match="argument 'refresh_mode'"):
        data.load_data_files(refresh_mode=1)
    with pytest.raises(TypeError, match="argument 'force_update'"):
        data.load_data_files(force_update=1)
    with pytest.raises(TypeError, match="argument 'filename'"):
        data.ensure_data_file(Path("x"))


def test_missing_file_is_downloaded_once(data_dir, service):
    path = data.ensure_data_file("finals.2000")
    assert path == str(data_dir / "finals.2000")
    assert Path(path).read_bytes() == (FIXTURES / "finals.2000").read_bytes()
    state = json.loads((data_dir / ".finals.2000.http.json").read_text())
    assert state["url"] == service.url("/v1/finals.2000")
    assert state["etag"] == '"v1-finals.2000"'
    assert state["last_modified"] == LAST_MODIFIED
    assert data.ensure_data_file("finals.2000", refresh_mode=DataRefreshMode.Blocking) == path
    assert service.fetched() == ["finals.2000"]


BAD_ANSWERS = [
    pytest.param({"status": 404, "body": b"gone"}, "HTTP status 404", id="404"),
    pytest.param({"status": 500, "body": b"oops"}, "HTTP status 500", id="500"),
    pytest.param({"body": b"<!DOCTYPE html><html><body>Maintenance</body></html>", "content_type": "text/html"},
                 "HTML page", id="html"),
    pytest.param({"body": b""}, "response body is empty", id="empty"),
    pytest.param({"body": b"7" * 4000, "truncate": True}, "transfer closed", id="truncated"),
]


@pytest.mark.parametrize("answer, reason", BAD_ANSWERS)
def test_bad_answer_for_a_missing_file(data_dir, service, answer, reason):
    service.serve("finals.1980", **answer)
    with pytest.raises(ValueError) as error:
        data.ensure_data_file("finals.1980")
    text = str(error.value)
    assert text.startswith(f"Failed to download finals.1980 from {service.url('/v1/finals.1980')}: ")
    assert reason in text
    assert "TARVELO_DATA_URL_FINALS_1980" in text  # the advice names the file's own URL variable
    assert not (data_dir / "finals.1980").exists()
    assert not [p for p in data_dir.iterdir() if ".tmp-" in p.name]


@pytest.mark.parametrize("answer, reason", BAD_ANSWERS)
def test_bad_answer_keeps_the_stale_copy(data_dir, service, caplog, answer, reason):
    path = Path(data.ensure_data_file("finals.1980"))
    make_stale(path)
    service.serve("finals.1980", **answer)
    with caplog.at_level(logging.WARNING, logger="tarvelo.data"):
        assert data.ensure_data_file("finals.1980", refresh_mode=DataRefreshMode.Blocking) == str(path)
    assert path.read_bytes() == (FIXTURES / "finals.1980").read_bytes()
    warnings = [r.getMessage() for r in caplog.records if r.name == "tarvelo.data" and r.levelno == logging.WARNING]
    assert any(w.startswith("blocking refresh of finals.1980 failed; keeping the stale copy: Failed to download "
                            "finals.1980") and reason in w for w in warnings), warnings


def wait_for_claim_release(lock_path):
    """Waits until no one holds the download claim (an flock on the claim file)."""
    with open(lock_path, "rb") as claim:
        deadline = time.monotonic() + 30
        while True:
            try:
                fcntl.flock(claim, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                assert time.monotonic() < deadline, "the refresh thread kept its claim"
                time.sleep(0.01)
                continue
            fcntl.flock(claim, fcntl.LOCK_UN)
            return


def test_stale_file_refresh_modes(data_dir, service):
    path = Path(data.ensure_data_file("space-weather.csv"))
    lines = (FIXTURES / "space-weather.csv").read_bytes().splitlines(keepends=True)
    installed = b"".join(lines[:3])  # a short, still valid table; each refresh reaches one day further
    path.write_bytes(installed)
    new = installed + lines[3]
    gate = threading.Event()  # the service holds its answer until the call has returned
    service.serve("space-weather.csv", body=new, etag='"v2"', gate=gate)

    make_stale(path)
    assert data.ensure_data_file("space-weather.csv") == str(path)  # Background: does not wait for the answer
    assert path.read_bytes() == installed
    gate.set()
    state = data_dir / ".space-weather.csv.http.json"
    deadline = time.monotonic() + 30
    while json.loads(state.read_text())["etag"] != '"v2"' and time.monotonic() < deadline:
        time.sleep(0.02)
    assert path.read_bytes() == new
    wait_for_claim_release(data_dir / ".space-weather.csv.lock")

    service.serve("space-weather.csv", body=new + lines[4], etag='"v3"')
    make_stale(path)
    data.ensure_data_file("space-weather.csv", refresh_mode=DataRefreshMode.Blocking)
    assert path.read_bytes().endswith(lines[4])


def test_an_older_table_never_replaces_a_newer_one(data_dir, service, caplog):
    path = Path(data.ensure_data_file("tai-utc.dat"))
    current = path.read_bytes()
    stale = b"".join(current.splitlines(keepends=True)[:-1])  # a mirror without the last leap second
    service.serve("tai-utc.dat", body=stale, etag='"stale"')
    with caplog.at_level(logging.WARNING, logger="tarvelo.data"):
        data.ensure_data_file("tai-utc.dat", force_update=True)
    assert path.read_bytes() == current
    assert "the new copy ends at MJD 57204, before the installed copy (to MJD 57754)" in caplog.text


def test_auto_update_switch_and_ephemerides(data_dir, service, monkeypatch):
    for name in ["finals.1980", "sun.441"]:
        make_stale(data.ensure_data_file(name), days=400)
    service.clear()
    monkeypatch.setenv("TARVELO_DATA_AUTO_UPDATE", " Off ")
    data.ensure_data_file("finals.1980", refresh_mode=DataRefreshMode.Blocking)
    monkeypatch.delenv("TARVELO_DATA_AUTO_UPDATE")
    data.ensure_data_file("sun.441", refresh_mode=DataRefreshMode.Blocking)  # never refreshed when stale
    assert service.fetched() == []
    data.ensure_data_file("sun.441", force_update=True)  # but revalidated when forced
    assert service.fetched() == ["sun.441"]


# load_data_files also loads the process-wide tables, which stay loaded for the life of
# the process; these tests run it in a fresh interpreter so the other tests keep theirs.
LOAD_HELPER = """
import json, logging, sys
from tarvelo import data
from tarvelo.enums import DataRefreshMode
messages = []
class Keep(logging.Handler):
    def emit(self, record):
        messages.append([record.name, record.levelno, record.getMessage()])
logging.getLogger("tarvelo").addHandler(Keep())
logging.getLogger("tarvelo").setLevel(logging.INFO)
def load(**kwargs):
    del messages[:]
    try:
        data.load_data_files(**kwargs)
        error = None
    except ValueError as e:
        error = str(e)
    print(json.dumps({"error": error, "messages": messages}), flush=True)
"""


def run_loads(run_fresh, calls):
    out = run_fresh(LOAD_HELPER + "\n".join(calls))
    return [json.loads(line) for line in out.splitlines()]


def test_load_data_files(data_dir, service, run_fresh):
    [first, again] = run_loads(run_fresh, ["load()", "load(refresh_mode=None)"])
    assert first["error"] is None
    assert service.fetched() == sorted(REQUIRED)
    messages = [m for name, _, m in first["messages"] if name == "tarvelo.data"]
    assert f"loading data files (force_update=false, refresh_mode=Background, dir={data_dir})" in messages
    assert any(m.startswith("data files ready in ") for m in messages)
    assert again["error"] is None

    service.clear()
    run_loads(run_fresh, ["load(refresh_mode=None)"])  # present and fresh: nothing fetched
    assert service.fetched() == []

    (data_dir / "SOLFSMY.TXT").write_bytes((FIXTURES / "SOLFSMY.TXT").read_bytes())
    make_stale(data_dir / "SOLFSMY.TXT")
    run_loads(run_fresh, ["load(refresh_mode=DataRefreshMode.Blocking)"])
    assert service.fetched() == ["SOLFSMY.TXT"]
    assert not (data_dir / "DTCFILE.TXT").exists()

    service.clear()
    run_loads(run_fresh, ["load(force_update=True)"])
    assert service.fetched() == sorted(MANAGED)


def test_load_data_files_failures(data_dir, service, run_fresh):
    service.serve("DTCFILE.TXT", status=500, body=b"down")
    [forced] = run_loads(run_fresh, ["load(force_update=True)"])
    assert any(level == logging.WARNING and
               m.startswith("optional download failed: DTCFILE.TXT: Failed to download DTCFILE.TXT")
               for _, level, m in forced["messages"])

    for name in ["finals.1980", "space-weather.csv"]:
        (data_dir / name).unlink()
        service.serve(name, status=404)
    [failed] = run_loads(run_fresh, ["load()"])
    assert failed["error"].startswith("Failed to download finals.1980 from ")


def test_default_urls_are_the_public_sources(data_dir, service, monkeypatch):
    # With no URL variable each file is asked of its publisher over HTTPS; a proxy that
    # refuses every tunnel keeps the requests on this machine.
    monkeypatch.delenv("TARVELO_DATA_URL_BASE")
    monkeypatch.setenv("HTTPS_PROXY", service.url())
    horizons = ("https://ssd.jpl.nasa.gov/api/horizons.api?format=text&COMMAND=%27{}%27&OBJ_DATA=%27NO%27"
                "&MAKE_EPHEM=%27YES%27&EPHEM_TYPE=%27VECTORS%27&CENTER=%27500%40399%27&REF_SYSTEM=%27ICRF%27"
                "&REF_PLANE=%27FRAME%27&VEC_TABLE=%272%27&VEC_LABELS=%27NO%27&CSV_FORMAT=%27NO%27"
                "&OUT_UNITS=%27KM-D%27&START_TIME=%272000-01-01%27&STOP_TIME=%272050-01-01%27&STEP_SIZE=%2712%20h%27")
    sources = {
        "finals.1980": "https://datacenter.iers.org/data/latestVersion/finals.all.iau1980.txt",
        "finals.2000": "https://datacenter.iers.org/data/latestVersion/finals.all.iau2000.txt",
        "tai-utc.dat": "https://maia.usno.navy.mil/ser7/tai-utc.dat",
        "moon.441": horizons.format(301),
        "sun.441": horizons.format(10),
        "space-weather.csv": "https://celestrak.org/SpaceData/SW-All.csv",
        "SOLFSMY.TXT": "https://sol.spacenvironment.net/JB2008/indices/SOLFSMY.TXT",
        "DTCFILE.TXT": "https://sol.spacenvironment.net/JB2008/indices/DTCFILE.TXT",
    }
    for name, url in sources.items():
        with pytest.raises(ValueError) as error:
            data.ensure_data_file(name)
        assert str(error.value).startswith(f"Failed to download {name} from {url}: "), str(error.value)
    tunnels = {path for path, _ in service.requests}
    assert tunnels == {"datacenter.iers.org:443", "maia.usno.navy.mil:443", "ssd.jpl.nasa.gov:443",
                       "celestrak.org:443", "sol.spacenvironment.net:443"}


def test_data_refresh_pending_in_a_fresh_process(data_dir, service, run_fresh):
    data.ensure_data_file("finals.2000")
    assert run_fresh("from tarvelo import data; print(data.data_refresh_pending())").strip() == "False"


def test_two_processes_download_a_file_once(data_dir, service):
    service.serve("finals.2000", body=(FIXTURES / "finals.2000").read_bytes(), delay=1.5)
    code = "from tarvelo import data; print(data.ensure_data_file('finals.2000'))"
    processes = [subprocess.Popen([sys.executable, "-c", code], env=dict(os.environ), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True) for _ in range(2)]
    outputs = [p.communicate(timeout=60) for p in processes]
    for process, (out, err) in zip(processes, outputs):
        assert process.returncode == 0, err
        assert out.strip() == str(data_dir / "finals.2000")
    assert service.fetched() == ["finals.2000"]
    assert (data_dir / "finals.2000").read_bytes() == (FIXTURES / "finals.2000").read_bytes()
    assert not [p for p in data_dir.iterdir() if ".tmp-" in p.name]


def test_get_data_dir_replaces_invalid_utf8(monkeypatch):
    monkeypatch.setitem(os.environb, b"TARVELO_ASSET_DIRECTORY", b"/tmp/d\xffir")
    assert data.get_data_dir() == "/tmp/d\ufffdir"


def stage(data_dir, without=()):
    """The data-service copies of the managed files, but those named, in the data directory."""
    data_dir.mkdir(parents=True, exist_ok=True)
    for name in REQUIRED:
        if name not in without:
            (data_dir / name).write_bytes((FIXTURES / name).read_bytes())


PROPAGATE = """
import json
from tarvelo import bodies, elements, propagation
from tarvelo.enums import DragModel, PerformancePriority, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan
T0 = ModifiedJulianDate(55750, 0, TimeSystem.UTC)  # inside the staged tables
def propagate(priority, drag_model):
    settings = propagation.IntegratorSettings(priority)
    force = settings.force_model
    force.gravity_order, force.use_adaptive_gravity = 2, False
    force.use_srp = force.include_tides = False
    force.third_bodies = []
    force.include_drag, force.drag_model = True, drag_model
    settings.force_model = force
    start = elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(6778.0, 0.0, 0.0),
                                    elements.CartesianVector(0.0, 7.6686, 0.0))
    try:
        propagation.Integrator(settings).get_state_at_epoch(T0 + TimeSpan.from_seconds(3600.0), start,
                                                            bodies.Satellite())
        print(json.dumps(None), flush=True)
    except Exception as e:
        print(json.dumps(str(e)), flush=True)
"""


@pytest.mark.parametrize("priority, drag_model, needs_table", [
    ("Speed", "NRLMSISE00", True),
    ("Balanced", "JacchiaRoberts71", True),
    ("Precision", "Ballistic", True),  # the exospheric temperature of the indices
    ("Balanced", "Ballistic", False),
])
def test_missing_space_weather_fails_each_call_after_one_download(data_dir, service, run_fresh, priority, drag_model,
                                                                  needs_table):
    """Without space-weather.csv, a drag model that reads it tries the download once per call and then
    fails naming the file, its path, the failed download and the fix, never propagating on default indices."""
    stage(data_dir, without={"space-weather.csv"})
    service.serve("space-weather.csv", status=404, body=b"not here")
    call = f"propagate(PerformancePriority.{priority}, DragModel.{drag_model})"
    results = [json.loads(line) for line in run_fresh(PROPAGATE + call + "\n" + call).splitlines()]
    requests = service.fetched().count("space-weather.csv")
    if not needs_table:
        assert results == [None, None] and requests == 0
        return
    assert requests == 2, requests
    for error in results:
        assert error is not None
        for part in (f"Data file space-weather.csv is not available at {data_dir / 'space-weather.csv'}: ",
                     f"Failed to download space-weather.csv from {service.url('/v1/space-weather.csv')}: ",
                     "Run tarvelo.data.load_data_files() first"):
            assert part in error, error


FIX_STALE = "Fix: run tarvelo.data.load_data_files(force_update=True) in a new process to download a current copy."
FIX_BAD = "is not a valid copy. Fix: delete it and run tarvelo.data.load_data_files() to download a fresh one."


def garbage(path):
    path.write_text("this is not the file\n")


def truncated(path):
    lines = path.read_text().splitlines(keepends=True)
    soe = next(i for i, line in enumerate(lines) if line.strip() == "$$SOE")
    path.write_text("".join(lines[: soe + 6]))  # two records and line 1 of the third


LOOKUP_1980 = """
from tarvelo import data
from tarvelo.enums import TimeSystem
from tarvelo.time import ModifiedJulianDate
try:
    data.TarVeloData.finals1980.at(ModifiedJulianDate(59363, 43_200_000_000_000, TimeSystem.UTC))
except ValueError as e:
    print(json.dumps({"error": str(e)}))
"""


@pytest.mark.parametrize("name, spoil, call, start, end", [
    ("finals.1980", None, "LOOKUP",
     "Stale or limited finals data cannot support 59363.5. MJD must be between 55660 and 55840. finals.1980 at {path} "
     "covers MJD 55660 to 55840, 2011-04-09 to 2011-10-06. ", FIX_STALE),
    ("sun.441", garbage, "load()",
     "Failed to preload ephemeris data into memory: Ephemeris file missing $$SOE/$$EOE section: sun.441 at {path} ",
     FIX_BAD),
    ("moon.441", truncated, "load()",
     "Failed to preload ephemeris data into memory: Ephemeris record is invalid: moon.441 at {path} ", FIX_BAD),
    ("finals.1980", garbage, "load()",
     "Failed to preload eop data into memory: Unable to parse finals float MJD not the in line 1: "
     "finals.1980 at {path} ", FIX_BAD),
])
def test_bad_or_stale_files_name_themselves(data_dir, service, run_fresh, name, spoil, call, start, end):
    """A file present but unusable, or too old for the date, is named with its path and the one fix."""
    stage(data_dir)
    if spoil:
        spoil(data_dir / name)
    [result] = run_loads(run_fresh, [LOOKUP_1980 if call == "LOOKUP" else call])
    path = str(data_dir / name)
    error = result["error"]
    assert error.startswith(start.format(path=path)), error
    assert error.endswith(end.format(path=path)), error
    assert service.fetched() == []


# Coverage: a table that does not hold the date asked fails the call, naming the file, its span
# and the fix, after at most one download attempt per file; a date it holds is unchanged.
# The fixtures are the staged copies, cut or spoiled here; T0 lies inside all of them.
T0_MJD = 55750.25  # 2011-07-08T06:00Z
# Rows in the layout of the monthly predicted rows of CelesTrak's file (Kp and Ap blank), carrying the
# F10.7 values of that day's observed row.
SW_MONTHLY = "2011-08-01,2428,25,,,,,,,,,,,,,,,,,,,,,107,124.9,128.7,PRM,99.3,94.6,102.0,97.5\n"
SW_MONTHLY_NEXT = "2011-09-01,2430,2,,,,,,,,,,,,,,,,,,,,,131,111.8,113.8,PRM,117.2,97.4,119.0,100.3\n"


def rows_until(last, *, monthly=False):
    """A spoiler keeping the header and the rows up to `last` (an ISO date or a day of year), then the
    monthly predicted row that CelesTrak's file carries after its daily rows when `monthly`."""
    def spoil(path):
        lines = path.read_text().splitlines(keepends=True)
        if path.name == "space-weather.csv":
            kept = [line for line in lines if line.startswith("DATE") or line[:10] <= last]
        elif path.name == "SOLFSMY.TXT":
            kept = [line for line in lines if line.startswith("#") or int(line.split()[1]) <= last]
        else:
            kept = [line for line in lines if int(line.split()[2]) <= last]
        path.write_text("".join(kept) + (SW_MONTHLY if monthly else ""))
    return spoil


def records(count):
    """A spoiler keeping the last `count` records of a Horizons table."""
    def spoil(path):
        lines = path.read_text().splitlines(keepends=True)
        soe = next(i for i, line in enumerate(lines) if line.strip() == "$$SOE")
        eoe = next(i for i, line in enumerate(lines) if line.strip() == "$$EOE")
        path.write_text("".join(lines[: soe + 1] + lines[eoe - 3 * count:]))
    return spoil


COVERAGE = """
import json
from tarvelo import bodies, elements, propagation
from tarvelo.enums import DevicePreference, PerformancePriority, ReferenceFrame, TimeSystem
from tarvelo.time import ModifiedJulianDate, TimeSpan
T0 = ModifiedJulianDate.from_float(%r, TimeSystem.UTC)
END = T0 + TimeSpan.from_seconds(1800.0)
START = elements.CartesianState(T0, ReferenceFrame.TEME, elements.CartesianVector(6778.0, 0.0, 0.0),
                                elements.CartesianVector(0.0, 7.6686, 0.0))
def settings(priority):
    s = propagation.IntegratorSettings(priority)
    force = s.force_model
    force.gravity_order, force.use_adaptive_gravity = 2, False
    force.use_srp = force.include_tides = False
    if priority != PerformancePriority.Precision:
        force.third_bodies = []
    s.force_model = force
    return s
def satellite(priority):
    return bodies.Satellite().with_cartesian_state(START).get_state_at_epoch(END)
def integrator(priority):
    return propagation.Integrator(settings(priority)).get_state_at_epoch(END, START, bodies.Satellite())
def batch(priority):
    b = propagation.BatchIntegrator(priority)
    b.add_satellite(bodies.Satellite().with_id("s").with_cartesian_state(START))
    [(_, ephemeris)] = b.propagate_ephemeris(T0, END, TimeSpan.from_seconds(600.0), ReferenceFrame.TEME,
                                             DevicePreference.CPU)
    return ephemeris.get_state_at_epoch(END)
def sun(priority):
    return bodies.Sun.get_position_at_epoch(T0 + TimeSpan.from_seconds(86400.0 * 2), priority)
def run(path, priority):
    try:
        p = globals()[path](getattr(PerformancePriority, priority))
        print(json.dumps({"error": None, "x": getattr(p, "position", p).x}), flush=True)
    except Exception as e:
        print(json.dumps({"error": str(e)}), flush=True)
"""

SW_SPAN = "space-weather.csv at {path} covers MJD 55562 to 55742, 2011-01-01 to 2011-06-30. " + FIX_STALE
SW_GAP = ("Space weather data has no AP_AVG for 2011-07-08 (MJD 55750): space-weather.csv at {path} gives it from "
          "2011-01-01 to 2011-07-06; its monthly predicted rows after that carry F10.7 only.")
FLUX_SPAN = "SOLFSMY.TXT at {path} covers MJD 55741 to 55746, 2011-06-29 to 2011-07-04. " + FIX_STALE
DTC_SPAN = "DTCFILE.TXT at {path} covers MJD 55741 to 55748, 2011-06-29 to 2011-07-06. " + FIX_STALE
SUN_SPAN = "sun.441 at {path} holds the Sun from 2011-07-0"
MOON_SPAN = "moon.441 at {path} holds the Moon from 2011-07-08T23:58:53.816"


def unavailable(name):
    return f"Data file {name} is not available at {{path}}: Failed to download {name} from {{url}}: "


@pytest.mark.parametrize("name, spoil, paths, priority, text", [
    ("space-weather.csv", rows_until("2011-06-30"), ["satellite", "integrator", "batch"], "Balanced", SW_SPAN),
    ("space-weather.csv", rows_until("2011-07-06", monthly=True), ["satellite", "integrator", "batch"], "Balanced",
     SW_GAP),
    ("SOLFSMY.TXT", "missing", ["integrator", "batch"], "Precision", unavailable("SOLFSMY.TXT")),
    ("SOLFSMY.TXT", rows_until(185), ["integrator", "batch"], "Precision", FLUX_SPAN),
    ("DTCFILE.TXT", "missing", ["integrator", "batch"], "Precision", unavailable("DTCFILE.TXT")),
    ("DTCFILE.TXT", rows_until(187), ["integrator", "batch"], "Precision", DTC_SPAN),
    ("DTCFILE.TXT", garbage, ["integrator", "batch"], "Precision", "DTCFILE.TXT at {path} " + FIX_BAD),
    ("sun.441", None, ["sun"], "Precision", SUN_SPAN),  # the staged table ends a day before
    ("sun.441", records(2), ["integrator", "batch"], "Precision", SUN_SPAN),
    ("moon.441", records(2), ["integrator", "batch"], "Precision", MOON_SPAN),
    ("sun.441", "missing", ["integrator", "batch"], "Precision", unavailable("sun.441")),
])
def test_a_table_not_holding_the_date_fails_the_call(data_dir, service, run_fresh, name, spoil, paths, priority, text):
    stage(data_dir)
    for optional in ("SOLFSMY.TXT", "DTCFILE.TXT"):
        (data_dir / optional).write_bytes((FIXTURES / optional).read_bytes())
    if spoil == "missing":
        (data_dir / name).unlink()
        service.serve(name, status=404, body=b"not here")
    elif spoil:
        spoil(data_dir / name)
    calls = "".join(f"run({path!r}, {priority!r})\n" for path in paths for _ in range(2))
    results = [json.loads(line) for line in run_fresh(COVERAGE % T0_MJD + calls).splitlines()]
    expected = text.format(path=data_dir / name, url=service.url(f"/v1/{name}"))
    # A space-weather table is named as such, not as Earth-orientation data.
    lead = ("Space-weather data is unavailable for propagation: "
            if name in ("space-weather.csv", "SOLFSMY.TXT", "DTCFILE.TXT") else "")
    for result in results:
        assert result["error"] is not None and expected in result["error"], result
        assert lead in result["error"] and "Earth-orientation" not in result["error"], result
    # One download attempt per call that needs the missing file, never one per force evaluation.
    assert service.fetched().count(name) == (len(results) if spoil == "missing" else 0), service.fetched()
    if "Fix: " not in expected:
        assert "Fix: " in results[0]["error"] or "Run tarvelo.data.load_data_files()" in results[0]["error"]


@pytest.mark.parametrize("name, spoil", [
    ("space-weather.csv", rows_until("2011-07-09")),
    ("space-weather.csv", rows_until("2011-07-09", monthly=True)),
    ("SOLFSMY.TXT", rows_until(188)),
])
def test_a_table_cut_after_the_date_changes_nothing(data_dir, service, run_fresh, name, spoil):
    stage(data_dir)
    for optional in ("SOLFSMY.TXT", "DTCFILE.TXT"):
        (data_dir / optional).write_bytes((FIXTURES / optional).read_bytes())
    calls = "".join(f"run({path!r}, {priority!r})\n" for path, priority in
                    [("satellite", "Balanced"), ("integrator", "Balanced"), ("integrator", "Precision")])
    full = [json.loads(line) for line in run_fresh(COVERAGE % T0_MJD + calls).splitlines()]
    spoil(data_dir / name)
    cut = [json.loads(line) for line in run_fresh(COVERAGE % T0_MJD + calls).splitlines()]
    for a, b in zip(full, cut, strict=True):
        assert a["error"] is None and b["error"] is None, (a, b)
        assert abs(a["x"] - b["x"]) < 1e-6, (a, b)  # km


def test_space_weather_reads_the_monthly_rows_after_the_daily_ones(data_dir, run_fresh):
    """Between the last daily row and the first monthly predicted row, and between monthly rows, the
    values are interpolated linearly (numpy.interp as the oracle); the blank Ap stays blank; past the
    last row the date is not covered."""
    stage(data_dir)
    rows_until("2011-07-03", monthly=True)(data_dir / "space-weather.csv")
    with open(data_dir / "space-weather.csv", "a") as f:
        f.write(SW_MONTHLY_NEXT)
    code = """
import json, math
from tarvelo.data import TarVeloData
from tarvelo.enums import TimeSystem
from tarvelo.time import ModifiedJulianDate
for mjd in (55745.0, 55757.0, 55774.0, 55790.5, 55806.0):
    try:
        v = TarVeloData.space_weather.at(ModifiedJulianDate.from_float(mjd, TimeSystem.UTC))
        print(json.dumps([v.f107, v.f107a, None if math.isnan(v.ap_avg) else v.ap_avg]))
    except ValueError as e:
        print(json.dumps(str(e)))
"""
    out = [json.loads(line) for line in run_fresh(code).splitlines()]
    np = pytest.importorskip("numpy")
    days, f107, f107a = [55745, 55774, 55805], [89.2, 128.7, 113.8], [99.6, 102.0, 119.0]
    for mjd, got in zip((55757.0, 55774.0, 55790.5), out[1:4]):
        assert got[0] == pytest.approx(np.interp(mjd, days, f107), abs=1e-9), (mjd, got)
        assert got[1] == pytest.approx(np.interp(mjd, days, f107a), abs=1e-9), (mjd, got)
        assert got[2] is None
    assert out[0] == [89.2, 99.6, 6.0]  # 2011-07-03, a daily row
    assert out[4].startswith("Stale or limited space weather data cannot support 55806. MJD must be between 55562 "
                             "and 55805."), out[4]
