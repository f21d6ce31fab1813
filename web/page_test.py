#!/usr/bin/python3
"""The browser version of the game in headless chromium against a real velkarn-server --web.

Usage: page_test.py SERVER_BINARY WEB_DIR SCRIPT OUT_DIR

Starts the server on a free loopback port with a fresh database, opens /play/ in chromium (a phone
held sideways: 915x412 CSS pixels, touch), and plays as a player does, with trusted touch events on
the buttons the game drew: the log-in form, a new account and team, a normal match skipped to its
end, then a reload that must find the profile kept, all written as SCRIPT in the game's own script
language (plus "load", "expect_key" and "time", the mean frame time over "count" frames, 120 unless
given). Screenshots go to OUT_DIR and each must show drawn content. Prints a JSON line of figures;
exit code 0 when every step passed.
"""
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zlib

import websocket  # Debian: python3-websocket

STEP_TIMEOUT = 90.0


class Failure(Exception):
    pass


class Page:
    def __init__(self, url, out_dir, width=915, height=412):
        self.out_dir = out_dir
        self.profile = tempfile.mkdtemp(prefix="velkarn-chromium-")
        args = ["chromium", "--headless=new", "--disable-gpu", "--use-gl=angle", "--use-angle=swiftshader",
                "--enable-unsafe-swiftshader", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % (width, height), "--hide-scrollbars", "about:blank"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # chromium refuses to start as root otherwise
        self.chrome = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        ws_url = None
        end = time.time() + 30
        while ws_url is None and time.time() < end:
            line = self.chrome.stderr.readline()
            if not line and self.chrome.poll() is not None:
                raise Failure("chromium did not start")
            m = re.search(r"DevTools listening on (ws://\S+)", line)
            ws_url = m.group(1) if m else None
        if ws_url is None:
            raise Failure("chromium gave no DevTools address")
        self.sock = websocket.create_connection(ws_url, timeout=60)
        self.n = 0
        self.console = []
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Runtime.enable")
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=2,
                  mobile=True)
        self.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)
        self.url = url

    def call(self, method, **params):
        self.n += 1
        msg = {"id": self.n, "method": method, "params": params}
        if getattr(self, "session", None) and not method.startswith("Target."):
            msg["sessionId"] = self.session
        self.sock.send(json.dumps(msg))
        while True:
            r = json.loads(self.sock.recv())
            if r.get("method") == "Runtime.consoleAPICalled":
                text = " ".join(str(a.get("value", a.get("description", ""))) for a in r["params"]["args"])
                self.console.append(text)
            if r.get("id") == self.n:
                if "error" in r:
                    raise Failure("%s: %s" % (method, r["error"]))
                return r.get("result", {})

    def js(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in r:
            raise Failure("page script failed: %s" % r["exceptionDetails"].get("text"))
        return r.get("result", {}).get("value")

    def game(self, fn, arg):
        return self.js("Module.ccall(%s, 'string', ['string'], [%s])" % (json.dumps(fn), json.dumps(arg)))

    def load(self):
        self.console.clear()
        t0 = time.time()
        self.call("Page.navigate", url=self.url)
        self.wait(lambda: any("velkarn: running" in c for c in self.console) or None, "the game to start")
        return time.time() - t0

    def wait(self, probe, what, timeout=STEP_TIMEOUT):
        end = time.time() + timeout
        while time.time() < end:
            value = probe()
            if value:
                return value
            time.sleep(0.1)
            self.call("Runtime.evaluate", expression="0")  # collects console lines meanwhile
        raise Failure("timed out waiting for %s\n  last console lines:\n    %s" %
                      (what, "\n    ".join(self.console[-15:])))

    def where(self, name):
        rect = self.game("velkarn_locate", name)
        if not rect:
            return None
        x, y, w, h = (float(v) for v in rect.split())
        return (x + w / 2, y + h / 2)

    def touch(self, x, y):
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        time.sleep(0.05)
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])
        time.sleep(0.25)

    def css(self, x, y):
        """A reference-screen point in CSS pixels of the canvas."""
        text = self.js("Module.ccall('velkarn_to_window', 'string', ['number', 'number'], [%f, %f])" % (x, y))
        return tuple(float(v) for v in text.split())

    def fingers(self, kind, points):
        self.call("Input.dispatchTouchEvent", type=kind,
                  touchPoints=[{"x": x, "y": y, "id": i} for i, (x, y) in enumerate(points)])
        time.sleep(0.05)

    def tap(self, name, timeout=STEP_TIMEOUT):
        x, y = self.wait(lambda: self.where(name), "%s to be on screen" % name, timeout)
        self.touch(x, y)

    def frame_ms(self, frames=120):
        """Mean time between the page's frames over a couple of seconds, in milliseconds."""
        return self.js("""new Promise(done => { let n = 0, t0 = 0;
            const tick = t => { if (n === 0) t0 = t; if (n++ < %d) requestAnimationFrame(tick);
                                else done((t - t0) / (n - 1)); };
            requestAnimationFrame(tick); })""" % frames)

    def type_into(self, name, text):
        self.tap(name)
        self.call("Input.insertText", text=text)
        time.sleep(0.2)

    def ui(self):
        return json.loads(self.game("velkarn_dump", "ui") or "{}")

    def profile_dump(self):
        return json.loads(self.game("velkarn_dump", "profile") or "{}")

    def shown(self, name):
        return self.where(name) is not None

    def screenshot(self, name):
        data = base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"])
        path = os.path.join(self.out_dir, name + ".png")
        with open(path, "wb") as f:
            f.write(data)
        if distinct_colours(data) < 8:
            raise Failure("screenshot %s shows nothing drawn" % path)
        return path

    def close(self):
        try:
            self.sock.close()
        finally:
            self.chrome.terminate()
            try:
                self.chrome.wait(10)
            except subprocess.TimeoutExpired:
                self.chrome.kill()
            shutil.rmtree(self.profile, ignore_errors=True)


