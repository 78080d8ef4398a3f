"""The module frame: start-up, roster order, log forwarding settings and the worker pool."""
import inspect
import os
import subprocess
import sys
import textwrap

import pytest

import _tarvelo
import tarvelo

SUBMODULES = [
    "constants", "data", "bodies", "catalogs", "enums", "estimation", "events",
    "time", "elements", "frames", "math", "propagation", "schemas", "signatures",
]


def test_all_lists_submodules_then_functions():
    assert _tarvelo.__all__ == SUBMODULES + [
        "set_thread_count", "get_thread_count", "set_native_log_level", "get_native_log_level",
    ]
    assert not hasattr(_tarvelo, "mark_interpreter_finalizing")


def test_submodules_have_bare_names_and_package_aliases():
    for name in SUBMODULES:
        sub = getattr(_tarvelo, name)
        assert sub.__name__ == name
        assert getattr(tarvelo, name) is sub
        assert sys.modules[f"tarvelo.{name}"] is sub


def test_import_starts_no_thread_and_reads_nothing(run_fresh):
    out = run_fresh("""
        import os
        before = len(os.listdir('/proc/self/task'))
        os.environ['TARVELO_CONFIGS'] = '/nonexistent/should-not-be-read.toml'
        import tarvelo
        after = len(os.listdir('/proc/self/task'))
        print(before, after)
    """)
    before, after = out.split()
    assert before == after


def test_reimport_returns_same_module_and_keeps_log_level(run_fresh):
    out = run_fresh("""
        import sys, _tarvelo
        first = _tarvelo
        _tarvelo.set_native_log_level("debug")
        del sys.modules["_tarvelo"]
        import _tarvelo
        print(_tarvelo is first, _tarvelo.get_native_log_level())
    """)
    assert out.split() == ["True", "debug"]


def test_function_signatures_and_modules():
    assert str(inspect.signature(tarvelo.set_thread_count)) == "(count)"
    assert str(inspect.signature(tarvelo.set_native_log_level)) == "(level)"
    assert str(inspect.signature(tarvelo.get_thread_count)) == "()"
    assert tarvelo.set_thread_count.__module__ == "_tarvelo"


@pytest.mark.parametrize("call, error, text", [
    (lambda: tarvelo.set_thread_count(), TypeError,
     "set_thread_count() missing 1 required positional argument: 'count'"),
    (lambda: tarvelo.set_thread_count(1, 2), TypeError,
     "set_thread_count() takes 1 positional argument but 2 were given"),
    (lambda: tarvelo.set_thread_count(1, count=2), TypeError,
     "set_thread_count() got multiple values for argument 'count'"),
    (lambda: tarvelo.set_thread_count(n=2), TypeError,
     "set_thread_count() got an unexpected keyword argument 'n'"),
    (lambda: tarvelo.set_thread_count(2.0), TypeError,
     "argument 'count': 'float' object cannot be interpreted as an integer"),
    (lambda: tarvelo.set_thread_count(-1), OverflowError, None),
    (lambda: tarvelo.set_native_log_level(3), TypeError, None),
    (lambda: tarvelo.get_thread_count(1), TypeError,
     "get_thread_count() takes 0 positional arguments but 1 was given"),
])
def test_argument_errors_use_the_interpreters_wording(call, error, text):
    with pytest.raises(error) as info:
        call()
    if text is not None:
        assert str(info.value) == text
    if error is TypeError and text is None:
        assert "argument 'level'" in str(info.value)


def test_log_level_round_trip_and_errors(run_fresh):
    out = run_fresh("""
        import tarvelo
        print(tarvelo.get_native_log_level())
        tarvelo.set_native_log_level("WARN")
        print(tarvelo.get_native_log_level())
        for bad in ["warning", "Verbose", " info"]:
            try:
                tarvelo.set_native_log_level(bad)
            except ValueError as e:
                print(e)
        print(tarvelo.get_native_log_level())
    """)
    assert out.splitlines() == [
        "info",
        "warn",
        "unknown log level 'warning'; expected one of off/error/warn/info/debug/trace",
        "unknown log level 'verbose'; expected one of off/error/warn/info/debug/trace",
        "unknown log level ' info'; expected one of off/error/warn/info/debug/trace",
        "warn",
    ]


def test_thread_count_is_fixed_once_set(run_fresh):
    out = run_fresh("""
        import tarvelo
        for bad in (-1, 2.0):
            try:
                tarvelo.set_thread_count(bad)
            except (OverflowError, TypeError) as e:
                print(type(e).__name__)
        print(tarvelo.set_thread_count(4), tarvelo.get_thread_count())
        try:
            tarvelo.set_thread_count(4)
        except RuntimeError as e:
            print(e)
    """)
    assert out.splitlines() == [
        "OverflowError", "TypeError", "None 4", "The global thread pool has already been initialized.",
    ]


