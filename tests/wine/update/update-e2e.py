#!/usr/bin/env python3
"""The self-update end to end: the real program (its test build, korvalin_update_host.exe,
copied as Korvalin.exe into a scratch installation) and the updater (its test build,
korvalin_test_updater.exe, copied as Korvalin_Updater.exe), both with the test's public key,
against a local HTTPS server on 127.0.0.1 whose certificate is signed by a test CA trusted in
this Wine prefix only.

  update-e2e.py <wine> <korvalin_update_host.exe> <korvalin_test_updater.exe> <korvalin_probe.exe>
                <korvalin_trust_ca.exe> <korvalin_http_probe.exe>

Driven with real X input (xdotool) on the Xvfb display; elements are found through the
program's KORVALIN_UI_TRACE lines. Cases:
  success          newer release -> update window -> download -> signature checked -> the
                   updater replaces the installation and starts the new Korvalin.exe (the
                   probe, which writes probe-args.txt)
  other working folder
                   the same, with Korvalin.exe started from another folder: the release goes
                   into the folder of Korvalin.exe
  bad signature, replayed older release, truncated download, plain-http address, a server
  that never answers:
                   the "Update error" box, closed with its OK button; the installation is
                   left byte for byte as it was.
  changed after download
                   the archive is replaced on disk once Korvalin has handed over: the updater
                   refuses it and the installation is left as it was.
And the real WinHTTP layer alone (korvalin_http_probe.exe): a redirect chain followed, an
https->http redirect refused, an untrusted certificate refused, and a server that trickles or
never answers ended by the request's deadline as a time-out.
"""
import hashlib
import http.server
import json
import os
import re
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

ASSET = "korvalin-x86-noaot-net.zip"
wine, host_exe, updater_exe, probe_exe, trust_exe, http_probe_exe = sys.argv[1:7]
work = tempfile.mkdtemp(prefix="korvalin-update-e2e-")
failures = []


