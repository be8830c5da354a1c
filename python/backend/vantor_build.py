"""The build backend of the Python package vantor (PEP 517, in the source tree).

CMake builds the compiled part, _vantor, for the interpreter that runs the
build, without the windows (VANTOR_BUILD_GUI=OFF: the package loads no Qt),
and the wheel holds it beside the files of python/vantor/. Only the standard
library and CMake with a C++ compiler are needed: pip installs it without an
index, with or without build isolation.

Settings (pip install --config-settings NAME=VALUE):
    build-dir   the CMake build folder, kept for the next build; a temporary
                one otherwise.
    cmake-args  more arguments for CMake's configure step, e.g.
                "-DCMAKE_CXX_COMPILER=clang++".
"""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

SOURCE = Path(__file__).resolve().parents[2]
PACKAGE = "vantor"
# Beside the compiled module; python/CMakeLists.txt copies the same list.
PACKAGE_FILES = ("__init__.py", "_vantor.pyi", "py.typed")
# The CMake configuration of a module without Qt, tests or benchmarks.
CMAKE_OPTIONS = (
    "-DCMAKE_BUILD_TYPE=Release",
    "-DVANTOR_BUILD_GUI=OFF",
    "-DVANTOR_BUILD_TESTS=OFF",
    "-DVANTOR_BUILD_BENCH=OFF",
    "-DVANTOR_BUILD_PYTHON=ON",
    "-DVANTOR_FUZZ=OFF",
    "-DVANTOR_SANITIZE=",
)


def _project() -> dict:
    try:
        import tomllib
    except ImportError:  # before Python 3.11
        import tomli as tomllib  # type: ignore[no-redef]
    with open(SOURCE / "pyproject.toml", "rb") as file:
        return tomllib.load(file)["project"]


def _version() -> str:
    """The version of CMakeLists.txt's project(), the one vantor-cli --version shows."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*Vantor\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


def _metadata() -> str:
    project = _project()
    lines = [
        "Metadata-Version: 2.1",
        "Name: " + project["name"],
        "Version: " + _version(),
        "Summary: " + project["description"],
    ]
    if "requires-python" in project:
        lines.append("Requires-Python: " + project["requires-python"])
    if "license" in project:
        lines.append("License: " + project["license"]["text"])
    for classifier in project.get("classifiers", []):
        lines.append("Classifier: " + classifier)
    for requirement in project.get("dependencies", []):
        lines.append("Requires-Dist: " + requirement)
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append("Provides-Extra: " + extra)
        for requirement in requirements:
            lines.append('Requires-Dist: %s; extra == "%s"' % (requirement, extra))
    readme = project.get("readme")
    body = ""
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        body = "\n" + (SOURCE / readme).read_text(encoding="utf-8")
    return "\n".join(lines) + "\n" + body


def _dist_name() -> str:
    return "%s-%s" % (PACKAGE, _version())


def _tag() -> str:
    """The wheel tag of the running CPython: cp311-cp311-linux_x86_64."""
    version = "cp%d%d" % sys.version_info[:2]
    abi = version + getattr(sys, "abiflags", "")
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return "%s-%s-%s" % (version, abi, platform)


def _wheel_file() -> str:
    return "Wheel-Version: 1.0\nGenerator: vantor_build\nRoot-Is-Purelib: false\nTag: %s\n" % _tag()


def _dist_info_files() -> Dict[str, str]:
    return {"METADATA": _metadata(), "WHEEL": _wheel_file(), "top_level.txt": PACKAGE + "\n"}


def _cmake_build(build_dir: Path, cmake_args: List[str]) -> Path:
    """Builds _vantor in build_dir; returns the module's file."""
    cmake = shutil.which("cmake")
    if cmake is None:
        raise RuntimeError("building vantor needs CMake (Debian: apt-get install cmake)")
    generator = ["-G", "Ninja"] if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists() else []
    configure = [cmake, "-S", str(SOURCE), "-B", str(build_dir), *generator, *CMAKE_OPTIONS,
                 "-DPYTHON_EXECUTABLE=" + sys.executable, *cmake_args]
    for command in (configure, [cmake, "--build", str(build_dir), "--target", "_vantor"]):
        print("vantor_build:", " ".join(shlex.quote(part) for part in command), flush=True)
        subprocess.run(command, check=True)
    built = sorted((build_dir / "python" / PACKAGE).glob("_vantor*" + sysconfig.get_config_var("EXT_SUFFIX")))
    if not built:
        raise RuntimeError("CMake built no _vantor module in %s" % (build_dir / "python" / PACKAGE))
    return built[0]


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (name, digest, len(data))


