"""scripts/package and the ways users install the provider.

The package step runs with --binary on the binary under test, so that the
suite does not build a second (Release) binary.
"""

import hashlib
import json
import os
import re
import shutil
import stat
import subprocess
import zipfile

import pytest

from conftest import (
    BINARY,
    REQUIRED_PROVIDERS,
    ROOT,
    SOURCE,
    VERSION,
    Workspace,
    base_env,
    install_local,
    settings_env,
)

NAME = "terraform-provider-korvia2"
ZIP = "%s_%s_linux_amd64.zip" % (NAME, VERSION)
ZIP_ARM64 = "%s_%s_linux_arm64.zip" % (NAME, VERSION)
MANIFEST = "%s_%s_manifest.json" % (NAME, VERSION)
SUMS = "%s_%s_SHA256SUMS" % (NAME, VERSION)
EXECUTABLE = "%s_v%s" % (NAME, VERSION)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def package(dist, *binaries, **env):
    binaries = binaries or (BINARY,)
    args = [a for b in binaries for a in ("--binary", b)]
    proc = subprocess.run(
        [os.path.join(ROOT, "scripts", "package"), *args, "--dist", str(dist)],
        capture_output=True,
        text=True,
        env=dict(os.environ, **env),
        timeout=120,
    )
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return proc


@pytest.fixture(scope="module")
def dist(tmp_path_factory):
    path = tmp_path_factory.mktemp("dist")
    package(path, SOURCE_DATE_EPOCH="1700000000")
    return path


def test_package_writes_the_zip_the_manifest_and_the_sums(dist):
    assert sorted(os.listdir(dist)) == sorted([ZIP, MANIFEST, SUMS])

    with zipfile.ZipFile(dist / ZIP) as z:
        (entry,) = z.infolist()
        assert entry.filename == EXECUTABLE
        mode = entry.external_attr >> 16
        assert stat.S_ISREG(mode) and stat.S_IMODE(mode) == 0o755, oct(mode)
        assert hashlib.sha256(z.read(entry)).hexdigest() == sha256(BINARY)

    assert json.loads((dist / MANIFEST).read_text()) == {
        "version": 1,
        "metadata": {"protocol_versions": ["5.0"]},
    }

    lines = (dist / SUMS).read_text().splitlines()
    assert lines == ["%s  %s" % (sha256(dist / f), f) for f in (ZIP, MANIFEST)]
    check = subprocess.run(["sha256sum", "--check", "--strict", SUMS], cwd=dist, capture_output=True, text=True)
    assert check.returncode == 0, check.stdout + check.stderr


@pytest.mark.slow(16)
def test_both_platforms_share_one_manifest_and_one_sums_file(tmp_path):
    # The host binary stands in for the arm64 one: the layout is under test.
    package(tmp_path, BINARY, "linux_arm64=" + BINARY)
    assert sorted(os.listdir(tmp_path)) == sorted([ZIP, ZIP_ARM64, MANIFEST, SUMS])
    with zipfile.ZipFile(tmp_path / ZIP_ARM64) as z:
        assert [e.filename for e in z.infolist()] == [EXECUTABLE]
    with open(os.path.join(ROOT, "terraform-registry-manifest.json"), "rb") as f:
        assert (tmp_path / MANIFEST).read_bytes() == f.read()
    lines = (tmp_path / SUMS).read_text().splitlines()
    assert lines == ["%s  %s" % (sha256(tmp_path / f), f) for f in (ZIP, ZIP_ARM64, MANIFEST)]


@pytest.mark.slow(17)
def test_the_same_binary_and_time_stamp_give_the_same_zip(dist, tmp_path):
    package(tmp_path, SOURCE_DATE_EPOCH="1700000000")
    assert sha256(tmp_path / ZIP) == sha256(dist / ZIP)
    assert (tmp_path / SUMS).read_text() == (dist / SUMS).read_text()


def cli_config_from_example(path, name, placeholder, replacement):
    text = open(os.path.join(ROOT, "examples", "cli", name)).read()
    assert placeholder in text
    path.write_text(text.replace(placeholder, str(replacement)))
    return str(path)


def locked(workspace):
    """(version, hashes) of the provider's entry in the lock file."""
    text = open(os.path.join(workspace.path, ".terraform.lock.hcl")).read()
    entry = re.search(r'provider "%s" \{(.*?)\n\}' % re.escape(SOURCE), text, re.S)
    assert entry, text
    version = re.search(r'version\s*=\s*"([^"]*)"', entry.group(1)).group(1)
    return version, set(re.findall(r'"(h1:[^"]+)"', entry.group(1)))


def test_the_zip_installs_from_a_packed_mirror_like_the_unpacked_install(dist, tmp_path, workspace):
    mirror = tmp_path / "packed"
    target = mirror.joinpath(*SOURCE.split("/"))
    target.mkdir(parents=True)
    shutil.copy(dist / ZIP, target / ZIP)
    cli = cli_config_from_example(tmp_path / "cli.tfrc", "filesystem_mirror.tfrc", "/path/to/mirror", mirror)
    packed = Workspace(str(tmp_path / "ws"), cli, base_env(cli))
    os.mkdir(packed.path)
    packed.write(REQUIRED_PROVIDERS)
    run = packed.init()
    assert "Installed %s v%s" % (SOURCE, VERSION) in run.out, repr(run)
    installed = os.path.join(packed.path, ".terraform", "providers", SOURCE, VERSION, "linux_amd64", EXECUTABLE)
    assert os.access(installed, os.X_OK)
    assert sha256(installed) == sha256(BINARY)
    version, hashes = locked(packed)
    assert version == VERSION and hashes

    # The suite's own mirror, filled by scripts/install-local: its lock entry
    # holds the same package hash, since the package holds the same binary.
    workspace.write(REQUIRED_PROVIDERS)
    workspace.init()
    assert locked(workspace) == (VERSION, hashes)


def test_install_local_prints_a_configuration_that_works_as_printed(tmp_path):
    mirror = tmp_path / "mirror"
    proc = install_local(mirror)
    assert proc.returncode == 0, proc.stderr
    out = proc.stdout
    required = re.search(r"^terraform \{\n.*?^\}\n", out, re.M | re.S)
    installation = re.search(r"^provider_installation \{\n.*?^\}\n", out, re.M | re.S)
    assert required and installation, out
    assert "does not search this mirror by itself" in out
    assert os.access(mirror.joinpath(*SOURCE.split("/"), VERSION, "linux_amd64", EXECUTABLE), os.X_OK)

    cli = tmp_path / "cli.tfrc"
    cli.write_text(installation.group(0))
    ws = Workspace(str(tmp_path / "ws"), str(cli), base_env(str(cli)))
    os.mkdir(ws.path)
    ws.write(required.group(0))
    ws.init()
    assert locked(ws)[0] == VERSION


def test_dev_overrides_run_the_built_binary_without_init(tmp_path, server):
    build = tmp_path / "build"
    build.mkdir()
    os.symlink(BINARY, build / NAME)
    cli = cli_config_from_example(tmp_path / "cli.tfrc", "dev_overrides.tfrc", "/path/to/checkout/build", build)
    ws = Workspace(str(tmp_path / "ws"), cli, base_env(cli))
    os.mkdir(ws.path)
    ws.write(REQUIRED_PROVIDERS + 'provider "korvia2" {}\nresource "korvia2_user" "u" {\n  name = "dev"\n}\n')
    run = ws.apply(env=settings_env(server))
    assert run.code == 0, repr(run)
    assert "overrides" in run.text.lower()
    assert "dev" in server.objects()["users"]
    assert ws.destroy(env=settings_env(server)).code == 0
