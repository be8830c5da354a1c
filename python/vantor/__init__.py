"""Vantor from Python: DNA sequences evolved down a phylogenetic tree.

The same library as ``vantor-cli``, without files in between where none are
needed::

    import vantor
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
import random
from typing import List, NamedTuple, Optional, Tuple, Union

__all__ = [
    "Branch",
    "BatchError",
    "CalculationError",
    "ConversionError",
    "Error",
    "FileError",
    "FormatError",
    "OutOfMemoryError",
    "branches",
    "draw",
    "run_batch",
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
        # As vantor-cli and the window choose one when none is given.
        return random.SystemRandom().randint(1, 30000)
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
            EXECUTE. With ``threads`` or ``replicates`` every replicate draws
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
    """Draw a tree into a picture file, as ``vantor-cli draw`` does.

    Args:
        tree: a Newick string or the path of a tree file.
        path: the picture; its extension chooses the kind (bmp, emf, wmf, jpg,
            svg, pdf).
        width, height: the picture's size in pixels (1 to 32767).
        ladderize: "left", "right" or None.
        labels: draw the leaf labels.
        lengths: write each branch's length beside it.
        font: the labels' font family and height in pixels.
    """
    if not _vantor.can_draw:
        raise Error("this build of vantor was made without Qt and cannot draw")
    for name, value in (("width", width), ("height", height)):
        if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value <= 32767:
            raise ValueError("%s must be a whole number of pixels from 1 to 32767" % name)
    if ladderize not in (None, "left", "right"):
        raise ValueError("ladderize must be 'left', 'right' or None")
    family, pixels = font
    if isinstance(pixels, bool) or not isinstance(pixels, int) or not 1 <= pixels <= 1000:
        raise ValueError("the font's height must be a whole number of pixels from 1 to 1000")
    text, is_path = _tree_argument(tree)
    _vantor.draw(
        text, is_path, os.fspath(path), width, height, ladderize or "", bool(labels),
        bool(lengths), str(family), pixels,
    )
