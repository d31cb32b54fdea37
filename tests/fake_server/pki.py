"""Certificates for tests, made with the openssl command: a cluster's CA, the
certificates it signs for masters and API users, and keys in other forms.
Nothing is kept between runs: each test run makes its own.

    ca = pki.authority(directory, "Test Cluster CA")
    master = pki.certificate(directory, "master1.korvia2.test", ca)
    client = pki.certificate(directory, "zz-client", ca, client=True)
    master.cert, master.key  # paths of PEM files
"""

import os
import subprocess


class Pair:
    """The paths of a certificate and its private key."""

    def __init__(self, cert, key):
        self.cert = cert
        self.key = key

    def pem(self):
        with open(self.cert) as f:
            return f.read()

    def key_pem(self):
        with open(self.key) as f:
            return f.read()


def _openssl(*args):
    proc = subprocess.run(["openssl"] + list(args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], proc.stderr.decode("utf-8", "replace").strip()))


def _file_name(name):
    return "".join(c if c.isalnum() or c in "-." else "_" for c in name)


def _config(path, name, extensions):
    with open(path, "w") as f:
        f.write("[req]\ndistinguished_name = dn\nx509_extensions = ext\nprompt = no\n"
                "[dn]\nCN = %s\n[ext]\n%s" % (name, "".join(line + "\n" for line in extensions)))


def authority(directory, name):
    """A self-signed certificate authority (P-256, valid for 30 days)."""
    os.makedirs(directory, exist_ok=True)
    base = os.path.join(directory, _file_name(name))
    _config(base + ".cnf", name, [
        "basicConstraints = critical, CA:TRUE",
        "keyUsage = critical, keyCertSign, cRLSign",
        "subjectKeyIdentifier = hash",
    ])
    _openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-days", "30", "-config", base + ".cnf",
             "-keyout", base + ".key", "-out", base + ".crt")
    return Pair(base + ".crt", base + ".key")


def certificate(directory, name, ca, client=False, names=None):
    """A certificate with CN `name` signed by `ca`: for a server, its names
    (default: `name`) as DNS names, or IP addresses where they are ones; for
    a client, none."""
    os.makedirs(directory, exist_ok=True)
    base = os.path.join(directory, _file_name(name) + ("-client" if client else ""))
    extensions = [
        "basicConstraints = critical, CA:FALSE",
        "keyUsage = critical, digitalSignature, keyEncipherment",
        "extendedKeyUsage = %s" % ("clientAuth" if client else "serverAuth"),
        "authorityKeyIdentifier = keyid, issuer",
    ]
    if not client:
        alt = []
        for n in names or [name]:
            alt.append(("IP:" if n.replace(".", "").isdigit() else "DNS:") + n)
        extensions.append("subjectAltName = " + ", ".join(alt))
    _config(base + ".cnf", name, extensions)
    _openssl("req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
             "-nodes", "-days", "30", "-config", base + ".cnf", "-CA", ca.cert, "-CAkey", ca.key,
             "-keyout", base + ".key", "-out", base + ".crt")
    return Pair(base + ".crt", base + ".key")


def encrypted_key(pair, passphrase):
    """The path of `pair`'s key encrypted with `passphrase` (PKCS#8)."""
    path = pair.key[:-len(".key")] + "-encrypted.key"
    _openssl("pkey", "-in", pair.key, "-aes256", "-passout", "pass:" + passphrase, "-out", path)
    return path
