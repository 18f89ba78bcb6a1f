#!/usr/bin/env python3
"""Prints the program's start-up, memory and idle figures, side by side for
two builds (for example today's main and a branch), runs interleaved so that
a busy machine weighs on both alike.

  bench/startup/figures.py NEW_BINARY [BASE_BINARY] [--runs 10]

Each program runs as a person starts it, on a private Xvfb server, with a
home folder of its own (warmed by one start before the measured ones):
  - start to first painted frame: wall time from launch to the first present
    showing more than the background colour, and the processor time the
    program spent until then (a preloaded library notes both); each start
    BETWEEN_RUNS_S after the previous program's exit;
  - resident memory on the menu, 4 s after start (splash gone; the daily
    gift panel the program opens by itself is up);
  - idle processor use on the menu, over the following 5 s, of the program
    alone and with the X server's (--menu-runs starts of each, in turn);
  - resident memory in a match against the computer, after SHOTS shots, the
    person's shots played with the pointer through xdotool;
  - the shop's first opening in a fresh window (--shop-runs starts): from
    the program taking the click on the menu's Shop button to the present
    of the frame that answers it, wall and processor time (the daily gift
    panel the program opens by itself is closed first).
--scale 2 runs the programs at a device pixel ratio of 2 (CAROMI_SCALE).
"""
import argparse
import json
import os
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MENU_SETTLE_S = 4.0
# Pause between a program's exit and the next start. Started within a few
# milliseconds of another client's exit, any SDL program (a bare window too)
# waits 25-40 ms longer in SDL_Init while the X server and the kernel finish
# with the previous one; 50 ms is enough for that to end.
BETWEEN_RUNS_S = 0.5
IDLE_WINDOW_S = 5.0
FIRST_FRAME_LIMIT_S = 30.0
SHOTS = 20
MATCH_LIMIT_S = 600.0
# How long to wait for the program to show a control it was asked for.
PLACE_LIMIT_S = 20.0


def build_shim(folder):
    out = os.path.join(folder, "first_frame.so")
    flags = subprocess.check_output(["pkg-config", "--cflags", "sdl2"], text=True).split()
    subprocess.check_call(["gcc", "-O2", "-shared", "-fPIC", os.path.join(HERE, "first_frame.c"),
                           "-o", out, *flags, "-ldl"])
    return out


