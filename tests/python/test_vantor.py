"""The Python module against the command-line tool: the same seed gives the same
files, failures arrive as exceptions with the program's messages, and a long
run stops cleanly on Ctrl-C."""

import os
import shutil
import signal
import subprocess
import sys
import textwrap
import threading
from pathlib import Path

import pytest

import vantor

CLI = os.environ["VANTOR_CLI"]
SOURCE = Path(os.environ["VANTOR_SOURCE_DIR"])
GOLDEN = SOURCE / "tests" / "golden"


def files_of(folder):
    return {p.relative_to(folder).as_posix(): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


def golden_copy(where):
    where.mkdir()
    for name in ("golden.batch", "primates.tre"):
        shutil.copy(GOLDEN / name, where / name)
    return where


@pytest.mark.parametrize(
    "options, cli_options",
    [
        ({}, []),
        ({"threads": 2}, ["--threads", "2"]),
        ({"replicates": (2, 2)}, ["--replicates", "2"]),
    ],
    ids=["one-stream", "threads", "range"],
)
def test_run_batch_writes_the_files_of_the_command_line(tmp_path, monkeypatch, options, cli_options):
    by_cli = golden_copy(tmp_path / "cli")
    subprocess.run([CLI, "batch", "golden.batch", "--seed", "7", *cli_options], cwd=by_cli, check=True,
                   capture_output=True)
    by_module = golden_copy(tmp_path / "module")
    monkeypatch.chdir(by_module)
    assert vantor.run_batch("golden.batch", seed=7, **options) == 7
    expected = files_of(by_cli / "out")
    assert expected, "the command line wrote no file"
    assert files_of(by_module / "out") == expected


def test_run_batch_without_a_seed_returns_the_one_it_chose(tmp_path, monkeypatch):
    folder = golden_copy(tmp_path / "run")
    monkeypatch.chdir(folder)
    seed = vantor.run_batch("golden.batch")
    first = files_of(folder / "out")
    shutil.rmtree(folder / "out")
    assert vantor.run_batch("golden.batch", seed=seed) == seed
    assert files_of(folder / "out") == first


@pytest.mark.parametrize(
    "batch, error, words",
    [
        (None, vantor.FileError, ""),
        ("TREE missing.tre;\nEXECUTE;\n", vantor.FileError, "missing.tre"),
        ("TREE bad.tre;\nNGENES 1;\nGENE 1 NSITES=5 / 0: MODEL=JC RATE=1;\nEXECUTE;\n", vantor.FormatError, ""),
        ("NGENES 1;\nFROBNICATE;\n", vantor.BatchError, "line 2"),
        ("TREE good.tre;\nNGENES 1;\nGENE 1 NSITES=x;\n", vantor.Error, ""),
    ],
    ids=["no-batch-file", "no-tree-file", "bad-tree", "unknown-command", "bad-number"],
)
def test_failures_arrive_as_vantor_errors(tmp_path, monkeypatch, batch, error, words):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "bad.tre").write_text("((A:1,B:1)\n")
    (tmp_path / "good.tre").write_text("(A:1,B:1);\n")
    if batch is not None:
        (tmp_path / "run.batch").write_text(batch)
    with pytest.raises(error) as raised:
        vantor.run_batch("run.batch", seed=3)
    assert isinstance(raised.value, vantor.Error)
    assert words in str(raised.value)
    assert str(raised.value).strip()


@pytest.mark.parametrize(
    "call",
    [
        lambda: vantor.run_batch("x.batch", seed=0),
        lambda: vantor.run_batch("x.batch", seed=1, threads=-1),
        lambda: vantor.run_batch("x.batch", seed=1, replicates=(3, 2)),
        lambda: vantor.draw("(A,B);", "t.svg", width=0),
        lambda: vantor.draw("(A,B);", "t.svg", ladderize="up"),
    ],
)
def test_bad_arguments_are_value_errors(call):
    with pytest.raises(ValueError):
        call()


