"""The Python module against the command-line tool: the same seed gives the same
files, failures arrive as exceptions with the program's messages, and a long
run stops cleanly on Ctrl-C."""

import os
import re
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


def test_a_replicate_range_beyond_nreps_is_an_error(tmp_path, monkeypatch):
    folder = golden_copy(tmp_path / "golden")
    monkeypatch.chdir(folder)
    with pytest.raises(vantor.Error, match=r"Replicates 2-3 were asked for, .* NREPS=2"):
        vantor.run_batch("golden.batch", seed=7, replicates=(2, 3))
    assert not (folder / "out").exists()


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


# vantor.draw runs vantor-cli draw, which only a build with the windows has.
CAN_DRAW = "draw TREEFILE" in subprocess.run([CLI, "help"], capture_output=True, text=True).stdout


def picture_bytes(path):
    """A picture file's bytes, a PDF's creation time (to the second) left out:
    two drawings of one tree differ in it alone when a second passes between them."""
    return re.sub(rb"/CreationDate \(D:[^)]*\)", b"/CreationDate ()", path.read_bytes())


@pytest.mark.skipif(not CAN_DRAW, reason="vantor-cli was built without the windows")
@pytest.mark.parametrize(
    "options, cli_options, ext",
    [
        (dict(ladderize="left", lengths=True), ["--ladderize", "left", "--lengths"], "svg"),
        (dict(width=300, height=200, labels=False, ladderize="right"),
         ["--width", "300", "--height", "200", "--no-labels", "--ladderize", "right"], "svg"),
        (dict(font=("Liberation Sans", 14)), ["--font", "Liberation Sans,14"], "svg"),
        ({}, [], "pdf"),
    ],
    ids=["ladderized-lengths", "size-no-labels", "font", "pdf"],
)
def test_draw_makes_the_picture_of_the_command_line(tmp_path, monkeypatch, options, cli_options, ext):
    tree = GOLDEN / "primates.tre"
    subprocess.run([CLI, "draw", str(tree), str(tmp_path / ("cli." + ext)), *cli_options],
                   check=True, capture_output=True)
    # A relative picture path is the caller's, as on the command line.
    monkeypatch.chdir(tmp_path)
    vantor.draw(tree, "module." + ext.upper(), **options)
    assert picture_bytes(tmp_path / ("module." + ext.upper())) == picture_bytes(tmp_path / ("cli." + ext))
    # A Newick string is the same tree as the file that holds it.
    vantor.draw(tree.read_text(), tmp_path / ("text." + ext), **options)
    assert picture_bytes(tmp_path / ("text." + ext)) == picture_bytes(tmp_path / ("cli." + ext))


@pytest.mark.skipif(not CAN_DRAW, reason="vantor-cli was built without the windows")
def test_draw_finds_the_vantor_cli_beside_the_build_package(tmp_path, monkeypatch):
    if not (Path(vantor.__file__).parent / "vantor-cli").exists():
        pytest.skip("this package has no vantor-cli beside it (only a build with the windows has)")
    monkeypatch.delenv("VANTOR_CLI")
    monkeypatch.setenv("PATH", str(tmp_path))
    vantor.draw("((A:1,B:2):1,C:3);", tmp_path / "tree.svg")
    assert b"<svg" in (tmp_path / "tree.svg").read_bytes()


def fake_program(folder, script):
    program = folder / "vantor-cli"
    program.write_text("#!/bin/sh\n" + script)
    program.chmod(0o755)
    return str(program)


