"""CONTRIBUTING.md stays true: every file and folder it names exists, and a
name with a placeholder (`kind_<name>.cpp`) names a folder that holds such
files."""

import glob
import os
import re

import pytest

from conftest import ROOT

TOP = ("src/", "tests/", "scripts/", "docs/", "examples/", "fuzz/", "bench/", "proto/")


def named_paths(text):
    """The repository paths in backticks, in order, each once."""
    seen = []
    for token in re.findall(r"`([^`\s]+)`", text):
        token = token.rstrip(".,:;")
        if token.startswith(TOP) and token not in seen:
            seen.append(token)
    return seen


def exists(path):
    if "<" in path:
        # A placeholder stands for any name: some file must match it.
        return bool(glob.glob(os.path.join(ROOT, re.sub(r"<[^>]*>", "*", path))))
    return os.path.exists(os.path.join(ROOT, path))


def test_every_path_the_guide_names_exists():
    with open(os.path.join(ROOT, "CONTRIBUTING.md")) as f:
        text = f.read()
    paths = named_paths(text)
    assert "src/korvia2/kinds/kinds.h" in paths, "the guide names no files any more"
    missing = [p for p in paths if not exists(p)]
    assert missing == [], "CONTRIBUTING.md names what does not exist: %s" % missing


@pytest.mark.parametrize(
    "text,found",
    [
        ("`src/korvia2/kinds/kinds.h` and `src/nowhere.cpp`.", ["src/nowhere.cpp"]),
        ("a kind: `src/korvia2/kinds/kind_<name>.cpp`", []),
        ("`docs/data-sources/<name>s.md`, `tests/e2e/test_gone.py`", ["tests/e2e/test_gone.py"]),
        ("not a path: `update_in_place`, `build/unit_tests --gtest_filter=x`", []),
    ],
)
def test_a_missing_path_is_found(text, found):
    assert [p for p in named_paths(text) if not exists(p)] == found
