"""The README's install step (scripts/setup.sh) on machines that lack what it installs.

The machines that run this suite already have every package, so a fault in the set-up would otherwise hide: the
system-package step runs against stand-in dpkg-query and apt-get programs, and the Python-package step against a
fresh virtual environment that has none of the packages.
"""
import os
import pathlib
import re
import subprocess
import sys
import venv

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "setup.sh"


def _listed(name):
    text = SCRIPT.read_text()
    body = re.search(name + r"=\(([^)]*)\)", text).group(1)
    return re.sub(r"#[^\n]*", "", body).split()


def _stand_ins(tmp_path, apt_get_body):
    """A PATH whose dpkg-query knows no package and whose apt-get logs its arguments to apt.log."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "apt.log"
    programs = {
        "dpkg-query": "exit 1",
        "apt-get": f'echo "$*" >> "{log}"\n{apt_get_body}',
        "sudo": '"$@"',
    }
    for name, body in programs.items():
        path = bin_dir / name
        path.write_text("#!/bin/sh\n" + body + "\n")
        path.chmod(0o755)
    return f"{bin_dir}:{os.environ['PATH']}", log


def _run_deps(env):
    return subprocess.run(["bash", str(SCRIPT), "--deps"], cwd=ROOT, env=env, capture_output=True, text=True,
                          timeout=900)


def test_missing_system_packages_are_installed(tmp_path):
    path, log = _stand_ins(tmp_path, "exit 0")
    result = _run_deps(dict(os.environ, PATH=path, PYTHON=sys.executable))
    assert result.returncode == 0, result.stderr
    calls = log.read_text().splitlines()
    assert calls[0].endswith("update -qq")
    assert calls[1].split()[-len(_listed("APT_PACKAGES")):] == _listed("APT_PACKAGES")
    assert "installing system packages" in result.stdout


def test_failed_install_names_the_command_and_its_output(tmp_path):
    path, _ = _stand_ins(tmp_path, 'case "$*" in *install*) echo "E: Unable to locate package g++"; exit 100;; esac')
    result = _run_deps(dict(os.environ, PATH=path, PYTHON=sys.executable))
    assert result.returncode == 1
    assert "setup: failed:" in result.stderr and "apt-get install" in result.stderr
    assert "E: Unable to locate package g++" in result.stderr


def test_python_packages_install_into_a_fresh_environment(tmp_path):
    env_dir = tmp_path / "venv"
    venv.create(env_dir, with_pip=True)
    python = env_dir / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    result = _run_deps(dict(env, PYTHON=str(python), PIP_DISABLE_PIP_VERSION_CHECK="1"))
    assert result.returncode == 0, result.stdout + result.stderr
    for package in _listed("PIP_PACKAGES"):
        name, _, version = package.partition("==")
        shown = subprocess.run([str(python), "-m", "pip", "show", name], capture_output=True, text=True)
        assert shown.returncode == 0, f"{name} is not installed in the fresh environment"
        if version:
            assert f"Version: {version}" in shown.stdout
