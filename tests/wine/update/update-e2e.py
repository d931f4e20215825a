#!/usr/bin/env python3
"""The self-update end to end: the real program (its test build, korvalin_update_host.exe,
copied as Korvalin.exe into a scratch installation) against a local HTTPS server on 127.0.0.1
whose certificate is signed by a test CA trusted in this Wine prefix only.

  update-e2e.py <wine> <korvalin_update_host.exe> <Korvalin_Updater.exe> <korvalin_probe.exe>
                <korvalin_trust_ca.exe>

Driven with real X input (xdotool) on the Xvfb display; elements are found through the
program's KORVALIN_UI_TRACE lines. Cases:
  success          newer release -> update window -> download -> signature checked -> the
                   updater replaces the installation and starts the new Korvalin.exe (the
                   probe, which writes probe-args.txt)
  bad signature, truncated download, plain-http address, a server that never answers:
                   the "Update error" box, closed with its OK button; the installation is
                   left byte for byte as it was.
"""
import hashlib
import http.server
import json
import os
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
wine, host_exe, updater_exe, probe_exe, trust_exe = sys.argv[1:6]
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
    def __init__(self):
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
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Content-Type", "application/octet-stream")
                self.end_headers()
                if kind == "truncated":  # half of what it announced, then the connection is cut
                    self.wfile.write(body[:len(body) // 2])
                    self.wfile.flush()
                    self.close_connection = True
                    return
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Threading(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.httpd = Threading(("127.0.0.1", 0), Handler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(os.path.join(work, "server.pem"), os.path.join(work, "server.key"))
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
    def __init__(self, folder, env):
        self.folder = folder
        self.out = os.path.join(work, "stdout-%d.txt" % time.monotonic_ns())
        e = dict(os.environ)
        e.update(env)
        e["KORVALIN_UI_TRACE"] = "1"
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([wine, os.path.join(folder, "Korvalin.exe")], cwd=folder, env=e,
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
    "bad signature": "The signature of the downloaded update is not valid",
    "truncated download": "",
    "plain http": "Only https:// addresses",
    "never answers": "",
}


def case(name, feed_release, files, expect_success, wait_error=60):
    folder = os.path.join(work, "install-" + name.replace(" ", "-"))
    os.makedirs(folder)
    shutil.copy(host_exe, os.path.join(folder, "Korvalin.exe"))
    shutil.copy(updater_exe, os.path.join(folder, "Korvalin_Updater.exe"))
    before = snapshot(folder)
    server.routes = {"/feed": ("ok", json.dumps(feed_release).encode())}
    server.routes.update(files)
    k = Korvalin(folder, {"KORVALIN_TEST_FEED_URL": server.url("/feed"), "KORVALIN_TEST_PUBLIC_KEY": public_key})
    problems = []
    try:
        button = open_update_window(k)
        if not button:
            problems.append("the update window did not open; output:\n" + open(k.out, errors="replace").read()[-3000:])
            return problems
        k.click(button)
        if expect_success:
            if not k.exited(60):
                problems.append("Korvalin did not end after the hand-over")
            marker = os.path.join(folder, "probe-args.txt")
            if not wait_until(lambda: os.path.exists(marker), 30):
                problems.append("the new Korvalin.exe was not started; updater log:\n" +
                                open(os.path.join(folder, "Korvalin_Updater.log"), errors="replace").read()
                                if os.path.exists(os.path.join(folder, "Korvalin_Updater.log")) else "no updater log")
            with open(os.path.join(folder, "Korvalin.exe"), "rb") as a, open(probe_exe, "rb") as b:
                if a.read() != b.read():
                    problems.append("Korvalin.exe was not replaced by the release's")
            for left in ("_update.zip", "_update.zip.part"):
                if os.path.exists(os.path.join(folder, left)):
                    problems.append(left + " was left behind")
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
            log = open(os.path.join(folder, "log.txt"), errors="replace").read() if os.path.exists(
                os.path.join(folder, "log.txt")) else ""
            if "Update error: " + REASONS[name] not in log:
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
    good_sig = sign(archive)
    bad_sig = bytes([good_sig[0] ^ 1]) + good_sig[1:]

    cases = [
        ("success", release(server.url("/a.zip"), server.url("/a.zip.sig")),
         {"/a.zip": ("ok", archive), "/a.zip.sig": ("ok", good_sig)}, True, 60),
        ("bad signature", release(server.url("/a.zip"), server.url("/a.zip.sig")),
         {"/a.zip": ("ok", archive), "/a.zip.sig": ("ok", bad_sig)}, False, 60),
        ("truncated download", release(server.url("/a.zip"), server.url("/a.zip.sig")),
         {"/a.zip": ("truncated", archive), "/a.zip.sig": ("ok", good_sig)}, False, 60),
        ("plain http", release(server.url("/a.zip", "http"), server.url("/a.zip.sig")),
         {"/a.zip": ("ok", archive), "/a.zip.sig": ("ok", good_sig)}, False, 60),
        # The receive time-out (30 s) ends it.
        ("never answers", release(server.url("/a.zip"), server.url("/a.zip.sig")),
         {"/a.zip": ("stall", b""), "/a.zip.sig": ("ok", good_sig)}, False, 90),
    ]
    only = os.environ.get("KORVALIN_UPDATE_E2E_ONLY")
    for name, feed, files, success, wait in cases:
        if only and only != name:
            continue
        started = time.monotonic()
        problems = case(name, feed, files, success, wait)
        status = "ok" if not problems else "FAILED"
        print("%-20s %s (%.1f s)" % (name, status, time.monotonic() - started), flush=True)
        for p in problems:
            print("  " + p, flush=True)
        if problems:
            failures.append(name)
    server.close()
finally:
    kill_korvalin()
    if os.path.exists(os.path.join(work, "ca.der")):
        subprocess.run([wine, trust_exe, windows_path(os.path.join(work, "ca.der")), "remove"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)

sys.exit(1 if failures else 0)