@pytest.mark.parametrize(
    "tree, picture, program, error, words",
    [
        # The tree and the picture's name fail before any program runs.
        ("((A,B)", "t.svg", None, vantor.FormatError, ""),
        ("missing.tre", "t.svg", None, vantor.FileError, "File not found"),
        ("(A,B);", "t.gif", None, vantor.FormatError, "extension"),
        ("(A,B);", "t.svg", None, vantor.Error, "cannot be run"),
        # A vantor-cli without the windows knows no draw command.
        ("(A,B);", "t.svg", "echo \"vantor-cli: unknown command 'draw'\" >&2; exit 2", vantor.Error,
         "VANTOR_BUILD_GUI"),
        ("(A,B);", "t.svg", "echo 'Out of memory.' >&2; exit 1", vantor.Error, "Out of memory."),
        ("(A,B);", "none/t.svg", "echo 'File not found' >&2; exit 1", vantor.FileError, "File not found"),
    ],
    ids=["bad-tree", "no-tree-file", "bad-extension", "no-program", "no-draw-command", "program-fails",
         "no-picture-folder"],
)
def test_draw_failures_say_why(tmp_path, monkeypatch, tree, picture, program, error, words):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("VANTOR_CLI", fake_program(tmp_path, program) if program else str(tmp_path / "none"))
    with pytest.raises(error) as raised:
        vantor.draw(tree, picture)
    assert type(raised.value) is error
    assert words in str(raised.value)
    assert not (tmp_path / picture).exists()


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


# simulate: the replicates of vantor-cli simulate, in memory.

TWO_TREES = "((A:0.1,B:0.2):0.05,(C:0.3,D:0.1):0.1);\n[second]((A:0.2,C:0.1)x:0.3,(B:0.05,D:0.4):0.1);\n"


def read_fasta(path):
    records, name = {}, None
    for line in Path(path).read_text().splitlines():
        if line.startswith(">"):
            name = line[1:].strip()
            records[name] = ""
        elif name is not None:
            records[name] += line.strip()
    return records


def cli_simulate(folder, tree_file, *options):
    folder.mkdir(exist_ok=True)
    subprocess.run([CLI, "simulate", str(tree_file), "-o", str(folder / "sim"), *options], check=True,
                   capture_output=True)
    return folder


@pytest.mark.parametrize(
    "options, cli_options, trees",
    [
        (dict(model="HKY{4}+G4{0.5}", length=300, replicates=3, seed=11, threads=2),
         ["-m", "HKY{4}+G4{0.5}", "-l", "300", "-n", "3", "-s", "11"], 1),
        (dict(model="GTR{1,2,1,1,2,1}+F{0.3,0.2,0.2,0.3}+I{0.2}+G{0.5}", length=200, replicates=2,
              seed=5, scale=2.5),
         ["-m", "GTR{1,2,1,1,2,1}+F{0.3,0.2,0.2,0.3}+I{0.2}+G{0.5}", "-l", "200", "-n", "2", "-s", "5",
          "--scale", "2.5", "--threads", "2"], 2),
        (dict(model="K2P{3}", length=400, replicates=2, seed=9, indel=(0.1, 0.05),
              indel_size=(2, "POW{1.7/50}"), root_freqs=(0.1, 0.4, 0.4, 0.1), ancestral=True),
         ["-m", "K2P{3}", "-l", "400", "-n", "2", "-s", "9", "--indel", "0.1,0.05", "--indel-size",
          "2,POW{1.7/50}", "--root-freqs", "0.1,0.4,0.4,0.1", "--ancestral"], 2),
        (dict(model="WAG+G4{0.5}+I{0.1}", length=300, replicates=2, seed=3, ancestral=True),
         ["-m", "WAG+G4{0.5}+I{0.1}", "-l", "300", "-n", "2", "-s", "3", "--ancestral"], 1),
        (dict(model="MK{6}+ASC", length=100, replicates=2, seed=4, threads=2),
         ["-m", "MK{6}+ASC", "-l", "100", "-n", "2", "-s", "4"], 2),
    ],
    ids=["hky-threads", "two-trees-scaled", "indels-ancestral", "protein", "morph-asc"],
)
def test_simulate_gives_the_sequences_of_the_command_line(tmp_path, options, cli_options, trees):
    tree_file = tmp_path / "trees.tre"
    tree_file.write_text(TWO_TREES if trees == 2 else TWO_TREES.splitlines()[0] + "\n")
    by_cli = cli_simulate(tmp_path / "cli", tree_file, *cli_options)
    # A path and the text itself are the same tree.
    for tree in (tree_file, tree_file.read_text()):
        got = vantor.simulate(tree, **options)
        assert [(a.tree_index, a.replicate) for a in got] == [
            (t, r) for t in range(1, trees + 1) for r in range(1, options["replicates"] + 1)]
        for a in got:
            stem = "sim_%d_%d" % (a.tree_index, a.replicate) if trees > 1 else "sim_%d" % a.replicate
            assert dict(a) == read_fasta(by_cli / (stem + ".fas"))
            assert list(a) == a.names
            assert a.seed == options["seed"]
            out = tmp_path / "module" / (stem + ".fas")
            out.parent.mkdir(exist_ok=True)
            a.write(out)
            assert out.read_bytes() == (by_cli / (stem + ".fas")).read_bytes()
            if options.get("ancestral"):
                every_node = read_fasta(by_cli / (stem + ".anc.fas"))
                assert a.ancestral == {n: s for n, s in every_node.items() if n not in a}
                assert (a.tree + "\n").encode() == (by_cli / (stem + ".anc.tre")).read_bytes()
            else:
                assert a.ancestral is None
    # Indels leave gaps in the alignment and every row of the same length.
    if "indel" in options:
        assert any("-" in row for a in got for row in a.values())


