"""Vantor from Python: DNA sequences evolved down a phylogenetic tree.

The same library as ``vantor-cli``, without files in between where none are
needed::

    import vantor
    alignments = vantor.simulate("((A:0.1,B:0.2):0.05,C:0.3);", model="HKY{4}+G4{0.5}",
                                 length=500, replicates=2, seed=7)
    counts = alignments[0].to_numpy()      # (taxa, sites) ASCII codes
    alignments[0].write("rep1.phy", format="phylip")
    seed = vantor.run_batch("examples/two-genes.batch", seed=42)
    for branch in vantor.branches("((A:0.1,B:0.2):0.05,C:0.3);"):
        print(branch.number, branch.length, branch.leaves)
    vantor.draw("((A:0.1,B:0.2):0.05,C:0.3);", "tree.svg", ladderize="left")

Long calls release the GIL and stop cleanly on Ctrl-C (files already written
stay complete). Failures raise :class:`vantor.Error` or one of its subclasses,
with the program's own messages.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import tempfile
from collections.abc import Mapping
from typing import TYPE_CHECKING, Any, Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

if TYPE_CHECKING:
    import numpy
    from Bio.Align import MultipleSeqAlignment

__all__ = [
    "Alignment",
    "Branch",
    "BatchError",
    "CalculationError",
    "ConversionError",
    "Error",
    "FileError",
    "FormatError",
    "OutOfMemoryError",
    "SiteOmega",
    "SiteRate",
    "branches",
    "draw",
    "run_batch",
    "simulate",
]


class Error(Exception):
    """Every failure Vantor reports; the message is the program's own."""


class FileError(Error, OSError):
    """A file that cannot be opened, read, created or written."""


class FormatError(Error, ValueError):
    """Input whose structure is wrong: a tree without ';', a bad option value."""


class ConversionError(Error, ValueError):
    """Text that does not convert to a number."""


class CalculationError(Error, ArithmeticError):
    """A simulation whose numbers cannot be computed (a rate of 0, say)."""


class OutOfMemoryError(Error, MemoryError):
    """More sites than memory holds."""


class BatchError(Error):
    """A batch file command failed; the message says which line and why."""


# The compiled part raises the classes above, which must exist before it loads.
from . import _vantor  # noqa: E402

__version__: str = _vantor.version

TreeLike = Union[str, "os.PathLike[str]"]
"""A Newick string (it holds '(' or ';') or the path of a tree file."""


def _tree_argument(tree: TreeLike) -> Tuple[str, bool]:
    """The tree as (text or path, whether it is a path)."""
    if isinstance(tree, os.PathLike):
        return os.fspath(tree), True
    if not isinstance(tree, str):
        raise TypeError("tree must be a Newick string or a path, not %s" % type(tree).__name__)
    if "(" in tree or ";" in tree:
        return tree, False
    return tree, True


def _thread_count(threads: Union[int, str, None]) -> Optional[int]:
    if threads is None:
        return None
    if threads == "auto" or threads == 0:
        return len(os.sched_getaffinity(0))
    if isinstance(threads, bool) or not isinstance(threads, int) or threads < 0:
        raise ValueError("threads must be a whole number of 0 or more, or 'auto'")
    return threads


def _replicate_range(replicates: Union[int, Tuple[int, int], None]) -> Optional[Tuple[int, int]]:
    if replicates is None:
        return None
    if isinstance(replicates, int) and not isinstance(replicates, bool):
        first, last = replicates, replicates
    else:
        try:
            first, last = replicates  # type: ignore[misc]
        except (TypeError, ValueError):
            raise ValueError("replicates must be a replicate number or a (first, last) pair") from None
    if not (isinstance(first, int) and isinstance(last, int)) or first < 1 or last < first:
        raise ValueError("replicates must satisfy 1 <= first <= last")
    return first, last