def _write_wheel(wheel_directory: str, module: Path) -> str:
    name = "%s-%s.whl" % (_dist_name(), _tag())
    dist_info = _dist_name() + ".dist-info"
    contents: List[Tuple[str, bytes]] = []
    for file in PACKAGE_FILES:
        contents.append(("%s/%s" % (PACKAGE, file), (SOURCE / "python" / PACKAGE / file).read_bytes()))
    contents.append(("%s/%s" % (PACKAGE, module.name), module.read_bytes()))
    for file, text in _dist_info_files().items():
        contents.append(("%s/%s" % (dist_info, file), text.encode("utf-8")))
    record = [_record_line(path, data) for path, data in contents] + [dist_info + "/RECORD,,"]
    contents.append((dist_info + "/RECORD", ("\n".join(record) + "\n").encode("utf-8")))
    with zipfile.ZipFile(Path(wheel_directory) / name, "w", zipfile.ZIP_DEFLATED) as wheel:
        for path, data in contents:
            info = zipfile.ZipInfo(path, date_time=(2020, 1, 1, 0, 0, 0))
            # The module executable, every file readable.
            info.external_attr = (0o755 if path.endswith(module.name) else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data)
    return name


# The PEP 517 hooks.


def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: Optional[dict] = None) -> str:
    dist_info = _dist_name() + ".dist-info"
    folder = Path(metadata_directory) / dist_info
    folder.mkdir(parents=True, exist_ok=True)
    for file, text in _dist_info_files().items():
        (folder / file).write_text(text, encoding="utf-8")
    return dist_info


def build_wheel(wheel_directory: str, config_settings: Optional[dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    settings = config_settings or {}
    cmake_args = shlex.split(settings.get("cmake-args", ""))
    if settings.get("build-dir"):
        build_dir = Path(settings["build-dir"]).resolve()
        return _write_wheel(wheel_directory, _cmake_build(build_dir, cmake_args))
    with tempfile.TemporaryDirectory(prefix="vantor-build-") as folder:
        return _write_wheel(wheel_directory, _cmake_build(Path(folder), cmake_args))


def _source_files() -> List[str]:
    """The files git tracks or would (not ignored), or without git every file
    outside build folders."""
    try:
        listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=SOURCE, capture_output=True, check=True)
        return sorted(name for name in listed.stdout.decode().split("\0") if name and (SOURCE / name).is_file())
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for folder, subfolders, names in os.walk(SOURCE):
        relative = Path(folder).relative_to(SOURCE)
        if relative == Path("."):
            subfolders[:] = [s for s in subfolders if not s.startswith(("build", ".git"))]
        subfolders[:] = [s for s in subfolders if s != "__pycache__"]
        files.extend((relative / name).as_posix() for name in names)
    return sorted(files)


def build_sdist(sdist_directory: str, config_settings: Optional[dict] = None) -> str:
    name = _dist_name() + ".tar.gz"
    with tarfile.open(Path(sdist_directory) / name, "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for file in _source_files():
            sdist.add(SOURCE / file, arcname="%s/%s" % (_dist_name(), file), recursive=False)
        metadata = _metadata().encode("utf-8")
        info = tarfile.TarInfo("%s/PKG-INFO" % _dist_name())
        info.size = len(metadata)
        info.mode = 0o644
        sdist.addfile(info, io.BytesIO(metadata))
    return name