def test_simulate_reads_the_trees_inference_programs_write(tmp_path):
    # A NEXUS bootstrap tree: a translate table, supports that repeat, a branch
    # without a length and a branch with a model of its own.
    tree_file = tmp_path / "boot.nex"
    tree_file.write_text(
        "#NEXUS\nbegin trees;\n translate 1 A, 2 B, 3 C, 4 D;\n tree t = [&U] ((1:0.1,2)95:0.05,"
        "(3:0.3[&model=HKY{2}+F{0.4,0.1,0.1,0.4}],4:0.1)95:0.05);\nend;\n")
    by_cli = cli_simulate(tmp_path / "cli", tree_file, "-l", "100", "-s", "3", "--default-length", "0.2",
                          "--ancestral")
    (a,) = vantor.simulate(tree_file, length=100, seed=3, default_length=0.2, ancestral=True)
    assert dict(a) == read_fasta(by_cli / "sim_1.fas")
    assert sorted(a.ancestral) == ["Node0", "Node1_95", "Node4_95"]
    with pytest.raises(vantor.FormatError, match="the branch above leaf 'B' has no length"):
        vantor.simulate(tree_file, length=100, seed=3)


@pytest.mark.parametrize("fmt, ext, gzip", [
    ("fasta", "fas", True), ("phylip", "phy", False), ("relaxed-phylip", "phy", False),
    ("nexus", "nex", False), ("nexus-classic", "nex", False), ("mega", "meg", False),
    ("mega", "meg", True),
])
def test_write_makes_the_file_of_the_command_line(tmp_path, fmt, ext, gzip):
    tree = GOLDEN / "primates.tre"
    by_cli = cli_simulate(tmp_path / "cli", tree, "-m", "HKY{2}", "-l", "150", "-n", "2", "-s", "3", "-f", fmt,
                          *(["--gzip"] if gzip else []))
    name = "sim_2.%s%s" % (ext, ".gz" if gzip else "")
    second = vantor.simulate(tree, "HKY{2}", length=150, replicates=2, seed=3)[1]
    (tmp_path / "module").mkdir()
    second.write(tmp_path / "module" / name, format=fmt, gzip=gzip)
    assert (tmp_path / "module" / name).read_bytes() == (by_cli / name).read_bytes()