def _seed(seed: Optional[int]) -> int:
    if seed is None:
        # The library's draw, as vantor-cli and the window choose one.
        return _vantor.draw_start_seed()
    if isinstance(seed, bool) or not isinstance(seed, int) or not 1 <= seed <= 2147483647:
        raise ValueError("seed must be a whole number from 1 to 2147483647")
    return seed


def run_batch(
    path: Union[str, "os.PathLike[str]"],
    seed: Optional[int] = None,
    *,
    threads: Union[int, str, None] = None,
    replicates: Union[int, Tuple[int, int], None] = None,
) -> int:
    """Run a batch file, as ``vantor-cli batch PATH --seed SEED`` does.

    Relative paths inside the batch file resolve against the current
    directory, as on the command line.

    Args:
        path: the batch file.
        seed: start the random stream from this seed (1 to 2147483647); the
            same seed gives the same files. None chooses one, which is returned.
        threads: run replicates on this many threads (0 or "auto": every core).
        replicates: only this replicate, or the (first, last) range, of each
            EXECUTE; a range beyond an EXECUTE's NREPS is an error. With ``threads`` or ``replicates`` every replicate draws
            from a stream of its own, as with ``vantor-cli batch --threads``.

    Returns:
        The seed used.

    Raises:
        BatchError: a command of the batch file failed.
        Error: a file, tree or simulation failure, with the program's message.
        KeyboardInterrupt: interrupted; the files written so far are complete.
    """
    used = _seed(seed)
    errors = _vantor.run_batch(
        os.fspath(path), used, _thread_count(threads), _replicate_range(replicates)
    )
    if errors:
        raise BatchError("\n".join(errors))
    return used


class Branch(NamedTuple):
    """One branch of a tree, numbered as the branch listing numbers it."""

    number: int
    """0 for the root, then the nodes in preorder."""
    length: Optional[float]
    """The length of the branch above the node; None for the root."""
    leaves: List[str]
    """The labels of the leaves below it, in tree order."""


def branches(tree: TreeLike) -> List[Branch]:
    """The branches of a tree as ``vantor-cli branches`` lists them.

    Args:
        tree: a Newick string or the path of a tree file (its first tree).

    Returns:
        One Branch per node in preorder, the root first; branch numbers are
        the ones batch files use to give a branch its own model.
    """
    text, is_path = _tree_argument(tree)
    return [Branch(n, length, list(leaves)) for n, length, leaves in _vantor.branches(text, is_path)]


_PICTURE_EXTENSIONS = (".bmp", ".emf", ".wmf", ".jpg", ".jpeg", ".svg", ".pdf")


def _drawing_program() -> Optional[str]:
    """The vantor-cli that vantor.draw runs: $VANTOR_CLI, else the one a build
    of Vantor left beside this package, else the first on PATH."""
    named = os.environ.get("VANTOR_CLI")
    if named:
        return named
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "vantor-cli")
    if os.path.isfile(beside) and os.access(beside, os.X_OK):
        return beside
    return shutil.which("vantor-cli")


_NO_DRAWING = (
    "vantor.draw runs `vantor-cli draw`, and %s; build Vantor with its windows "
    "(Qt 6; cmake -DVANTOR_BUILD_GUI=ON, the default) and put that vantor-cli on "
    "PATH or name it in the environment variable VANTOR_CLI"
)


