"""The documentation under docs/ against the provider's announced schema and
the example files.

Each page lists its attributes registry-style, under "### Required",
"### Optional" and "### Read-Only", one item per attribute:
"- `name` (Kind) text", Kind being String, Boolean, Number, List of String
or Map of String, with ", Sensitive" for a sensitive one and ", Write-only"
for a write-only one. Every ```hcl or
```terraform block in the docs is the whole content of a file under
examples/; each resource page embeds examples/resources/<type>/resource.tf
and its import example, each data source page (docs/data-sources/)
examples/data-sources/<type>/data-source.tf, and the index embeds
examples/provider/provider.tf. The attribute lists, the in-place tables and
the index's table of the names check_references looks up are written by
scripts/gen-docs from the binary's --describe.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys

import pytest

from conftest import BINARY, REQUIRED_PROVIDERS, ROOT, SOURCE, VERSION, Workspace, base_env, kinds

DOCS = os.path.join(ROOT, "docs")
EXAMPLES = os.path.join(ROOT, "examples")
# The resource types, the kinds read through data sources alone, and the
# data sources: each kind's and its listing, named for the collection.
TYPES = sorted(t for t, k in kinds().items() if k["resource"])
READ_ONLY = sorted(t for t, k in kinds().items() if k["read_only"])
DATA_SOURCES = TYPES + READ_ONLY + [kinds()[t]["listing"] for t in TYPES + READ_ONLY]


@pytest.fixture(scope="module")
def schema_of(tmp_path_factory, cli_config):
    """Reads `providers schema -json` (with the given environment) once per environment."""
    ws = Workspace(str(tmp_path_factory.mktemp("docs")), cli_config, base_env(cli_config))
    ws.write(REQUIRED_PROVIDERS)
    ws.init()
    cache = {}

    def read(**env):
        key = tuple(sorted(env.items()))
        if key not in cache:
            run = ws.run("providers", "schema", "-json", env=env, check=True)
            cache[key] = json.loads(run.out)["provider_schemas"][SOURCE]
        return cache[key]

    return read


def page_path(name, folder="resources"):
    if name == "provider":
        return os.path.join(DOCS, "index.md")
    return os.path.join(DOCS, folder, name[len("korvia2_"):] + ".md")


def read(path):
    with open(path) as f:
        return f.read()


def kind_text(attr):
    t = attr["type"]
    kinds = {"string": "String", "bool": "Boolean", "number": "Number", "dynamic": "Dynamic"}
    if isinstance(t, str):
        text = kinds[t]
    else:
        text = {"list": "List of ", "map": "Map of ", "set": "Set of "}[t[0]] + kinds[t[1]]
    return (text + (", Sensitive" if attr.get("sensitive") else "")
            + (", Write-only" if attr.get("write_only") else ""))


def section_of(attr):
    if attr.get("required"):
        return "Required"
    if attr.get("optional"):
        return "Optional"
    return "Read-Only"


def documented(text):
    """{attribute: (section, kind)} from the page's attribute lists."""
    out = {}
    section = None
    for line in text.splitlines():
        heading = re.match(r"^### (Required|Optional|Read-Only)\s*$", line)
        if heading:
            section = heading.group(1)
            continue
        if line.startswith("#"):
            section = None
            continue
        item = re.match(r"^- `(\w+)` \(([^)]*)\)", line)
        if item and section:
            assert item.group(1) not in out, "%s is listed twice" % item.group(1)
            out[item.group(1)] = (section, item.group(2))
    return out


def test_every_resource_type_has_a_page_and_no_page_is_stale(schema_of):
    announced = set(schema_of()["resource_schemas"])
    assert announced == set(TYPES)
    pages = {"korvia2_" + os.path.basename(p)[:-3] for p in glob.glob(os.path.join(DOCS, "resources", "*.md"))}
    assert pages == announced
    data_sources = set(schema_of()["data_source_schemas"])
    assert data_sources == set(DATA_SOURCES)
    pages = {"korvia2_" + os.path.basename(p)[:-3] for p in glob.glob(os.path.join(DOCS, "data-sources", "*.md"))}
    assert pages == data_sources


@pytest.mark.parametrize("name", ["provider"] + TYPES)
def test_the_page_documents_exactly_the_announced_attributes(schema_of, name):
    doc = schema_of()
    block = doc["provider"] if name == "provider" else doc["resource_schemas"][name]
    announced = {a: (section_of(v), kind_text(v)) for a, v in block["block"]["attributes"].items()}
    assert documented(read(page_path(name))) == announced


@pytest.mark.parametrize("name", DATA_SOURCES)
def test_the_data_source_page_documents_exactly_the_announced_attributes(schema_of, name):
    block = schema_of()["data_source_schemas"][name]
    announced = {a: (section_of(v), kind_text(v)) for a, v in block["block"]["attributes"].items()}
    assert documented(read(page_path(name, "data-sources"))) == announced


def test_the_documented_environment_variables_are_the_ones_the_provider_reads(schema_of):
    items = {}
    for line_block in re.split(r"\n(?=- `)", read(page_path("provider"))):
        m = re.match(r"- `(\w+)` \(", line_block)
        if m:
            items[m.group(1)] = re.findall(r"KORVIA2_[A-Z_]+", line_block.split("\n\n")[0])
    strings = ["api_url", "api_user", "api_password"]
    for setting in strings + ["insecure_skip_tls_verify"]:
        assert len(items.get(setting, [])) == 1, "%s should name one variable" % setting
    # A string setting whose variable holds a value is announced optional.
    attrs = schema_of(**{items[s][0]: "x" for s in strings})["provider"]["block"]["attributes"]
    for setting in strings:
        assert attrs[setting].get("optional") and not attrs[setting].get("required"), setting