def test_numpy_and_biopython_hold_the_alignment():
    a = vantor.simulate("((A:0.1,B:0.2):0.05,(C:0.3,D:0.1):0.1,E:0.2);", "JC", length=50, seed=2,
                        indel=(0.2, 0.2), indel_size=2)[0]
    matrix = a.to_numpy()
    assert matrix.dtype.name == "uint8" and matrix.shape == (5, a.sites)
    assert a.sites >= 1 and {len(row) for row in a.values()} == {a.sites}
    assert [bytes(row).decode() for row in matrix] == [a[name] for name in a.names]
    matrix[0, 0] = 0  # a copy of its own: the alignment is unchanged
    assert a.to_numpy()[0, 0] != 0
    Bio = pytest.importorskip("Bio.Align")
    alignment = a.to_biopython()
    assert isinstance(alignment, Bio.MultipleSeqAlignment)
    assert [(r.id, str(r.seq)) for r in alignment] == list(a.items())


def test_simulated_sequences_follow_the_model():
    # Two leaves 0.3 apart under JC: the share of differing sites is
    # 3/4 (1 - exp(-4/3 * 0.3)) = 0.2473; +F sets the bases' shares.
    a = vantor.simulate("(A:0.1,B:0.2);", "JC", length=200000, seed=4)[0].to_numpy()
    assert abs((a[0] != a[1]).mean() - 0.75 * (1 - 2.718281828 ** (-0.4))) < 0.005
    b = vantor.simulate("((A:0.5,B:0.5):0.5,C:1);", "HKY{4}+F{0.4,0.1,0.2,0.3}+G{0.5}", length=100000,
                        seed=8, site_rates=True)[0]
    matrix = b.to_numpy()
    shares = [(matrix == ord(base)).mean() for base in "ACGT"]
    assert max(abs(s - f) for s, f in zip(shares, (0.4, 0.1, 0.2, 0.3))) < 0.01
    rates = b.site_rates
    assert len(rates) == b.sites and all(isinstance(r, vantor.SiteRate) for r in rates[:5])
    assert abs(sum(r.rate for r in rates) / len(rates) - 1) < 0.03
    assert vantor.simulate("(A:0.1,B:0.2);", length=10, seed=1)[0].site_rates is None
    # Amino acids: under Poisson the share that differs is 19/20 (1 - exp(-20/19 * 0.3)).
    p = vantor.simulate("(A:0.1,B:0.2);", "Poisson", length=200000, seed=6)[0].to_numpy()
    assert abs((p[0] != p[1]).mean() - 0.95 * (1 - 2.718281828 ** (-0.3 * 20 / 19))) < 0.005


def test_simulate_without_a_seed_records_the_one_it_chose():
    first = vantor.simulate("(A:1,B:1);", length=100)[0]
    assert dict(vantor.simulate("(A:1,B:1);", length=100, seed=first.seed)[0]) == dict(first)


@pytest.mark.parametrize(
    "tree, kwargs, error, cli_options",
    [
        ("(A:1,B:1);", dict(model="HKY{4}+Q"), vantor.FormatError, ["-m", "HKY{4}+Q"]),
        ("(A:1,B:1", {}, vantor.FormatError, []),
        ("missing.tre", {}, vantor.FileError, []),
        ("(A:1,B:1);", dict(indel=(0.1, 0.1), indel_size="POW{x}"), vantor.FormatError,
         ["--indel", "0.1,0.1", "--indel-size", "POW{x}"]),
        ("(A:1,B:1);", dict(indel=(0.1, 0.1)), vantor.FormatError, ["--indel", "0.1,0.1"]),
    ],
    ids=["model", "tree", "no-file", "indel-size", "indel-without-size"],
)
def test_simulate_failures_carry_the_command_lines_message(tmp_path, monkeypatch, tree, kwargs, error,
                                                           cli_options):
    monkeypatch.chdir(tmp_path)
    tree_file = tree
    if "(" in tree:
        tree_file = "t.tre"
        (tmp_path / tree_file).write_text(tree)
        with pytest.raises(error):
            vantor.simulate(tree, seed=1, **kwargs)
    with pytest.raises(error) as raised:
        vantor.simulate(tree_file, seed=1, **kwargs)
    cli = subprocess.run([CLI, "simulate", tree_file, "-s", "1", *cli_options], capture_output=True, text=True)
    assert cli.returncode != 0
    assert str(raised.value) == cli.stderr.strip()
    assert not list(tmp_path.glob("sim_*"))