def draw(
    tree: TreeLike,
    path: Union[str, "os.PathLike[str]"],
    *,
    width: int = 568,
    height: int = 416,
    ladderize: Optional[str] = None,
    labels: bool = True,
    lengths: bool = False,
    font: Tuple[str, int] = ("Times New Roman", 11),
) -> None:
    """Draw a tree into a picture file by running ``vantor-cli draw``.

    The module itself holds no Qt: drawing runs the vantor-cli named by the
    environment variable ``VANTOR_CLI``, else the one beside the package in
    a build of Vantor, else the first on ``PATH``. It must be built with the
    windows (Qt), which ``pip install`` does not build.

    Args:
        tree: a Newick string or the path of a tree file (its first tree).
        path: the picture; its extension chooses the kind (bmp, emf, wmf, jpg,
            svg, pdf).
        width, height: the picture's size in pixels (1 to 32767).
        ladderize: "left", "right" or None.
        labels: draw the leaf labels.
        lengths: write each branch's length beside it.
        font: the labels' font family and height in pixels.

    Raises:
        FormatError: a bad tree or picture file extension.
        FileError: a tree file that cannot be read.
        Error: no vantor-cli that draws was found, or it failed (its message).
        ValueError: an argument out of range.
    """
    for name, value in (("width", width), ("height", height)):
        if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= 32767:
            raise ValueError("%s must be a whole number of pixels from 1 to 32767" % name)
    if ladderize not in (None, "left", "right"):
        raise ValueError("ladderize must be 'left', 'right' or None")
    family, pixels = font
    if isinstance(pixels, bool) or not isinstance(pixels, int) or not 1 <= pixels <= 1000:
        raise ValueError("the font's height must be a whole number of pixels from 1 to 1000")
    picture = os.fspath(path)
    if os.path.splitext(picture)[1].lower() not in _PICTURE_EXTENSIONS:
        raise FormatError("The picture file's extension must be bmp, emf, wmf, jpg, svg or pdf.")
    text, is_path = _tree_argument(tree)
    # The tree's failures as the library reports them, before any program runs.
    _vantor.branches(text, is_path)
    program = _drawing_program()
    if program is None:
        raise Error(_NO_DRAWING % "no vantor-cli was found")
    options = ["--width", str(width), "--height", str(height), "--font", "%s,%d" % (family, pixels)]
    if ladderize:
        options += ["--ladderize", ladderize]
    if not labels:
        options.append("--no-labels")
    if lengths:
        options.append("--lengths")
    with tempfile.TemporaryDirectory(prefix="vantor-draw-") as folder:
        # Whole paths: no file name can pass for an option.
        tree_file = os.path.abspath(text)
        if not is_path:
            tree_file = os.path.join(folder, "tree.tre")
            with open(tree_file, "w", encoding="utf-8") as out:
                out.write(text + "\n")
        try:
            done = subprocess.run([program, "draw", tree_file, os.path.abspath(picture), *options],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True)
        except OSError as error:
            raise Error(_NO_DRAWING % ("%s cannot be run (%s)" % (program, error.strerror))) from None
    if done.returncode != 0:
        message = done.stderr.strip()
        if "unknown command 'draw'" in message:
            raise Error(_NO_DRAWING % ("%s was built without the windows" % program))
        message = message or "%s draw failed with exit status %d" % (program, done.returncode)
        # The picture's folder is the usual file failure; the program's exit
        # status does not tell its kind.
        folder = os.path.dirname(os.path.abspath(picture))
        raise (Error if os.access(folder, os.W_OK) else FileError)(message)


FORMATS: Tuple[str, ...] = tuple(_vantor.formats)
"""The alignment formats of :meth:`Alignment.write` (``vantor-cli simulate --format``)."""


class SiteRate(NamedTuple):
    """One alignment column's rate and rate category (a row of the run's rates table)."""

    rate: float
    """The column's rate; the mean over the root's columns is 1."""
    category: int
    """0: invariable; 1 to k: its discrete gamma or FreeRate category; 1 otherwise."""


class SiteOmega(NamedTuple):
    """One codon site's class of omega (dN/dS): the truth of a codon simulation."""

    site_class: str
    """The class: "0", "1", ... in the site model's order; "2a", "2b" for branch-site model A."""
    omega: float
    """The site's omega."""
    foreground_omega: float
    """Its omega on foreground (#1) branches; the same as omega but for branch-site model A."""