def cpu_seconds_of(pid):
    """Processor time (user and system) a process has used so far, seconds."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_xvfb(scale=1):
    read, write = os.pipe()
    screen = "1280x1024x24" if scale == 1 else "2560x2048x24"
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen,
                               "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read)
    return server, ":" + number.decode().strip()


class Program:
    def __init__(self, binary, display, home, shim, frame_file, scale=1):
        self.env = {"PATH": "/usr/bin:/bin", "DISPLAY": display, "HOME": home,
                    "SDL_AUDIODRIVER": "dummy", "LD_PRELOAD": shim,
                    "CAROMI_DATA_DIR": os.path.join(home, "data"),
                    "CAROMI_FIRST_FRAME_FILE": frame_file,
                    "CAROMI_CLICK_FILE": os.path.join(home, "click.txt"),
                    "CAROMI_SCALE": str(scale),
                    # The program writes where its controls are (see places()).
                    "CAROMI_AUTOMATION": "1",
                    "CAROMI_PLACES_FILE": os.path.join(home, "places.json")}
        self.binary = binary
        self.frame_file = frame_file
        self.process = None

    def start(self):
        if os.path.exists(self.frame_file):
            os.remove(self.frame_file)
        self.t0 = time.monotonic()
        self.process = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)

    def first_frame(self):
        """(wall ms, processor ms) from launch to the first painted frame."""
        limit = time.monotonic() + FIRST_FRAME_LIMIT_S
        while time.monotonic() < limit:
            try:
                with open(self.frame_file) as f:
                    parts = f.read().split()
                if len(parts) == 2:
                    return (float(parts[0]) - self.t0) * 1000, float(parts[1]) * 1000
            except FileNotFoundError:
                pass
            time.sleep(0.002)
        raise RuntimeError("no first frame from " + self.binary)

    def status(self, field):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1]) / 1024  # MB
        return 0.0

    def cpu_seconds(self):
        return cpu_seconds_of(self.process.pid)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


# Window pixels per logical pixel (--scale): the program's places are logical.
SCALE = 1


def xdotool(display, *args):
    """Runs xdotool; the coordinates after each "mousemove --window W" are logical."""
    args = list(args)
    for i, a in enumerate(args[:-3]):
        if a == "mousemove" and args[i + 1] == "--window":
            args[i + 3], args[i + 4] = int(args[i + 3] * SCALE), int(args[i + 4] * SCALE)
    subprocess.run(["xdotool", *map(str, args)], env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def stored_shots(data_dir):
    """Shots of the stored match so far, or None."""
    for name in os.listdir(data_dir) if os.path.isdir(data_dir) else []:
        path = os.path.join(data_dir, name)
        try:
            db = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=1)
            row = db.execute("select value from kv where key = 'caromi.save.v1'").fetchone()
            db.close()
        except sqlite3.Error:
            continue
        if row:
            run = json.loads(row[0]).get("run")
            return sum(run["shots"]) if run else None
    return None


def places(program):
    """What the program last painted: its controls and the table, in window pixels."""
    try:
        with open(program.env["CAROMI_PLACES_FILE"]) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def centre(box):
    return int(box["x"] + box["w"] / 2), int(box["y"] + box["h"] / 2)


def wait_for_node(program, test, limit_s=PLACE_LIMIT_S):
    """The first node the program shows that passes `test`, or None."""
    limit = time.monotonic() + limit_s
    while time.monotonic() < limit:
        shown = places(program)
        if shown and not shown["splash"]:
            for node in shown["nodes"]:
                if test(node) and not node["disabled"]:
                    return node
        time.sleep(0.1)
    return None


def click_node(program, display, window, test):
    node = wait_for_node(program, test)
    if node is None:
        return False
    xdotool(display, "mousemove", "--window", window, *centre(node["box"]), "click", "1")
    return True


def window_of(display):
    return subprocess.run(["xdotool", "search", "--sync", "--name", "^caromi$"],
                          env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                          capture_output=True, text=True).stdout.split()[0]


def close_panels(program, display, window):
    """Closes a panel the shared layer opened by itself (the daily gift)."""
    dialog = lambda n: n["role"] == "dialog"
    for _ in range(5):
        if wait_for_node(program, dialog, 1.0) is None:
            break
        click_node(program, display, window, lambda n: n["action"] == "close" and n["role"] == "button")
        time.sleep(0.8)


SHOP_WAIT_S = 2.5  # the daily gift panel opens by itself 1.9 s after start


def open_shop(program, display):
    """(wall ms, processor ms) from the click on Shop to the frame answering it."""
    window = window_of(display)
    time.sleep(SHOP_WAIT_S)
    close_panels(program, display, window)
    click_file = program.env["CAROMI_CLICK_FILE"]
    if os.path.exists(click_file):
        os.remove(click_file)
    if not click_node(program, display, window, lambda n: n["action"] == "shop"):
        return None
    limit = time.monotonic() + PLACE_LIMIT_S
    while time.monotonic() < limit:
        try:
            with open(click_file) as f:
                parts = [float(v) for v in f.read().split()]
            if len(parts) == 4:
                return (parts[2] - parts[0]) * 1000, (parts[3] - parts[1]) * 1000
        except (FileNotFoundError, ValueError):
            pass
        time.sleep(0.01)
    return None


def play_match(program, display):
    """Resident MB after SHOTS shots of a match against the computer (None if not reached)."""
    window = window_of(display)
    # A panel the shared layer opened by itself (the daily gift) is closed first.
    menu = lambda n: n["action"] == "levels"
    close_panels(program, display, window)
    if not click_node(program, display, window, menu):
        return None
    if not click_node(program, display, window, lambda n: n["action"] == "cpu" and n["arg"] == "0"):
        return None
    data_dir = program.env["CAROMI_DATA_DIR"]
    limit = time.monotonic() + MATCH_LIMIT_S
    turn = 0
    while time.monotonic() < limit:
        shots = stored_shots(data_dir)
        if shots is not None and shots >= SHOTS:
            return program.status("VmRSS")
        shown = places(program)
        bar = wait_for_node(program, lambda n: n["name"] == "Power: pull and let go", 2.0)
        if not shown or bar is None:
            continue  # the computer plays, or the balls roll
        # A person's shot: aim somewhere across the table, then pull the bar.
        turn += 1
        table = shown["table"]
        aim_x = int(table["x"] + table["w"] * (0.2 + 0.6 * ((turn * 0.37) % 1)))
        aim_y = int(table["y"] + table["h"] * (0.2 + 0.6 * ((turn * 0.61) % 1)))
        xdotool(display, "mousemove", "--window", window, aim_x, aim_y, "mousedown", "1",
                "mousemove", "--window", window, aim_x + 4, aim_y + 3, "mouseup", "1")
        top = bar["box"]
        x, y0 = int(top["x"] + top["w"] / 2), int(top["y"] + 10)
        pulled = int(top["y"] + top["h"] * 0.8)
        xdotool(display, "mousemove", "--window", window, x, y0, "mousedown", "1",
                "mousemove", "--window", window, x, (y0 + pulled) // 2,
                "mousemove", "--window", window, x, pulled, "sleep", "0.1", "mouseup", "1")
        time.sleep(2.0)
    return None


def summary(values):
    return {"median": round(statistics.median(values), 1), "best": round(min(values), 1),
            "worst": round(max(values), 1)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("new")
    parser.add_argument("base", nargs="?")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--shop-runs", type=int, default=5)
    parser.add_argument("--menu-runs", type=int, default=3)
    parser.add_argument("--scale", type=int, default=1, choices=(1, 2))
    parser.add_argument("--no-match", action="store_true")
    args = parser.parse_args()
    global SCALE
    SCALE = args.scale
    builds = {"new": args.new}
    if args.base:
        builds["base"] = args.base
    folder = tempfile.mkdtemp(prefix="caromi-figures-")
    shim = build_shim(folder)
    server, display = start_xvfb(args.scale)
    series = ("wall", "cpu", "shop_wall", "shop_cpu", "menu_rss", "idle", "idle_with_x")
    results = {name: {k: [] for k in series} for name in builds}
    try:
        programs = {}
        for name, binary in builds.items():
            home = os.path.join(folder, name)
            os.makedirs(os.path.join(home, "data"), exist_ok=True)
            programs[name] = Program(binary, display, home, shim, os.path.join(folder, name + ".ff"),
                                     args.scale)
            programs[name].start()  # warms the home folder and the file cache
            programs[name].first_frame()
            programs[name].stop()
        for _ in range(args.runs):
            for name, p in programs.items():
                time.sleep(BETWEEN_RUNS_S)
                p.start()
                wall, cpu = p.first_frame()
                results[name]["wall"].append(wall)
                results[name]["cpu"].append(cpu)
                p.stop()
        for _ in range(args.shop_runs):
            for name, p in programs.items():
                time.sleep(BETWEEN_RUNS_S)
                p.start()
                p.first_frame()
                opened = open_shop(p, display)
                if opened:
                    results[name]["shop_wall"].append(opened[0])
                    results[name]["shop_cpu"].append(opened[1])
                p.stop()
        for run in range(args.menu_runs):
            for name, p in programs.items():
                time.sleep(BETWEEN_RUNS_S)
                p.start()
                p.first_frame()
                time.sleep(MENU_SETTLE_S)
                results[name]["menu_rss"].append(p.status("VmRSS"))
                before, server_before = p.cpu_seconds(), cpu_seconds_of(server.pid)
                time.sleep(IDLE_WINDOW_S)
                results[name]["idle"].append(100 * (p.cpu_seconds() - before) / IDLE_WINDOW_S)
                # The X server draws what the program sends it: its share counts too.
                results[name]["idle_with_x"].append(
                    100 * (p.cpu_seconds() - before + cpu_seconds_of(server.pid) - server_before)
                    / IDLE_WINDOW_S)
                if not args.no_match and run == args.menu_runs - 1:
                    rss = play_match(p, display)
                    results[name]["match_rss_mb"] = round(rss, 1) if rss else None
                p.stop()
    finally:
        for p in programs.values():
            p.stop()
        server.terminate()
    out = {}
    for name, r in results.items():
        out[name] = {"first_frame_wall_ms": summary(r["wall"]),
                     "first_frame_cpu_ms": summary(r["cpu"]),
                     "menu_rss_mb": summary(r["menu_rss"]),
                     "menu_idle_cpu_pct": summary(r["idle"]),
                     "menu_idle_cpu_pct_with_x": summary(r["idle_with_x"]),
                     **{k: v for k, v in r.items() if k not in series}}
        if r["shop_wall"]:
            out[name]["shop_first_open_wall_ms"] = summary(r["shop_wall"])
            out[name]["shop_first_open_cpu_ms"] = summary(r["shop_cpu"])
    if "base" in out:
        ratio = {}
        for key in ("first_frame_wall_ms", "first_frame_cpu_ms", "shop_first_open_wall_ms",
                    "shop_first_open_cpu_ms"):
            if key in out["new"] and key in out["base"]:
                ratio[key] = round(out["new"][key]["median"] / out["base"][key]["median"], 2)
        for key in ("menu_rss_mb", "menu_idle_cpu_pct_with_x"):
            ratio[key] = round(out["new"][key]["median"] / out["base"][key]["median"], 2)
        if out["new"].get("match_rss_mb") and out["base"].get("match_rss_mb"):
            ratio["match_rss_mb"] = round(out["new"]["match_rss_mb"] / out["base"]["match_rss_mb"], 2)
        out["new_over_base"] = ratio
    json.dump(out, sys.stdout, indent=2)
    print()


if __name__ == "__main__":
    main()
