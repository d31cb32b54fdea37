#!/usr/bin/env python3
"""Fake Korvia2 API server (REST API v1) for the provider's tests and demo.

Serves HTTPS with a freshly generated self-signed certificate and keeps an
in-memory object store. A plain-HTTP control port lets tests read the request
log, plant objects and replies, and inject connection faults. See README.md.
"""

import argparse
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pki  # noqa: E402
import model  # noqa: E402
from api import *  # noqa: E402,F401,F403
from control import *  # noqa: E402,F401,F403
from http_layer import *  # noqa: E402,F401,F403
from model import *  # noqa: E402,F401,F403


def generate_certificate(directory):
    os.makedirs(directory, exist_ok=True)
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    config = os.path.join(directory, "openssl.cnf")
    with open(config, "w") as f:
        f.write(
            "[req]\n"
            "distinguished_name = dn\n"
            "x509_extensions = ext\n"
            "prompt = no\n"
            "[dn]\n"
            "CN = localhost\n"
            "[ext]\n"
            "basicConstraints = critical, CA:TRUE\n"
            "keyUsage = critical, digitalSignature, keyCertSign\n"
            "extendedKeyUsage = serverAuth\n"
            "subjectKeyIdentifier = hash\n"
            "subjectAltName = DNS:localhost, IP:127.0.0.1\n")
    subprocess.run(
        ["openssl", "req", "-x509", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-nodes", "-days", "30", "-config", config, "-keyout", key, "-out", cert],
        check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return cert, key




def master_certificates(cert_dir, args, count):
    """The (cert, key) of each master: one self-signed certificate for all, or
    with --ca-cert one signed by the cluster's CA per master, for its names."""
    if not args.ca_cert:
        return [generate_certificate(cert_dir)] * count
    ca = pki.Pair(args.ca_cert, args.ca_key)
    out = []
    for names in ([args.tls_name, args.peer_tls_name or args.tls_name])[:count]:
        names = names or ["localhost", "127.0.0.1"]
        pair = pki.certificate(os.path.join(cert_dir, "master%d" % len(out)), names[0], ca, names=names)
        out.append((pair.cert, pair.key))
    return out


def main():
    parser = argparse.ArgumentParser(description="Fake Korvia2 REST API v1 server for tests.")
    parser.add_argument("--port", type=int, default=0, help="HTTPS port (0: any free port)")
    parser.add_argument("--control-port", type=int, default=0, help="control port (0: any free port)")
    parser.add_argument("--user", default="root")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--float-numbers", action="store_true",
                        help="write every number in replies in floating-point form")
    parser.add_argument("--cert-dir", help="where to write cert.pem/key.pem (kept at exit)")
    parser.add_argument("--ignore-stdin", action="store_true",
                        help="do not exit when stdin reaches end of file")
    parser.add_argument("--verbose", action="store_true", help="log requests and errors to stderr")
    parser.add_argument("--no-tls-resumption", action="store_true",
                        help="refuse TLS session resumption: no tickets, a new session cache per connection")
    parser.add_argument("--small-records", action="store_true",
                        help="write replies in TLS records of 1 KiB with Nagle's algorithm on, as the "
                             "real server does (a client that delays its acknowledgements waits)")
    parser.add_argument("--pair", action="store_true",
                        help="serve a second master on its own ports; each replicates its changes to the other")
    parser.add_argument("--replication-delay", type=float, default=0.0,
                        help="seconds before a change on one master of a pair shows on the other")
    parser.add_argument("--ca-cert", help="the cluster's CA certificate: it signs the masters' "
                        "certificates, and client certificates that it signed log in")
    parser.add_argument("--ca-key", help="the private key of --ca-cert")
    parser.add_argument("--tls-name", action="append",
                        help="a name the master's certificate carries (repeatable; with --ca-cert; "
                             "default: localhost and 127.0.0.1)")
    parser.add_argument("--peer-tls-name", action="append",
                        help="the same for the second master of --pair (default: those of --tls-name)")
    parser.add_argument("--handshake-ca", action="append", default=[],
                        help="a further authority whose client certificates the handshake takes, "
                             "although they log in as no one (repeatable; with --ca-cert)")
    args = parser.parse_args()
    if bool(args.ca_cert) != bool(args.ca_key):
        parser.error("--ca-cert and --ca-key go together")
    model.VERBOSE = args.verbose

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())

    temp_dir = None
    cert_dir = args.cert_dir
    if not cert_dir:
        temp_dir = tempfile.mkdtemp(prefix="fake-korvia2-")
        cert_dir = temp_dir
    try:
        ports = [(args.port, args.control_port)] + ([(0, 0)] if args.pair else [])
        certificates = master_certificates(cert_dir, args, len(ports))
        client_cas = ([args.ca_cert] + args.handshake_ca) if args.ca_cert else []

        masters = []
        for (port, control_port), (cert, key) in zip(ports, certificates):
            def new_context(cert=cert, key=key):
                return tls_context(cert, key, client_cas, args.no_tls_resumption)

            # Refusing resumption, each connection gets a context of its own, so that
            # no session of an earlier one is known.
            context = new_context if args.no_tls_resumption else new_context()
            state = State(args.float_numbers, args.small_records)
            state.replication_delay = args.replication_delay
            api = Api(state, args.user, args.password)
            tls = TlsServer(state, api, context, port, stop)
            if args.ca_cert:
                tls.logins = ClientLogins(args.ca_cert)
            tls.cert_path = cert
            control = ControlServer(("127.0.0.1", control_port), make_control_handler(state, tls))
            masters.append((state, tls, control))
        if args.pair:
            masters[0][0].peer, masters[1][0].peer = masters[1][0], masters[0][0]
    except Exception as e:
        sys.stderr.write("fake_korvia2: cannot start: %s\n" % e)
        if temp_dir:
            shutil.rmtree(temp_dir, ignore_errors=True)
        return 1

    for _, tls, control in masters:
        threading.Thread(target=tls.serve, daemon=True).start()
        threading.Thread(target=control.serve_forever, kwargs={"poll_interval": 0.25},
                         daemon=True).start()

    if not args.ignore_stdin:
        def watch_stdin():
            try:
                while os.read(0, 65536):
                    pass
            except OSError:
                pass
            stop.set()
        threading.Thread(target=watch_stdin, daemon=True).start()

    def addresses(tls, control):
        return {
            "port": tls.port,
            "base_url": "https://127.0.0.1:%d/v1" % tls.port,
            "root_url": "https://127.0.0.1:%d" % tls.port,
            "control_url": "http://127.0.0.1:%d" % control.server_address[1],
            "cert_path": os.path.abspath(tls.cert_path),
        }

    ready = addresses(*masters[0][1:])
    if args.ca_cert:
        ready["ca_path"] = os.path.abspath(args.ca_cert)
    if args.pair:
        ready["peer"] = addresses(*masters[1][1:])
    sys.stdout.write(json.dumps(ready) + "\n")
    sys.stdout.flush()
    # Nothing else goes to stdout; a reader that stops draining it cannot block us.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.close(devnull)

    while not stop.wait(0.5):
        pass
    log("stopping")
    for _, tls, control in masters:
        try:
            tls.sock.close()
            control.socket.close()
        except OSError:
            pass
    if temp_dir:
        shutil.rmtree(temp_dir, ignore_errors=True)
    sys.stderr.flush()
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