class Alignment(Mapping[str, str]):
    """One simulated alignment: leaf name -> aligned sequence, in leaf order.

    Sequences are strings of A, C, G, T and '-' (gaps, with insertions or
    deletions), all of the same length. Iterating gives the leaf names in the
    order of the tree (the order of the command line's files); ``len()`` is
    the number of distinct names, and a name used by several leaves maps to
    the first of them (``names`` and :meth:`to_numpy` keep every leaf).

    Alignments come from :func:`simulate`; they are not made directly.
    """

    def __init__(self, replicate: Any, seed: int) -> None:
        self._replicate = replicate
        self._seed = seed
        self._names: List[str] = list(replicate.names())
        self._rows: List[str] = list(replicate.rows())
        self._index: Dict[str, int] = {}
        for position, name in enumerate(self._names):
            self._index.setdefault(name, position)
        self._ancestral: Optional[Dict[str, str]] = None

    def __getitem__(self, name: str) -> str:
        return self._rows[self._index[name]]

    def __iter__(self) -> Iterator[str]:
        return iter(self._index)

    def __len__(self) -> int:
        return len(self._index)

    def __repr__(self) -> str:
        return "<vantor.Alignment tree %d replicate %d: %d taxa x %d sites>" % (
            self.tree_index, self.replicate, len(self._names), self.sites)

    @property
    def names(self) -> List[str]:
        """Every leaf's name, in leaf order (the rows of :meth:`to_numpy`)."""
        return list(self._names)

    @property
    def sites(self) -> int:
        """The number of alignment columns."""
        return len(self._rows[0]) if self._rows else 0

    @property
    def tree_index(self) -> int:
        """Which tree of the input (from 1) this alignment was simulated along."""
        return self._replicate.tree

    @property
    def replicate(self) -> int:
        """The replicate number along its tree, from 1 (the R of PREFIX_R.EXT)."""
        return self._replicate.replicate

    @property
    def seed(self) -> int:
        """The seed of the call that made it: the same seed gives it again."""
        return self._seed

    @property
    def tree(self) -> str:
        """The tree in Newick, every node named as in :attr:`ancestral`, with
        the branch lengths the simulation used (after ``scale``)."""
        return self._replicate.named_tree()

    @property
    def ancestral(self) -> Optional[Dict[str, str]]:
        """The inner nodes' sequences (root first, in preorder) under the
        names of the command line's ``.anc.fas`` file (a node's label, or
        "Node" and its branch number), when simulated with
        ``ancestral=True``; None otherwise."""
        if not self._replicate.ancestral:
            return None
        if self._ancestral is None:
            self._ancestral = dict(self._replicate.inner_nodes())
        return dict(self._ancestral)

    @property
    def site_rates(self) -> Optional[List[SiteRate]]:
        """Every column's rate and category, when simulated with
        ``site_rates=True``; None otherwise."""
        rates = self._replicate.site_rates()
        return None if rates is None else [SiteRate(r, c) for r, c in rates]

    @property
    def site_omegas(self) -> Optional[List[SiteOmega]]:
        """Every codon site's class and omega, when a codon model was simulated
        with ``site_rates=True`` (one entry per codon of each codon gene); None
        otherwise."""
        omegas = self._replicate.site_omegas()
        return None if omegas is None else [SiteOmega(c, w, f) for c, w, f in omegas]

    def to_numpy(self) -> numpy.ndarray:
        """The alignment as a 2-D ``uint8`` array of ASCII codes, one row per
        leaf (in :attr:`names` order), one column per site: ``a == ord("A")``
        finds the A's."""
        import numpy

        matrix = numpy.frombuffer(self._replicate.matrix(), dtype=numpy.uint8)
        return matrix.reshape(len(self._names), self.sites).copy()

    def to_biopython(self) -> MultipleSeqAlignment:
        """The alignment as a Biopython ``MultipleSeqAlignment``, one record
        per leaf with the leaf's name as its id."""
        try:
            from Bio.Align import MultipleSeqAlignment
            from Bio.Seq import Seq
            from Bio.SeqRecord import SeqRecord
        except ImportError as error:
            raise ImportError(
                "Alignment.to_biopython needs Biopython (Debian: python3-biopython; pip: biopython)"
            ) from error
        return MultipleSeqAlignment(
            [SeqRecord(Seq(row), id=name, name=name, description="")
             for name, row in zip(self._names, self._rows)]
        )

    def write(self, path: Union[str, "os.PathLike[str]"], format: str = "fasta", *,
              gzip: bool = False) -> None:
        """Write the alignment as ``vantor-cli simulate`` writes its files.

        Args:
            path: the file; written whole or not at all.
            format: one of :data:`FORMATS`: "fasta", "phylip", "relaxed-phylip",
                "nexus" (names on every row), "nexus-classic" (the batch
                files' NEXUS) or "mega" (titled with the file's name).
            gzip: compress the file (give a name ending in ".gz").

        Raises:
            ValueError: an unknown format.
            FileError: the file cannot be written.
            FormatError: the format cannot hold these names (two leaves
                whose PHYLIP names would be the same).
        """
        if format not in FORMATS:
            raise ValueError("format must be one of %s, not %r" % (", ".join(FORMATS), format))
        self._replicate.write(format, os.fspath(path), bool(gzip))


