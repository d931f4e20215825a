#!/usr/bin/env python3
"""The real Korvalin.exe in a scratch folder under Wine on the Xvfb display, driven with real X
input (xdotool) as a player would, and checked by what it changes:

  1. It starts with its main window (status page). The title bar's settings image slides to
     the settings; a click on "Close to the notification icon" stores RunInBackground; the
     menu button opens the drawer and its "Analog Inputs" entry shows the analog page, where
     slider drags and keys and the touchpad switch store whole numbers and booleans in
     "settings.json".
  2. With RunInBackground on, the close box hides the window and the program stays in the
     tray; hidden, its UI loop runs no timer.
  3. Started again in the same folder, the general page shows the stored switch; switched off
     there, the close box ends the program with exit code 0, and the stored values stay.

Elements are found through the program's KORVALIN_UI_TRACE lines (app/UiTrace.h); an
animation has ended when only the status page's timer is left ("ui timers 1").

  desktop-settings-e2e.py <wine> <Korvalin.exe>
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

wine, korvalin_exe = sys.argv[1], os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp(prefix="korvalin-desktop-e2e-")
failures = []

# The slider's thumb (ui/kit/Inputs.h, Slider::kThumbSize), DIPs; the display runs at 96 DPI.
THUMB = 12
# The drawer's entries, in order; "Analog Inputs" is the fourth.
DRAWER_ENTRIES = 6
ANALOG_ENTRY = 3


def wait_until(condition, timeout=20, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def check(ok, what):
    print(("ok      " if ok else "FAILED  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


class Korvalin:
    def __init__(self, folder):
        self.folder = folder
        self.out = os.path.join(work, "stdout-%d.txt" % time.monotonic_ns())
        env = dict(os.environ, KORVALIN_UI_TRACE="1")
        with open(self.out, "wb") as out:
            self.process = subprocess.Popen([wine, korvalin_exe], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=subprocess.DEVNULL)

    def lines(self):
        with open(self.out, "rb") as f:
            return f.read().decode("utf-8", "replace").replace("\r", "").splitlines()

    def element(self, name):
        """The last traced rectangle (x, y, width, height) of the main window's element."""
        rect = None
        for line in self.lines():
            parts = line.split(" ", 6)
            if len(parts) >= 6 and parts[0] == "element" and parts[1] == name and parts[6:] == ["Korvalin"]:
                rect = tuple(int(v) for v in parts[2:6])
        return rect

    def timers(self):
        """The UI loop's live timers as last traced (0 before the first line)."""
        count = 0
        for line in self.lines():
            if line.startswith("ui timers "):
                count = int(line.split()[2])
        return count

    def settled(self, name):
        """The element's rectangle once no animation runs (only the status timer is left)."""
        def ready():
            if self.timers() != 1:
                return None
            first = self.element(name)
            time.sleep(0.1)
            return first if first and first == self.element(name) and self.timers() == 1 else None
        return wait_until(ready)

    def exit_code(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.process.poll() is None:
            subprocess.run([wine, "taskkill", "/F", "/IM", "Korvalin.exe"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            self.exit_code(20)


def xdo(*args):
    subprocess.run(["xdotool", *[str(a) for a in args]], check=True)


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def click(rect):
    xdo("mousemove", *centre(rect), "click", "1")


def settings(folder):
    try:
        with open(os.path.join(folder, "settings.json"), encoding="utf-8-sig") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def stored(folder, key, expected, timeout=10, absent=None):
    """Waits until "settings.json" holds `expected` (of its type: 20, not 20.0) for `key`. A
    setting at its default may be left out of the file: `absent` is what a missing key means."""
    def holds():
        value = settings(folder).get(key, absent)
        return value == expected and type(value) is type(expected)
    return wait_until(holds, timeout)


def window_shown():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Korvalin$"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL).stdout.split()
    return bool(found)


def slider_x(rect, value, minimum, maximum):
    """The screen x at which the slider takes `value` (the kit's own formula, pixels at 96 DPI)."""
    x, _, w, _ = rect
    return round(x + THUMB / 2 + (value - minimum) / (maximum - minimum) * (w - THUMB))


def open_settings(k):
    button = k.settled("SettingsButton")
    if not check(button is not None, "the main window shows its title bar's settings image"):
        return None
    click(button)
    bar = k.element("TitleBar")
    panel = k.settled("SettingsPanel")
    check(panel is not None and bar is not None and panel[0] == bar[0], "the settings image slides to the settings")
    return panel


def first_run(folder):
    k = Korvalin(folder)
    try:
        check(wait_until(window_shown), "the main window appears")
        check(wait_until(lambda: k.timers() == 1), "the shown status page refreshes on its timer")
        check(wait_until(lambda: "TriggerThresholdLeft" in settings(folder)), "settings.json is written at start")
        if open_settings(k) is None:
            return

        # The general page: "Close to the notification icon".
        run_in_background = k.settled("CheckRunInBackground")
        if not check(run_in_background is not None, "the general page shows its switches"):
            return
        check(settings(folder).get("RunInBackground", False) is False, "RunInBackground starts off")
        click(run_in_background)
        check(stored(folder, "RunInBackground", True), "a click on its switch stores RunInBackground true")

        # The drawer: the menu button, then the fourth entry.
        click(k.settled("NavDrawerSwitch"))
        drawer = k.settled("DrawerList")
        if not check(drawer is not None, "the menu button opens the drawer"):
            return
        x, y, w, h = drawer
        xdo("mousemove", x + w // 2, y + h * (2 * ANALOG_ENTRY + 1) // (2 * DRAWER_ENTRIES), "click", "1")
        left = k.settled("SliderLeftTrigger")
        # The closing drawer slides out to the left; its last frame is drawn mostly off the window.
        drawer = k.element("DrawerList")
        check(left is not None and drawer[0] + drawer[2] // 2 < x, f"the drawer's entry shows the analog page and closes (drawer last at {drawer})")
        if left is None:
            return

        # The left trigger slider, 20..250: a drag to each end and back to the middle, in steps.
        _, sy, _, sh = left
        cy = sy + sh // 2
        xdo("mousemove", slider_x(left, 80, 20, 250), cy, "mousedown", "1")
        for value in (60, 20, 5):  # past the end: held at the minimum
            xdo("mousemove", min(slider_x(left, value, 20, 250), left[0] + left[2] - 1), cy)
            time.sleep(0.05)
        check(stored(folder, "TriggerThresholdLeft", 20), "dragged to the left end it stores 20 while held")
        for value in (100, 200, 250, 300):
            xdo("mousemove", slider_x(left, value, 20, 250), cy)
            time.sleep(0.05)
        check(stored(folder, "TriggerThresholdLeft", 250), "dragged to the right end it stores 250")
        target = 137
        xdo("mousemove", slider_x(left, target, 20, 250), cy)
        xdo("mouseup", "1")
        wait_until(lambda: settings(folder).get("TriggerThresholdLeft") != 250, 5)
        value = settings(folder).get("TriggerThresholdLeft")
        check(type(value) is int and abs(value - target) <= 1,
              f"released near {target} it stores a whole number near it (stored {value!r})")

        # Keys on the focused slider.
        xdo("key", "Home")
        check(stored(folder, "TriggerThresholdLeft", 20), "Home stores the minimum")
        xdo("key", "Right", "Right", "Right")
        check(stored(folder, "TriggerThresholdLeft", 23), "three presses of Right store 23")
        xdo("key", "End")
        check(stored(folder, "TriggerThresholdLeft", 250), "End stores the maximum")

        # Another slider keeps its own setting; the right trigger's is untouched.
        speed = k.element("SliderSpeed")
        xdo("mousemove", slider_x(speed, 30, 1, 30), speed[1] + speed[3] // 2, "click", "1")
        check(stored(folder, "CursorSpeed", 30), "a click at the speed slider's end stores 30")
        check(settings(folder).get("TriggerThresholdRight") == 80, "the right trigger's threshold stays 80")

        # The touchpad switch, off and on again.
        touchpad = k.element("CheckEnableTouchpad")
        if check(touchpad is not None, "the analog page shows the touchpad switch"):
            click(touchpad)
            check(stored(folder, "EnableTouchpad", False), "a click on the touchpad switch stores false")
            click(touchpad)
            check(stored(folder, "EnableTouchpad", True), "a second click stores true again")

        # The close box, with RunInBackground on: hidden in the tray, still running, and idle.
        wait_until(lambda: k.timers() == 1, 5)
        click(k.element("CloseButton"))
        check(wait_until(lambda: not window_shown()), "the close box hides the window")
        check(wait_until(lambda: k.timers() == 0, 5), "hidden, the UI loop stops its last timer")
        time.sleep(2.5)  # more than two periods of the status page's refresh
        check(k.process.poll() is None, "the program stays in the tray")
        check(k.timers() == 0 and not window_shown(), "hidden, no UI timer starts again")
    finally:
        k.kill()


def second_run(folder):
    before = settings(folder)
    k = Korvalin(folder)
    try:
        check(wait_until(window_shown), "started again, the main window appears")
        if open_settings(k) is None:
            return
        run_in_background = k.settled("CheckRunInBackground")
        if not check(run_in_background is not None, "the general page shows its switches"):
            return
        click(run_in_background)
        check(stored(folder, "RunInBackground", False, absent=False), "a click on the stored switch stores RunInBackground false")
        after = settings(folder)
        for key in ("TriggerThresholdLeft", "CursorSpeed", "EnableTouchpad"):
            check(after.get(key) == before.get(key), f"{key} stays {before.get(key)!r}")
        click(k.element("CloseButton"))
        check(k.exit_code(20) == 0, "with RunInBackground off the close box ends the program with 0")
    finally:
        k.kill()


def main():
    folder = os.path.join(work, "install")
    os.makedirs(folder)
    try:
        first_run(folder)
        second_run(folder)
    finally:
        if failures:
            print("--- settings.json:\n" + json.dumps(settings(folder), indent=2))
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"FAILED: {len(failures)} check(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
