"""Finds what the module's tests need when the environment does not say.

CTest gives PYTHONPATH (the build's package), VANTOR_CLI and VANTOR_SOURCE_DIR.
A plain `pytest` from the repository has none of them: the package and
vantor-cli are then taken from the CMake build folder (VANTOR_BUILD_DIR, else
build/), or the package from the interpreter's own (pip's) installation, and
the sources are this checkout. With no package or no vantor-cli every test is
skipped, saying what to build; when CTest names them, a missing one fails.
"""

import importlib.util
import os
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
GIVEN = "VANTOR_CLI" in os.environ


def _build_folder():
    named = os.environ.get("VANTOR_BUILD_DIR")
    return Path(named).resolve() if named else SOURCE / "build"


def _use_build_package(build):
    package = build / "python" / "vantor"
    if not any(package.glob("_vantor*.so")):
        return False
    sys.path.insert(0, str(package.parent))
    # The tests' child interpreters import the same package.
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [str(package.parent), os.environ.get("PYTHONPATH")]))
    return True


os.environ.setdefault("VANTOR_SOURCE_DIR", str(SOURCE))
if not GIVEN:
    build = _build_folder()
    missing = []
    if "PYTHONPATH" not in os.environ or importlib.util.find_spec("vantor") is None:
        if not _use_build_package(build) and importlib.util.find_spec("vantor") is None:
            missing.append("module (%s/python/vantor/_vantor*.so, or pip install .)" % build)
    cli = build / "vantor-cli"
    if cli.is_file() and os.access(cli, os.X_OK):
        os.environ["VANTOR_CLI"] = str(cli)
    else:
        missing.append("vantor-cli (%s)" % cli)
    if missing:
        pytest.skip(
            "nothing to test: no %s; build them with `cmake -S . -B build && cmake --build build "
            "--target _vantor vantor-cli`, or name them in PYTHONPATH and VANTOR_CLI "
            "(VANTOR_BUILD_DIR names another build folder)" % " and no ".join(missing),
            allow_module_level=True,
        )