def run(*args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def wait_until(condition, timeout, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


# ------------------------------------------------------------------ keys and certificates
def make_keys():
    d = work
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", f"{d}/ca.key", "-out", f"{d}/ca.pem", "-days", "2", "-subj", "/CN=Korvalin Test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "x509", "-in", f"{d}/ca.pem", "-outform", "DER", "-out", f"{d}/ca.der")
    run("openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", f"{d}/server.key", "-out", f"{d}/server.csr", "-subj", "/CN=127.0.0.1")
    # Wine matches the host name against DNS names only, so 127.0.0.1 is named both ways.
    with open(f"{d}/ext.cnf", "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("openssl", "x509", "-req", "-in", f"{d}/server.csr", "-CA", f"{d}/ca.pem", "-CAkey", f"{d}/ca.key",
        "-CAcreateserial", "-out", f"{d}/server.pem", "-days", "2", "-extfile", f"{d}/ext.cnf")
    run("openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", f"{d}/signing.key")
    der = run("openssl", "ec", "-in", f"{d}/signing.key", "-pubout", "-outform", "DER").stdout
    return der[-65:].hex()


def signature_file(archive, version="9.0.0", asset=ASSET):
    """The release's .sig: the signed statement of version, asset and SHA-256, and its signature."""
    statement = ("korvalin-release 1\nversion=%s\nasset=%s\nsha256=%s\n" %
                 (version, asset, hashlib.sha256(archive).hexdigest())).encode()
    return statement + b"signature=" + sign(statement).hex().encode() + b"\n"


def sign(data):
    path = os.path.join(work, "to-sign.bin")
    with open(path, "wb") as f:
        f.write(data)
    der = run("openssl", "dgst", "-sha256", "-sign", os.path.join(work, "signing.key"), path).stdout
    # DER SEQUENCE { INTEGER r, INTEGER s } -> r || s, 32 bytes each.
    at = 2 if der[1] < 0x80 else 3
    values = []
    for _ in range(2):
        assert der[at] == 0x02
        n = der[at + 1]
        values.append(int.from_bytes(der[at + 2:at + 2 + n], "big"))
        at += 2 + n
    return values[0].to_bytes(32, "big") + values[1].to_bytes(32, "big")


# ------------------------------------------------------------------ the server
class Server:
    def __init__(self, cert="server.pem", key="server.key"):
        self.routes = {}
        self.requests = []
        self.stop = threading.Event()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                owner.requests.append(self.path)
                route = owner.routes.get(self.path)
                if route is None:
                    self.send_error(404)
                    return
                kind, body = route
                if kind == "stall":  # accepts, reads the request, never answers
                    owner.stop.wait(120)
                    return
                if kind == "redirect":  # to the address in `body`
                    self.send_response(302)
                    self.send_header("Location", body)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                if kind == "truncated":  # half of what it announced, then the connection is cut
                    self.wfile.write(body[:len(body) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                if kind == "trickle":  # one byte every half second
                    for i in range(len(body)):
                        if owner.stop.wait(0.5):
                            return
                        try:
                            self.wfile.write(body[i:i + 1])
                            self.wfile.flush()
                        except OSError:
                            return
                    return
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Threading(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.httpd = Threading(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(work, cert), os.path.join(work, key))
        self.httpd.socket = ctx.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path, scheme="https"):
        return f"{scheme}://127.0.0.1:{self.port}{path}"

    def close(self):
        self.stop.set()
        self.httpd.shutdown()


# ------------------------------------------------------------------ the program
def windows_path(path):
    return run(wine, "winepath", "-w", path).stdout.decode().strip()


class Korvalin:
    def __init__(self, folder, env, cwd=None):
        self.folder = folder
        self.out = os.path.join(work, "stdout-%d.txt" % time.monotonic_ns())
        e = dict(os.environ)
        e.update(env)
        e["KORVALIN_UI_TRACE"] = "1"
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([wine, os.path.join(folder, "Korvalin.exe")], cwd=cwd or folder, env=e,
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)

    def elements(self):
        """The last trace line of each (element, window title)."""
        found = {}
        with open(self.out, "rb") as f:
            for raw in f.read().decode("utf-8", "replace").splitlines():
                parts = raw.strip().split(" ", 6)
                if raw.startswith("closed "):
                    title = raw.strip()[len("closed "):]
                    found = {key: rect for key, rect in found.items() if key[1] != title}
                elif len(parts) >= 6 and parts[0] == "element":
                    title = parts[6] if len(parts) > 6 else ""
                    found[(parts[1], title)] = tuple(int(v) for v in parts[2:6])
        return found

    def element(self, name, title=None):
        for (n, t), rect in self.elements().items():
            if n == name and (title is None or t == title):
                return rect
        return None

    def click(self, rect):
        x, y, w, h = rect
        subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)

    def exited(self, timeout):
        try:
            return self.process.wait(timeout) is not None
        except subprocess.TimeoutExpired:
            return False


def kill_korvalin():
    subprocess.run([wine, "taskkill", "/F", "/IM", "Korvalin.exe"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def snapshot(folder):
    files = {}
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            rel = os.path.relpath(p, folder)
            if rel in ("log.txt", "settings.json") or rel.startswith("keybinds"):
                continue  # the program's own files, written as it runs
            with open(p, "rb") as f:
                files[rel] = hashlib.sha256(f.read()).hexdigest()
    return files


def open_update_window(k):
    """Taps the status page's update line until the update window shows its download button
    (the line opens it only once the check has found the release)."""
    def shown():
        button = k.element("ButtonDownload", "UPDATE")
        if button:
            return button
        line = k.element("TextUpdateStatus1")
        if line:
            k.click(line)
        return None
    return wait_until(shown, 30, step=0.5)


# The reason the log gives for each failure (part of its "Update error: ..." line).
REASONS = {
    "bad signature": "signature is not valid",
    "replayed older release": "signature is for version 0.9.0, not 9.0.0",
    "truncated download": "",
    "plain http": "Only https:// addresses",
    "never answers": "took too long to answer",
}


def updater_log(folder):
    path = os.path.join(folder, "update_log.txt")
    return open(path, errors="replace").read() if os.path.exists(path) else "no updater log"


def case(name, feed_release, files, expect, wait_error=60):
    """`expect`: "success", "error" (the Update error box) or "changed" (the archive replaced
    after the hand-over, refused by the updater)."""
    folder = os.path.join(work, "install-" + name.replace(" ", "-"))
    os.makedirs(folder)
    shutil.copy(host_exe, os.path.join(folder, "Korvalin.exe"))
    shutil.copy(updater_exe, os.path.join(folder, "Korvalin_Updater.exe"))
    cwd = None
    if name == "other working folder":
        cwd = os.path.join(work, "start-in-" + name.replace(" ", "-"))
        os.makedirs(cwd)
    before = snapshot(folder)
    server.routes = {"/feed": ("ok", json.dumps(feed_release).encode())}
    server.routes.update(files)
    k = Korvalin(folder, {"KORVALIN_TEST_FEED_URL": server.url("/feed"), "KORVALIN_TEST_PUBLIC_KEY": public_key}, cwd)
    problems = []
    try:
        button = open_update_window(k)
        if not button:
            problems.append("the update window did not open; output:\n" + open(k.out, errors="replace").read()[-3000:])
            return problems
        k.click(button)
        if expect == "changed":
            # The hand-over: Korvalin ends and the updater waits 2 s before it reads the
            # archive; a planted one takes its place at once.
            if not k.exited(60):
                problems.append("Korvalin did not end after the hand-over")
            with zipfile.ZipFile(os.path.join(folder, "_update.zip"), "w") as z:
                z.writestr("Korvalin.exe", b"planted")
            if not wait_until(lambda: "not the archive its signature names" in updater_log(folder), 30):
                problems.append("the updater did not refuse the changed archive; updater log:\n" + updater_log(folder))
            after = snapshot(folder)
            if after.get("Korvalin.exe") != before["Korvalin.exe"] or os.path.exists(os.path.join(folder, "probe-args.txt")):
                problems.append("the installation changed or a program was started")
        elif expect == "success":
            if not k.exited(60):
                problems.append("Korvalin did not end after the hand-over")
            marker = os.path.join(folder, "probe-args.txt")
            if not wait_until(lambda: os.path.exists(marker), 30):
                problems.append("the new Korvalin.exe was not started; updater log:\n" + updater_log(folder))
            with open(os.path.join(folder, "Korvalin.exe"), "rb") as a, open(probe_exe, "rb") as b:
                if a.read() != b.read():
                    problems.append("Korvalin.exe was not replaced by the release's")
            for left in ("_update.zip", "_update.zip.part", "_update.zip.sig"):
                if os.path.exists(os.path.join(folder, left)):
                    problems.append(left + " was left behind")
            if cwd and any(n.startswith(("_update", "Korvalin")) for n in os.listdir(cwd)):
                problems.append("the update wrote into the working folder: %r" % os.listdir(cwd))
        else:
            ok = wait_until(lambda: k.element("OkButton", "Update error"), wait_error, step=0.2)
            if not ok:
                problems.append("no \"Update error\" box; output:\n" + open(k.out, errors="replace").read()[-3000:])
                return problems
            k.click(ok)
            # The box closes, and the update window with it.
            if not wait_until(lambda: not k.element("OkButton", "Update error") and not k.element("TextReleaseTitle", "UPDATE")
                              or k.process.poll() is not None, 20):
                problems.append("the box or the update window did not close")
            if k.process.poll() is not None:
                problems.append("Korvalin ended after the update error")
            after = snapshot(folder)
            if after != before:
                problems.append("the installation changed: %r -> %r" % (before, after))
            log_file = os.path.join(cwd or folder, "log.txt")
            log = open(log_file, errors="replace").read() if os.path.exists(log_file) else ""
            if not any("Update error: " in line and REASONS[name] in line for line in log.splitlines()):
                problems.append("the log has no update error line for this failure:\n" + log[-2000:])
        return problems
    finally:
        if k.process.poll() is None:
            kill_korvalin()
            k.exited(20)
        kill_korvalin()


def release(archive_url, sig_url):
    return {"tag_name": "9.0.0", "name": "Korvalin 9.0.0", "body": "## Changes\r\n- Test release",
            "assets": [{"name": ASSET, "browser_download_url": archive_url},
                       {"name": ASSET + ".sig", "browser_download_url": sig_url}]}


try:
    if shutil.which("xdotool") is None or not os.environ.get("DISPLAY"):
        print("needs xdotool and an X display (scripts/test.sh runs it inside xvfb-run)")
        sys.exit(1)
    public_key = make_keys()
    trust = subprocess.run([wine, trust_exe, windows_path(os.path.join(work, "ca.der"))],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if trust.returncode != 0:
        print("the test CA could not be trusted:", trust.stdout.decode(errors="replace"))
        sys.exit(1)
    server = Server()

    archive_path = os.path.join(work, ASSET)
    with zipfile.ZipFile(archive_path, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(probe_exe, "Korvalin.exe")
        z.write(updater_exe, "Korvalin_Updater.exe")
    archive = open(archive_path, "rb").read()
    good_sig = signature_file(archive)
    bad_sig = good_sig[:-2] + (b"0" if good_sig[-2:-1] != b"0" else b"1") + b"\n"
    # A genuine older release, signed as such, served under the newer tag.
    replayed_sig = signature_file(archive, version="0.9.0")

    def files(sig, kind="ok"):
        return {"/a.zip": (kind, archive if kind != "stall" else b""), "/a.zip.sig": ("ok", sig)}

    feed = release(server.url("/a.zip"), server.url("/a.zip.sig"))
    cases = [
        ("success", feed, files(good_sig), "success", 60),
        ("other working folder", feed, files(good_sig), "success", 60),
        ("bad signature", feed, files(bad_sig), "error", 60),
        ("replayed older release", feed, files(replayed_sig), "error", 60),
        ("truncated download", feed, files(good_sig, "truncated"), "error", 60),
        ("plain http", release(server.url("/a.zip", "http"), server.url("/a.zip.sig")), files(good_sig), "error", 60),
        # The wait for the headers (30 s) ends it, as a time-out.
        ("never answers", feed, files(good_sig, "stall"), "error", 90),
        ("changed after download", feed, files(good_sig), "changed", 60),
    ]
    only = os.environ.get("KORVALIN_UPDATE_E2E_ONLY")  # a regular expression of case names

    def report(name, started, problems):
        status = "ok" if not problems else "FAILED"
        print("%-24s %s (%.1f s)" % (name, status, time.monotonic() - started), flush=True)
        for p in problems:
            print("  " + p, flush=True)
        if problems:
            failures.append(name)

    # The WinHTTP layer alone: one request each through korvalin_http_probe.exe.
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
        "-keyout", os.path.join(work, "stranger.key"), "-out", os.path.join(work, "stranger.pem"), "-days", "2",
        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:127.0.0.1")
    stranger = Server("stranger.pem", "stranger.key")
    stranger.routes = {"/x": ("ok", b"hello")}
    server.routes = {
        "/r1": ("redirect", server.url("/r2")), "/r2": ("redirect", "/r3"), "/r3": ("redirect", server.url("/body")),
        "/body": ("ok", b"x" * 1000),
        "/to-http": ("redirect", server.url("/body", "http")),
        "/trickle": ("trickle", b"y" * 100),
        "/trickle-short": ("trickle", b"y" * 20),
        "/stall": ("stall", b""),
    }
    http_cases = [
        # name, address, time limit (ms), minimum rate, expected status, body bytes, at most seconds
        ("redirect chain", server.url("/r1"), 60000, 0, "Ok", 1000, 30),
        ("https to http redirect", server.url("/to-http"), 60000, 0, "NotHttps", 0, 30),
        ("untrusted certificate", stranger.url("/x"), 60000, 0, "Network", 0, 30),
        ("trickling server", server.url("/trickle"), 3000, 0, "TimedOut", 0, 15),
        # Two bytes a second against a minimum of a hundred: behind from the start.
        ("trickling under a rate", server.url("/trickle"), 2000, 100, "TimedOut", 0, 15),
        # The same server keeps up with a minimum of one byte a second, past the time limit.
        ("trickling over a rate", server.url("/trickle-short"), 2000, 1, "Ok", 20, 30),
        ("server that never answers", server.url("/stall"), 3000, 0, "TimedOut", 0, 15),
    ]
    for name, url, limit, rate, want, size, most in http_cases:
        if only and not re.search(only, name):
            continue
        started = time.monotonic()
        answer = subprocess.run([wine, http_probe_exe, url, str(limit), str(rate)], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=120).stdout.decode(errors="replace").strip()
        took = time.monotonic() - started
        parts = answer.split(" ", 3)
        problems = []
        if len(parts) < 3 or parts[0] != want or (want == "Ok" and int(parts[2]) != size):
            problems.append("expected %s (%d bytes), got: %s" % (want, size, answer))
        if took > most:
            problems.append("took %.1f s, more than %d s" % (took, most))
        report("http: " + name, started, problems)
    stranger.close()

    for name, feed_release, routes, expect, wait in cases:
        if only and not re.search(only, name):
            continue
        started = time.monotonic()
        report(name, started, case(name, feed_release, routes, expect, wait))
    server.close()
finally:
    kill_korvalin()
    if os.path.exists(os.path.join(work, "ca.der")):
        subprocess.run([wine, trust_exe, windows_path(os.path.join(work, "ca.der")), "remove"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