def distinct_colours(png):
    """How many colours a PNG's pixels use (8-bit RGB or RGBA, as chromium writes them)."""
    pos, idat, width, height, ctype = 8, b"", 0, 0, 0
    while pos < len(png):
        length = int.from_bytes(png[pos:pos + 4], "big")
        kind = png[pos + 4:pos + 8]
        body = png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, ctype = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big"), body[9]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    colours, prev = set(), bytearray(stride)
    for row in range(0, height):
        start = row * (stride + 1)
        ftype, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        if row % 8 == 0:
            for i in range(0, stride, bpp * 8):
                colours.add(bytes(line[i:i + 3]))
        prev = line
    return len(colours)


def start_server(binary, web_dir, work):
    db = os.path.join(work, "server.db")
    log = open(os.path.join(work, "server.log"), "w")
    proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--db", "sqlite:" + db, "--web", web_dir,
                             "--seed-ladder", "60"], stdout=subprocess.PIPE, stderr=log, text=True)
    line = proc.stdout.readline()
    m = re.match(r"listening (http://\S+)", line)
    if not m:
        proc.kill()
        raise Failure("velkarn-server did not start: %r" % line)
    return proc, m.group(1)


def profile_value(page, key):
    return page.profile_dump().get(key)


def holds(page, cond):
    """A script's wait_until conditions, read from the page's dumps."""
    ui = None
    for k, v in cond.items():
        if k == "scene" and page.ui().get("scene") != v:
            return False
        if k == "shown" and not page.shown(v):
            return False
        if k == "hidden" and page.shown(v):
            return False
        if k == "key":
            value = profile_value(page, v)
            if "equals" in cond and value != cond["equals"]:
                return False
            if "at_least" in cond and (value is None or value < cond["at_least"]):
                return False
        if k in ("text", "text_contains"):
            ui = ui or page.ui()
            name, want = v
            text = ui.get("texts", {}).get(name, ui.get("inputs", {}).get(name))
            if text is None or not (text == want if k == "text" else want in text):
                return False
    return True


KEYS = {"space": (" ", "Space", 32), "return": ("Enter", "Enter", 13), "escape": ("Escape", "Escape", 27),
        "backspace": ("Backspace", "Backspace", 8), "tab": ("Tab", "Tab", 9)}


