"""The package around the compiled module: its stubs tell the truth about
_vantor, and importing it maps no Qt library."""

import ast
import inspect
import re
import subprocess
import sys
from pathlib import Path

import vantor
from vantor import _vantor

STUB = Path(vantor.__file__).parent / "_vantor.pyi"


def stub_tree():
    assert STUB.is_file(), "the package has no _vantor.pyi"
    return ast.parse(STUB.read_text())


def stub_signature(function, method=False):
    """The stub's def as pybind11 writes the signature of a function."""
    arguments = function.args.args[1:] if method else function.args.args
    parameters = ["%s: %s" % (a.arg, ast.unparse(a.annotation)) for a in arguments]
    return "%s(%s) -> %s" % (function.name, ", ".join(parameters), ast.unparse(function.returns))


def module_signature(name, routine):
    """The first line of pybind11's docstring, without `self` and the module's name."""
    line = routine.__doc__.splitlines()[0].replace("vantor._vantor.", "")
    line = re.sub(r"\(self: \w+(, )?", "(", line)
    return name + line[line.index("("):]


def public(names):
    return {n for n in names if not n.startswith("_")}


def test_the_stub_names_every_public_name_of_the_module_and_no_other():
    tree = stub_tree()
    stub_names = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stub_names |= {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    assert stub_names == public(dir(_vantor))
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    for name, node in classes.items():
        members = {item.name for item in node.body if isinstance(item, ast.FunctionDef)}
        assert members == public(dir(getattr(_vantor, name))), name


def test_the_stub_signatures_are_the_modules():
    tree = stub_tree()
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            assert stub_signature(node) == module_signature(node.name, getattr(_vantor, node.name))
        elif isinstance(node, ast.ClassDef):
            cls = getattr(_vantor, node.name)
            for item in node.body:
                member = cls.__dict__[item.name]
                routine = member.fget if isinstance(member, property) else member
                assert stub_signature(item, method=True) == module_signature(item.name, routine), item.name
        elif isinstance(node, ast.AnnAssign):
            annotation = ast.unparse(node.annotation)
            value = getattr(_vantor, node.target.id)
            assert type(value).__name__ == annotation.split("[")[0].lower(), node.target.id
            if annotation.startswith("List["):
                assert all(type(v).__name__ == annotation[5:-1] for v in value)


# simulate's keywords and defaults, written independently of the options' table.
SIMULATE_KEYWORDS = [
    ("model", "JC"), ("length", None), ("replicates", 1), ("seed", None), ("root_freqs", None),
    ("root_seq", None), ("indel", None), ("indel_size", None), ("scale", 1.0),
    ("default_length", None), ("fit", None), ("copy_gaps", None), ("partition", None),
    ("genetic_code", None), ("ancestral", False),
    ("site_rates", False), ("threads", 1), ("engine", "matrix"),
]


def test_simulate_takes_the_keywords_of_the_options_table():
    assert list(_vantor.simulate_defaults.items()) == SIMULATE_KEYWORDS
    parameters = list(inspect.signature(vantor.simulate).parameters.values())
    assert parameters[0].name == "tree"
    assert [(p.name, p.default) for p in parameters[1:]] == SIMULATE_KEYWORDS
    for name, _ in SIMULATE_KEYWORDS:
        assert "%s:" % name in vantor.simulate.__doc__, name
    try:
        _vantor.simulate("(A:1,B:1);", False, {"colour": 1})
    except TypeError as error:
        assert "colour" in str(error)
    else:
        raise AssertionError("an unknown keyword was taken")


def test_importing_the_module_maps_no_qt_library():
    # ldd would show the module's own libraries; the maps of an interpreter
    # that imported it and simulated also show what loads later.
    script = (
        "import vantor; vantor.simulate('(A:1,B:1);', length=10, seed=1)\n"
        "print(open('/proc/self/maps').read())"
    )
    maps = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert "_vantor" in maps
    qt = sorted({line.split()[-1] for line in maps.splitlines() if re.search(r"libQt\d", line)})
    assert not qt, qt