@pytest.mark.parametrize(
    "kwargs",
    [dict(length=0), dict(replicates=1.5), dict(seed=0), dict(scale=0), dict(root_freqs=(1, 2)),
     dict(indel=(-1, 0)), dict(threads=-1), dict(threads="many"), dict(root_freqs="ACGT"),
     dict(indel_size=(1, 2, 3)), dict(length=2**40)],
)
def test_simulate_refuses_bad_arguments(kwargs):
    with pytest.raises(ValueError):
        vantor.simulate("(A:1,B:1);", **kwargs)
    with pytest.raises(ValueError):
        vantor.simulate("(A:1,B:1);", length=5, seed=1)[0].write("x.fas", format="clustal")


def test_ctrl_c_stops_a_long_simulation(tmp_path):
    script = textwrap.dedent(
        """
        import sys, time, vantor
        print("started", flush=True)
        begun = time.monotonic()
        try:
            vantor.simulate("((A:0.5,B:0.5):0.5,(C:0.5,D:0.5):0.5);", "HKY{2}+GC{0.5}", length=200000,
                            replicates=200, seed=5)
        except KeyboardInterrupt:
            print("interrupted %.1f" % (time.monotonic() - begun), flush=True)
            sys.exit(3)
        print("finished", flush=True)
        """
    )
    env = dict(os.environ, PYTHONPATH=str(Path(vantor.__file__).resolve().parent.parent))
    process = subprocess.Popen([sys.executable, "-c", script], cwd=tmp_path, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert process.stdout.readline().strip() == "started"
    # A few of the 200 replicates in: the run would take about a minute.
    threading.Event().wait(1.0)
    process.send_signal(signal.SIGINT)
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 3, stderr
    assert stdout.startswith("interrupted")
    assert not list(tmp_path.iterdir())


def test_the_python_example_runs(tmp_path):
    example = SOURCE / "examples" / "python-simulate.py"
    env = dict(os.environ, PYTHONPATH=str(Path(vantor.__file__).resolve().parent.parent))
    result = subprocess.run([sys.executable, str(example)], cwd=tmp_path, env=env, capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    assert list(tmp_path.glob("*.fas")) or list(tmp_path.glob("*.phy"))


def test_root_seq_is_the_root_and_site_rates_match_the_command_line(tmp_path):
    root = "ACGTTGCAACGTTGCAGGGCCCAATT"
    (tmp_path / "root.fas").write_text(">r\n%s\n" % root)
    tree = "((A:0.1,B:0.2):0.1,C:0.3);"
    a = vantor.simulate(tree, "JC+G4{0.5}", root_seq=tmp_path / "root.fas", seed=3, ancestral=True,
                        site_rates=True)[0]
    assert a.sites == len(root) and list(a.ancestral.values())[0] == root
    with pytest.raises(vantor.FormatError, match="--length 20 disagrees with the root sequence"):
        vantor.simulate(tree, root_seq=str(tmp_path / "root.fas"), length=20)
    (tmp_path / "t.tre").write_text(tree + "\n")
    subprocess.run([CLI, "simulate", "t.tre", "-m", "JC+G4{0.5}", "--root-seq", "root.fas", "--seed", "3",
                    "--site-rates", "-o", "s"], cwd=tmp_path, check=True)
    rows = (tmp_path / "s_1.rates.tsv").read_text().splitlines()[1:]
    assert [(float(r.split("\t")[2]), int(r.split("\t")[3])) for r in rows] == [
        (round(s.rate, 6), s.category) for s in a.site_rates]


def test_codon_truth_matches_the_command_line(tmp_path):
    # Codons under the vertebrate mitochondrial code: the alignment is
    # nucleotides in whole codons without a stop codon of that code, and
    # site_omegas is the truth file of vantor-cli with the same seed.
    tree = "((A:0.3,B:0.2):0.1,C:0.4);"
    model = "GY{1,2}+M8{0.8,0.5,1.5,4}"
    a = vantor.simulate(tree, model, length=400, genetic_code=2, site_rates=True, seed=5)[0]
    stops = {"TAA", "TAG", "AGA", "AGG"}
    assert a.sites == 1200
    assert all(seq[i:i + 3] not in stops for seq in a.values() for i in range(0, 1200, 3))
    (tmp_path / "t.tre").write_text(tree + "\n")
    subprocess.run([CLI, "simulate", "t.tre", "-m", model, "-l", "400", "--genetic-code", "2",
                    "--seed", "5", "--site-rates", "-o", "c"], cwd=tmp_path, check=True)
    rows = [r.split("\t") for r in (tmp_path / "c_1.omega.tsv").read_text().splitlines()[1:]]
    assert [r[2] for r in rows] == [o.site_class for o in a.site_omegas]
    assert all(abs(float(r[3]) - o.omega) < 1e-6 for r, o in zip(rows, a.site_omegas))
    assert 0.1 < sum(o.omega == 4 for o in a.site_omegas) / 400 < 0.3
    assert vantor.simulate(tree, "HKY{2}", length=10, site_rates=True, seed=1)[0].site_omegas is None


def test_fit_copy_gaps_and_partition_give_the_files_of_the_command_line(tmp_path):
    report = SOURCE / "tests" / "control" / "fixtures" / "iqtree-2.0.7-gtr-i-g4.iqtree"
    shutil.copy(report, tmp_path / "fit.iqtree")
    (tmp_path / "fit.treefile").write_text("(A:0.1,(B:0.2,C:0.05):0.1,D:0.3);\n")
    rows = {name: base * 1998 for name, base in zip("ABCD", "ACGT")}
    rows["B"] = "--" + rows["B"][2:]
    (tmp_path / "real.fas").write_text("".join(">%s\n%s\n" % item for item in rows.items()))
    (tmp_path / "genes.nex").write_text(
        "#nexus\nbegin sets; charset a = 1-1998\\2; charset b = 2-1998\\2;\n"
        "charpartition p = JC:b, HKY{3}+G4{0.5}:a{0.8}; end;\n")
    tree = "(A:0.1,(B:0.2,C:0.05):0.1,D:0.3);"
    for options, cli_options, from_tree in [
        (dict(fit=str(tmp_path / "fit"), copy_gaps=str(tmp_path / "real.fas"), replicates=2),
         ["--fit", str(tmp_path / "fit"), "--copy-gaps", str(tmp_path / "real.fas"), "-n", "2"],
         False),
        (dict(partition=str(tmp_path / "genes.nex"), copy_gaps=str(tmp_path / "real.fas")),
         ["--partition", str(tmp_path / "genes.nex"), "--copy-gaps", str(tmp_path / "real.fas")],
         True),
    ]:
        folder = tmp_path / ("tree" if from_tree else "fit-run")
        folder.mkdir()
        (tmp_path / "t.tre").write_text(tree + "\n")
        subprocess.run([CLI, "simulate", *([str(tmp_path / "t.tre")] if from_tree else []), "-o",
                        str(folder / "sim"), "-s", "4", *cli_options], check=True, capture_output=True)
        got = vantor.simulate(tree if from_tree else None, seed=4, **options)
        for a in got:
            assert dict(a) == read_fasta(folder / ("sim_%d.fas" % a.replicate))
            assert len(a["A"]) == 1998
        # B's gaps: columns 1 and 2 under the fit; under the partition column 2
        # is the first of gene b (simulated first), column 1 the first of a.
        gaps = [i for i, c in enumerate(got[0]["B"]) if c == "-"]
        assert gaps == ([0, 1] if not from_tree else [0, 999])


@pytest.mark.parametrize("kwargs, words", [
    (dict(fit="x", model="HKY{2}"), "fit gives the model"),
    (dict(partition="x", length=10), "partition gives the model"),
])
def test_fit_and_partition_refuse_what_they_give(kwargs, words):
    with pytest.raises(ValueError, match=words):
        vantor.simulate("(A:1,B:1);", **kwargs)