def simulate(
    tree: Optional[TreeLike] = None,
    model: str = "JC",
    length: Optional[int] = None,
    replicates: int = 1,
    seed: Optional[int] = None,
    *,
    root_freqs: Optional[Sequence[float]] = None,
    root_seq: Union[str, os.PathLike[str], None] = None,
    indel: Optional[Tuple[float, float]] = None,
    indel_size: Union[float, str, Tuple[Union[float, str], Union[float, str]], None] = None,
    scale: float = 1.0,
    default_length: Optional[float] = None,
    fit: Optional[str] = None,
    copy_gaps: Optional[str] = None,
    partition: Optional[str] = None,
    genetic_code: Optional[int] = None,
    ancestral: bool = False,
    site_rates: bool = False,
    threads: Union[int, str] = 1,
    engine: str = "matrix",
) -> List[Alignment]:
    """Simulate alignments along a tree, as ``vantor-cli simulate`` does.

    The same options and seed give the same sequences as the command line's
    files, whatever ``threads``. Nothing is written: call
    :meth:`Alignment.write` for files.

    Args:
        tree: a Newick string (it holds '(' or ';') or the path of a tree
            file (Newick, NEXUS or PAML); several trees give one set of
            replicates each; None with ``fit``, whose tree is used. A
            ``[&model=STRING]`` annotation gives the branch above its node a
            model of its own (AliSim's meaning).
        model: an IQ-TREE model string: JC, F81, K2P{k}, HKY{k},
            GTR{ac,ag,at,cg,ct,gt}, any other nucleotide model IQ-TREE names
            (TN{ag,ct}, TIM2{ac,ag,ct}, ...) or a six-digit rate code
            (010020{ag,ct}), values separated by ',' or '/'; then any of
            +F{a,c,g,t}, +I{p},
            +G{alpha} or +Gk{alpha} (discrete gamma, 4 or k categories),
            +GC{alpha} (continuous gamma), +R{w1,r1,...} (FreeRate).
            Amino acids: LG, WAG, JTT, Q.pfam and every other empirical
            model IQ-TREE names, Poisson, GTR20{190 rates}, with
            +F{20 values} (order ARNDCQEGHILKMFPSTWYV) or the model's own
            frequencies; binary characters: JC2, GTR2+F{f0,f1};
            morphological characters of k states: MK{k}. +ASC keeps only
            the columns that vary (``"MK{4}+ASC+G4{0.5}"``).
            Codons: GY{omega,kappa}, MG{omega}, MGK{omega,kappa}, GY0K{omega}
            with +F1X4, +F3X4 (4 or 12 values), +F{61 values} or equal
            frequencies, and omega classes of the site models
            (``"GY{1,2}+F3X4+M8{0.9,0.5,2,3}"``); ``length`` is then in
            codons and the alignment is written as nucleotides.
        length: sites of the root sequence; 1000 unless given, or the
            length of ``root_seq`` (a length that disagrees with it is an error).
        replicates: alignments per tree.
        seed: the run's seed (1 to 2147483647); None chooses one, which every
            alignment's ``seed`` holds.
        root_freqs: the root's base frequencies (A, C, G, T); the model's
            unless given.
        root_seq: the path of the root sequence: the first record of a
            FASTA file, or plain sequence (IUPAC codes resolved in each
            replicate), as ``ROOTSEQ=`` in batch files; drawn unless given.
        indel: (insertions, deletions) per substitution; 0 for none.
        indel_size: the indel lengths: a mean (Poisson lengths) or a
            distribution in AliSim's notation, "GEO{mean}", "NB{mean/variance}",
            "POW{a/max}", "LAV{a/max}", "USER{p1/p2/...}" (the batch files'
            GEO{p} and NB{r/q} by name: "GEO{p=0.4}", "NB{r=2/p=0.4}"); one for both,
            or an (insertions, deletions) pair.
        scale: multiply every branch length by this.
        default_length: the length of a branch the tree gives none; without
            it such a branch is an error naming it.
        fit: the PREFIX of IQ-TREE's files for an alignment: the model with
            every value (PREFIX.iqtree), the tree (PREFIX.treefile) and the
            alignment's length; ``tree``, ``model`` and ``length`` are then
            left out.
        copy_gaps: an alignment file (FASTA, PHYLIP or NEXUS) whose '-' are
            put on every simulated alignment, by taxon and column; no indels.
        partition: a NEXUS partition file: one gene per charset of its
            charpartition, with its model and rate.
        genetic_code: the NCBI table of a codon model's genetic code (1,
            the standard code, unless given).
        ancestral: keep the inner nodes' sequences (:attr:`Alignment.ancestral`).
        site_rates: keep every column's rate (:attr:`Alignment.site_rates`)
            and every codon site's omega (:attr:`Alignment.site_omegas`).
        threads: replicates on this many threads (0 or "auto": every core).
        engine: "matrix" (each branch's changes drawn from its transition
            probabilities, or walked where that is cheaper) or "walk" (every
            branch walked event by event: the sequences earlier versions
            gave for the same seed); the same process either way.

    Returns:
        One :class:`Alignment` per replicate, tree by tree: tree 1's
        replicates 1..n, then tree 2's, and so on.

    Raises:
        FormatError: a bad model string, tree or option value, with the
            program's message.
        FileError: a tree file that cannot be read.
        ValueError: an argument of the wrong kind or out of range.
        KeyboardInterrupt: interrupted with Ctrl-C.

    Example::

        >>> a = vantor.simulate("((A:0.1,B:0.2):0.05,C:0.3);", "HKY{4}+G4{0.5}",
        ...                     length=20, seed=1)[0]
        >>> a.names
        ['A', 'B', 'C']
    """
    # The keywords are the options' table's (_vantor.simulate_defaults), which
    # converts and checks their values.
    given = locals()
    options = {name: given[name] for name in _vantor.simulate_defaults}
    if root_seq is not None:
        options["root_seq"] = os.fspath(root_seq)
    for source, what in ((fit, "fit"), (partition, "partition")):
        if source is not None and (model != "JC" or length is not None):
            raise ValueError("%s gives the model and the length; leave out model and length" % what)
    text, is_path = ("", False) if tree is None else _tree_argument(tree)
    used, made = _vantor.simulate(text, is_path, options)
    return [Alignment(replicate, used) for replicate in made]
