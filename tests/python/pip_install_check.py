"""pip's package: `pip install` of the source into a fresh virtual environment,
without an index, then `import vantor` from another folder. The installed
module must be the one pip built (not the source's or the build's), give the
sequences of vantor-cli, carry its stubs, and map no Qt library.

Run by CTest as python.pip-install:
    pip_install_check.py SOURCE_DIR VANTOR_CLI CMAKE_BUILD_DIR
CMAKE_BUILD_DIR is kept between runs, so that a second run only rebuilds what
changed. Not a pytest test: it takes minutes (it compiles the library).
"""

import json
import os
import subprocess
import sys
import tempfile
import textwrap
import venv
from pathlib import Path

CHECK = textwrap.dedent(
    """
    import json, os, subprocess, sys, tempfile
    import vantor
    tree = "((A:0.1,B:0.2):0.05,(C:0.3,D:0.1):0.1);"
    got = vantor.simulate(tree, "HKY{4}+G4{0.5}", length=200, replicates=2, seed=11)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "t.tre"), "w") as f:
            f.write(tree + "\\n")
        subprocess.run([sys.argv[1], "simulate", "t.tre", "-m", "HKY{4}+G4{0.5}", "-l", "200", "-n", "2",
                        "-s", "11", "-o", "sim"], cwd=folder, check=True, capture_output=True)
        same = []
        for a in got:
            records = open(os.path.join(folder, "sim_%d.fas" % a.replicate)).read().split(">")[1:]
            rows = {r.split()[0]: "".join(r.split()[1:]) for r in records}
            same.append(rows == dict(a))
    package = os.path.dirname(vantor.__file__)
    print(json.dumps({
        "file": vantor.__file__,
        "version": vantor.__version__,
        "same": same,
        "files": sorted(os.listdir(package)),
        "module": vantor._vantor.__file__,
        "qt": sorted({l.split()[-1] for l in open("/proc/self/maps") if "libQt" in l}),
    }))
    """
)


def main():
    source, cli, build_dir = (Path(a).resolve() for a in sys.argv[1:4])
    failures = []
    with tempfile.TemporaryDirectory(prefix="vantor-pip-") as temporary:
        environment = Path(temporary) / "venv"
        # The environment sees Debian's packages, as the documented install does.
        venv.create(environment, system_site_packages=True, with_pip=True)
        python = str(environment / "bin" / "python")
        env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VANTOR_CLI")}
        install = subprocess.run(
            [python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--disable-pip-version-check",
             "--config-settings", "build-dir=%s" % build_dir, str(source)],
            env=env, capture_output=True, text=True)
        if install.returncode != 0:
            print(install.stdout, install.stderr, sep="\n")
            return "pip install failed"
        elsewhere = Path(temporary) / "elsewhere"
        elsewhere.mkdir()
        run = subprocess.run([python, "-c", CHECK, str(cli)], cwd=elsewhere, env=env, capture_output=True,
                             text=True)
        if run.returncode != 0:
            print(run.stderr)
            return "import vantor failed in the new environment"
        found = json.loads(run.stdout)
        print(json.dumps(found, indent=1))
        if not Path(found["file"]).resolve().is_relative_to(environment.resolve()):
            failures.append("vantor was not imported from the environment: %s" % found["file"])
        if found["same"] != [True, True]:
            failures.append("the installed module's sequences are not vantor-cli's")
        for name in ("__init__.py", "_vantor.pyi", "py.typed"):
            if name not in found["files"]:
                failures.append("the installed package has no %s" % name)
        if found["qt"]:
            failures.append("importing vantor mapped Qt: %s" % found["qt"])
        ldd = subprocess.run(["ldd", found["module"]], capture_output=True, text=True).stdout
        if "libQt" in ldd:
            failures.append("the installed module links Qt:\n" + ldd)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