def test_get_thread_count_creates_the_default_pool(run_fresh):
    out = run_fresh("""
        import os, tarvelo
        print(tarvelo.get_thread_count() == os.cpu_count())
        try:
            tarvelo.set_thread_count(2)
        except RuntimeError as e:
            print(e)
    """)
    assert out.splitlines() == ["True", "The global thread pool has already been initialized."]


def test_native_records_reach_python_logging(run_fresh):
    out = run_fresh("""
        import logging, tarvelo
        records = []
        class Keep(logging.Handler):
            def emit(self, record):
                records.append((record.name, record.levelno, record.getMessage()))
        logging.getLogger().addHandler(Keep())
        logging.getLogger().setLevel(logging.DEBUG)
        tarvelo.set_thread_count(2)
        print(records)
    """)
    assert out.strip() == "[('tarvelo.parallel', 20, 'worker pool started with 2 workers')]"


def test_records_above_the_maximum_level_are_not_forwarded(run_fresh):
    out = run_fresh("""
        import logging, tarvelo
        records = []
        class Keep(logging.Handler):
            def emit(self, record):
                records.append(record.getMessage())
        logging.getLogger().addHandler(Keep())
        logging.getLogger().setLevel(logging.DEBUG)
        tarvelo.set_native_log_level("warn")
        tarvelo.get_thread_count()
        print(len(records))
    """)
    assert out.strip() == "0"


def test_no_record_reaches_python_after_exit_hook(run_fresh):
    # atexit runs hooks last-in first-out: this one runs after tarvelo's own hook.
    out = run_fresh("""
        import atexit, logging, sys
        class Echo(logging.Handler):
            def emit(self, record):
                sys.stdout.write("forwarded: " + record.getMessage() + "\\n")
        logging.getLogger().addHandler(Echo())
        logging.getLogger().setLevel(logging.DEBUG)
        def late():
            import tarvelo
            tarvelo.get_thread_count()   # starts the pool, which logs
            sys.stdout.write("late hook ran\\n")
        atexit.register(late)
        import tarvelo
    """)
    assert out.splitlines() == ["late hook ran"]


def test_an_unreadable_main_thread_ident_fails_the_import_with_its_error(run_fresh):
    out = run_fresh("""
        import threading
        class Main:
            ident = "not a number"
        threading.main_thread = lambda: Main()
        try:
            import _tarvelo
        except TypeError as error:
            print("TypeError")
    """)
    assert out.split() == ["TypeError"]


def test_cpu_work_prints_nothing_from_the_gpu_layer(tmp_path):
    """Without a runtime directory and with worker threads running, the GPU layer's start-up (here
    reached by the automatic device choice of a bulk ephemeris, from its first work item on) still
    leaves standard error alone; import and CPU caching never reach it."""
    configs = tmp_path / "configs.toml"
    configs.write_text("[gpu]\nsgp4_work_items = 1\n")
    code = textwrap.dedent("""
        import logging
        import threading
        import tarvelo
        from tarvelo import bodies, elements
        from tarvelo.time import TimeSpan
        members = bodies.Constellation()
        for k, line2 in enumerate(["2 25544  51.6430 160.4574 0007417  84.8614  51.9837 15.54147489 39052",
                                   "2 25544  51.6430 100.4574 0007417  84.8614  51.9837 15.54147489 39052"]):
            members[f"m{k}"] = bodies.Satellite.from_tle(elements.TLE(
                "1 25544U 98067A   17015.00000000  .00002182  00000-0  40768-4 0  9991", line2))
        epoch = members["m0"].tle.epoch
        members.cache_ephemeris(epoch, epoch + TimeSpan.from_seconds(600.0), TimeSpan.from_seconds(60.0))
        records = []
        gpu_log = logging.getLogger("tarvelo.gpu")
        gpu_log.addHandler(logging.Handler())
        gpu_log.handlers[0].emit = records.append
        gpu_log.propagate = False
        gpu_log.setLevel(logging.INFO)
        threading.Thread(target=threading.Event().wait, daemon=True).start()
        later = epoch + TimeSpan.from_seconds(3600.0)  # beyond the caches: propagated in bulk
        arcs = members.get_ephemeris(later, later + TimeSpan.from_seconds(600.0), TimeSpan.from_seconds(60.0))
        print(len(arcs), len(records) > 0)
    """)
    env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
    env["TARVELO_CONFIGS"] = str(configs)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["2", "True"]  # the GPU layer was started
    assert "XDG_RUNTIME_DIR" not in result.stderr and "error" not in result.stderr.lower(), result.stderr