def test_branches_are_the_listing_of_the_command_line(tmp_path):
    tree = GOLDEN / "primates.tre"
    listing = tmp_path / "listing.txt"
    subprocess.run([CLI, "branches", str(tree), str(listing)], check=True)
    lines = listing.read_text().splitlines()[1:]
    got = vantor.branches(tree)
    assert [(b.number, b.leaves) for b in got] == [
        (int(line.split(":")[0]), line.split(":", 1)[1].split()) for line in lines
    ]
    assert got[0].length is None and all(b.length is not None for b in got[1:])
    assert vantor.branches(tree.read_text()) == got


def test_branches_of_a_newick_string():
    got = vantor.branches("((A:0.1,B:0.2):0.05,C:0.3);")
    assert got == [
        vantor.Branch(0, None, ["A", "B", "C"]),
        vantor.Branch(1, 0.05, ["A", "B"]),
        vantor.Branch(2, 0.1, ["A"]),
        vantor.Branch(3, 0.2, ["B"]),
        vantor.Branch(4, 0.3, ["C"]),
    ]
    with pytest.raises(vantor.FormatError):
        vantor.branches("((A,B)")


@pytest.mark.skipif(not vantor._vantor.can_draw, reason="built without Qt")
def test_draw_makes_the_picture_of_the_command_line(tmp_path):
    tree = GOLDEN / "primates.tre"
    subprocess.run([CLI, "draw", str(tree), str(tmp_path / "cli.svg"), "--ladderize", "left", "--lengths"],
                   check=True, capture_output=True)
    vantor.draw(tree, tmp_path / "module.svg", ladderize="left", lengths=True)
    assert (tmp_path / "module.svg").read_bytes() == (tmp_path / "cli.svg").read_bytes()
    vantor.draw("((A:1,B:2):1,C:3);", tmp_path / "small.pdf")
    assert (tmp_path / "small.pdf").read_bytes().startswith(b"%PDF")
    with pytest.raises(vantor.FormatError):
        vantor.draw(tree, tmp_path / "picture.gif")


def long_batch(folder, replicates=200, sites=200000):
    (folder / "tree.tre").write_text("((A:0.5,B:0.5):0.5,(C:0.5,D:0.5):0.5);\n")
    (folder / "long.batch").write_text(
        "TREE tree.tre;\nNGENES 1;\nGENE 1 NSITES=%d / 0: MODEL=HKY KAPPA=2 RATE=1 GAMMAALPHA=0.5;\n"
        "OUTPUT NREPS=%d DIR=out PREFIX=rep FORMAT=FAS ANC=NO;\nEXECUTE;\n" % (sites, replicates)
    )


def test_a_long_run_leaves_the_interpreter_free(tmp_path, monkeypatch):
    long_batch(tmp_path, replicates=20)
    monkeypatch.chdir(tmp_path)
    worker = threading.Thread(target=vantor.run_batch, args=("long.batch",), kwargs={"seed": 5})
    ticks = 0
    worker.start()
    while worker.is_alive():
        ticks += 1
        worker.join(0.001)
    # Had the run held the GIL, this thread could not have run during it.
    assert ticks > 20


def test_ctrl_c_stops_a_long_run_cleanly(tmp_path):
    long_batch(tmp_path)
    script = textwrap.dedent(
        """
        import sys, vantor
        try:
            vantor.run_batch("long.batch", seed=5)
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(3)
        print("finished", flush=True)
        """
    )
    env = dict(os.environ, PYTHONPATH=str(Path(vantor.__file__).resolve().parent.parent))
    process = subprocess.Popen([sys.executable, "-c", script], cwd=tmp_path, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    # Interrupt once the run has written its first file.
    out = tmp_path / "out"
    while process.poll() is None and not (out.is_dir() and any(p.suffix == ".fas" for p in out.iterdir())):
        threading.Event().wait(0.02)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 3, stderr
    assert stdout.strip() == "interrupted"
    written = sorted(out.iterdir())
    assert written and len(written) < 200
    # Every file left is a whole alignment: no temporary file, no cut-off file.
    for path in written:
        assert path.suffix == ".fas", path.name
        records = path.read_text().split(">")[1:]
        assert len(records) == 4 and records[-1].endswith("\n")
        assert {len("".join(record.split()[1:])) for record in records} == {200000}