def fenced_examples():
    """(page, text) of every hcl or terraform block in the docs."""
    out = []
    for path in sorted(glob.glob(os.path.join(DOCS, "**", "*.md"), recursive=True)):
        for block in re.findall(r"^```(?:hcl|terraform)\n(.*?)^```$", read(path), re.M | re.S):
            out.append((os.path.relpath(path, ROOT), block))
    return out


def example_files():
    out = {}
    for path in glob.glob(os.path.join(EXAMPLES, "**", "*"), recursive=True):
        if os.path.isfile(path):
            out[os.path.relpath(path, ROOT)] = read(path)
    return out


def test_every_example_in_the_docs_is_an_example_file():
    files = set(example_files().values())
    blocks = fenced_examples()
    assert blocks
    for page, block in blocks:
        assert block in files, "a block in %s is no file under examples/:\n%s" % (page, block)


@pytest.mark.parametrize(
    "name, example",
    [("provider", "examples/provider/provider.tf")]
    + [(t, "examples/resources/%s/resource.tf" % t) for t in TYPES],
)
def test_each_page_shows_its_example(name, example):
    text = read(os.path.join(ROOT, example))
    assert "```hcl\n" + text + "```\n" in read(page_path(name))


@pytest.mark.parametrize("name", DATA_SOURCES)
def test_each_data_source_page_shows_its_example(name):
    text = read(os.path.join(EXAMPLES, "data-sources", name, "data-source.tf"))
    assert "```hcl\n" + text + "```\n" in read(page_path(name, "data-sources"))


@pytest.mark.parametrize("name", TYPES)
def test_each_resource_page_shows_its_import_in_both_forms(name):
    page = read(page_path(name))
    section = page[page.index("\n## Import\n"):]
    for example, fence in (("import.tf", "hcl"), ("import.sh", "shell")):
        text = read(os.path.join(EXAMPLES, "resources", name, "import", example))
        assert "```%s\n%s```\n" % (fence, text) in section, example


def test_pinned_versions_are_the_version_file():
    texts = dict(example_files())
    for path in glob.glob(os.path.join(DOCS, "**", "*.md"), recursive=True) + [os.path.join(ROOT, "README.md")]:
        texts[os.path.relpath(path, ROOT)] = read(path)
    pins = []
    for path, text in texts.items():
        for pin in re.findall(r'source\s*=\s*"%s"\s*\n\s*version\s*=\s*"([^"]*)"' % re.escape(SOURCE), text):
            pins.append((path, pin))
    assert pins
    assert [p for p in pins if p[1] != VERSION] == []


def gen_docs(*args):
    return subprocess.run(
        [sys.executable, os.path.join(ROOT, "scripts", "gen-docs"), "--binary", BINARY] + list(args),
        capture_output=True,
        text=True,
        timeout=60,
    )


def test_the_generated_schema_sections_are_current():
    proc = gen_docs("--check")
    assert proc.returncode == 0, proc.stdout + proc.stderr


def swap_in_place_columns(text):
    return re.sub(r"^(\| `[^|]*) \| (`[^|]*) \|$", r"| \2 | \1 |", text, count=1, flags=re.M)


@pytest.mark.parametrize(
    "page, spoil",
    [
        # An attribute's text edited by hand.
        ("resources/host.md", lambda t: t.replace("an IP address or a DNS name", "an IP address")),
        # An attribute missing from a data source's list.
        ("data-sources/user.md", lambda t: re.sub(r"^- `email`.*\n", "", t, flags=re.M)),
        # A column of the in-place table that no longer matches the flags.
        ("resources/service.md", swap_in_place_columns),
        # A reference missing from the index's table of what check_references looks up.
        ("index.md", lambda t: t.replace("`parent` (zones), ", "")),
    ],
)
def test_a_stale_page_is_found_and_regenerated(tmp_path, page, spoil):
    docs = tmp_path / "docs"
    shutil.copytree(DOCS, docs)
    original = (docs / page).read_text()
    spoiled = spoil(original)
    assert spoiled != original
    (docs / page).write_text(spoiled)

    proc = gen_docs("--check", "--docs", str(docs))
    assert proc.returncode == 1, proc.stdout + proc.stderr
    assert [line.split()[1] for line in proc.stdout.splitlines()] == [
        os.path.relpath(docs / page, ROOT)
    ]
    assert (docs / page).read_text() == spoiled

    proc = gen_docs("--docs", str(docs))
    assert proc.returncode == 0, proc.stderr
    assert (docs / page).read_text() == original


def test_a_page_without_its_markers_is_refused(tmp_path):
    docs = tmp_path / "docs"
    shutil.copytree(DOCS, docs)
    page = docs / "resources" / "user.md"
    page.write_text(page.read_text().replace("<!-- END schema -->\n", ""))
    proc = gen_docs("--check", "--docs", str(docs))
    assert proc.returncode != 0
    assert "user.md needs exactly one <!-- BEGIN schema" in proc.stderr