def run_script(page, path, report):
    """Plays a script in the game's own script language, every press a finger on the glass."""
    for number, line in enumerate(open(path), 1):
        line = line.strip()
        if not line or line.startswith("#") or line.startswith("//"):
            continue
        step = json.loads(line)
        try:
            if "load" in step:
                report.setdefault("seconds_to_first_frame", []).append(round(page.load(), 2))
            elif "click" in step:
                page.tap(step["click"], step.get("timeout", STEP_TIMEOUT))
            elif "tap" in step:
                def tap_once():
                    x, y = (float(v) for v in page.js(
                        "Module.ccall('velkarn_to_window', 'string', ['number', 'number'], [%f, %f])" %
                        tuple(step["tap"])).split())
                    page.touch(x, y)
                tap_once()
                # "until": tap again while the condition does not hold (a screen that reloads under
                # the finger shows its first page again, and a player taps once more).
                if "until" in step:
                    end = time.time() + float(step.get("timeout", STEP_TIMEOUT))
                    while not holds(page, step["until"]):
                        if time.time() > end:
                            raise Failure("timed out tapping until %s" % json.dumps(step["until"]))
                        time.sleep(1.0)
                        if not holds(page, step["until"]):
                            tap_once()
            elif "type" in step:
                page.type_into(*step["type"])
            elif "key" in step:
                key, code, vk = KEYS[step["key"]]
                for kind in ("keyDown", "keyUp"):
                    page.call("Input.dispatchKeyEvent", type=kind, key=key, code=code,
                              windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk)
            elif "drag" in step:
                (ax, ay), (bx, by) = (page.css(*p) for p in step["drag"])
                page.fingers("touchStart", [(ax, ay)])
                for i in range(1, 11):
                    page.fingers("touchMove", [(ax + (bx - ax) * i / 10, ay + (by - ay) * i / 10)])
                page.fingers("touchEnd", [])
            elif "pinch" in step:
                (cx, cy), d0, d1 = page.css(*step["pinch"][0]), step["pinch"][1], step["pinch"][2]
                scale = page.css(1920, 0)[0] - page.css(0, 0)[0]
                spread = lambda d: [(cx - d * scale / 3840, cy), (cx + d * scale / 3840, cy)]
                page.fingers("touchStart", spread(d0))
                for i in range(1, 11):
                    page.fingers("touchMove", spread(d0 + (d1 - d0) * i / 10))
                page.fingers("touchEnd", [])
            elif "camera" in step:
                now = [float(v) for v in (page.game("velkarn_camera", "") or "").split()]
                if not now:
                    raise Failure("no camera on screen")
                want = step["camera"]
                if want == "keep":
                    report["_camera"] = now
                else:
                    was = report.get("_camera")
                    moved = sum((a - b) ** 2 for a, b in zip(now, was)) ** 0.5
                    if want == "panned" and not (moved > 0.5 and abs(now[1] - was[1]) < 0.01):
                        raise Failure("the camera did not pan: %s -> %s" % (was, now))
                    if want == "closer" and not now[1] < was[1] - 0.1:
                        raise Failure("the camera did not come closer: %s -> %s" % (was, now))
                    report["_camera"] = now
            elif "frames" in step:
                time.sleep(max(0.1, int(step["frames"]) / 30.0))  # the page runs at 30 to 60 frames a second
            elif "wait" in step:
                time.sleep(float(step["wait"]))
            elif "wait_until" in step:
                page.wait(lambda: holds(page, step["wait_until"]), json.dumps(step["wait_until"]),
                          float(step.get("timeout", STEP_TIMEOUT)))
                time.sleep(0.4)  # a player reads what came up before the next touch
            elif "screenshot" in step:
                page.screenshot(step["screenshot"])
            elif "expect_key" in step:
                key, want = step["expect_key"]
                got = profile_value(page, key)
                if got != want:
                    raise Failure("%s is %r, expected %r" % (key, got, want))
            elif "time" in step:
                report[step["time"]] = round(page.frame_ms(step.get("count", 120)), 2)
            else:
                raise Failure("unknown step")
        except Failure as e:
            raise Failure("%s line %d (%s): %s" % (os.path.basename(path), number, line, e))


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    binary, web_dir, script, out_dir = sys.argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix="velkarn-web-test-")
    server, base = start_server(binary, web_dir, work)
    page = None
    try:
        page = Page(base + "/play/", out_dir)
        report = {}
        run_script(page, script, report)
        print(json.dumps({k: v for k, v in report.items() if not k.startswith("_")}))
        return 0
    except Failure as e:
        print("web test: %s" % e, file=sys.stderr)
        if page:
            try:
                page.screenshot("web-failed")
            except Exception:
                pass
        return 1
    finally:
        if page:
            page.close()
        server.terminate()
        server.wait(10)
        if os.environ.get("VELKARN_E2E_KEEP") != "1":
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
