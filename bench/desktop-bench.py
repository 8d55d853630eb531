#!/usr/bin/env python3
"""The desktop program's launch and scan figures, in one run. Runs inside a
private X server and session bus (run-desktop starts them) and starts its own
window manager.

The tree's cache folders are moved into a temporary home (and back at the
end), so the program sees them where the catalog looks. A first launch scans
with no saved scan and is not timed; then every round launches the program
once and runs the scanner's report once on the same home, in an order that
alternates from round to round. Each launch gives:
  shown  process start to the render that shows the saved rows
  stall  the main loop's longest block while the scan runs: the largest gap
         between two heartbeat ticks, less the ticks' 50 ms interval
  scan   the scan's own wall time
and each scanner run its wall time.

usage: desktop-bench.py --tree DIR --program PATH --scanner PATH [--rounds N]
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICK_MS = 50
TARGETS = {"shown": 200.0, "stall": 50.0, "ratio": 1.2}


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def wait_until(done, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        value = done()
        if value:
            return value
        if time.monotonic() > deadline:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.002)


def timing_value(text, prefix):
    """Milliseconds of the first "<prefix>... <n>ms" line, or None."""
    for line in text.splitlines():
        if line.startswith(prefix) and line.endswith("ms"):
            return int(line.rsplit(" ", 1)[1][:-2])
    return None


class Bench:
    def __init__(self, args):
        self.args = args
        self.root = tempfile.mkdtemp(prefix="desktop-bench-", dir=os.path.dirname(args.tree))
        self.home = os.path.join(self.root, "home")
        self.moved = []
        self.launches = 0
        self.env = self.environment()

    def environment(self):
        home = self.home
        for sub in (".config/quorvel-linux", ".cache", ".local/share", ".local/state"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        fakebin = os.path.join(self.root, "fakebin")
        os.makedirs(fakebin)
        # Container engines and Homebrew fail at once, for both programs.
        for name in ("docker", "podman", "brew"):
            path = os.path.join(fakebin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\necho 'not available in this benchmark' >&2\nexit 1\n")
            os.chmod(path, 0o755)
        # Launched as installed by apt, so the update check asks nobody. A
        # copy, not a link: the channel is read beside the running file.
        install = os.path.join(self.root, "install")
        os.makedirs(os.path.join(install, "bin"))
        with open(os.path.join(install, "distribution-channel"), "w") as f:
            f.write("apt\n")
        self.program = os.path.join(install, "bin", os.path.basename(self.args.program))
        shutil.copy2(self.args.program, self.program)
        with open(os.path.join(home, ".config/quorvel-linux/settings.json"), "w") as f:
            json.dump({"linuxHasSeenOnboarding": "true", "shareAnonymousStats": "false"}, f)
        os.chmod(os.path.join(home, ".config/quorvel-linux/settings.json"), 0o600)

        env = {k: v for k, v in os.environ.items()
               if k in ("DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "LANG", "LC_ALL")}
        env.update({
            "HOME": home,
            "PATH": fakebin + ":/usr/local/bin:/usr/bin:/bin",
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            "XDG_STATE_HOME": os.path.join(home, ".local/state"),
            "XDG_RUNTIME_DIR": runtime,
            "GTK_A11Y": "none",
            "GSETTINGS_BACKEND": "memory",
            "GDK_DEBUG": "gl-disable",
            "GSK_RENDERER": "cairo",
        })
        for name in ("FLATPAK_USER_DIR", "FLATPAK_SYSTEM_DIR", "FLATPAK_CONFIG_DIR"):
            env[name] = os.path.join(self.root, name.lower())
            os.makedirs(env[name])
        return env

    def move_tree_in(self):
        tree = self.args.tree
        for top in sorted(os.listdir(tree)):
            for sub in sorted(os.listdir(os.path.join(tree, top))):
                source = os.path.join(tree, top, sub)
                target = os.path.join(self.home, top, sub)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                os.rename(source, target)
                self.moved.append((target, source))

    def clean_up(self):
        for target, source in reversed(self.moved):
            if os.path.lexists(target):
                os.rename(target, source)
        self.moved = []
        # The last run's logs stay for a look at a figure.
        logs = os.path.join(os.path.dirname(self.args.tree), "desktop-logs")
        shutil.rmtree(logs, ignore_errors=True)
        os.makedirs(logs)
        for name in os.listdir(self.root):
            if name.endswith(".log"):
                os.rename(os.path.join(self.root, name), os.path.join(logs, name))
        app_log = os.path.join(self.home, ".local/state/quorvel-linux/logs/quorvel.log")
        if os.path.exists(app_log):
            os.rename(app_log, os.path.join(logs, "quorvel.log"))
        shutil.rmtree(self.root, ignore_errors=True)

    def log_text(self):
        return read(os.path.join(self.home, ".local/state/quorvel-linux/logs/quorvel.log"))

    def gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=self.env,
                              capture_output=True, text=True)

    def launch(self):
        """One launch up to its finished scan; returns its figures."""
        self.launches += 1
        timing = os.path.join(self.root, f"timing-{self.launches}.log")
        heartbeat = os.path.join(self.root, f"heartbeat-{self.launches}.log")
        env = dict(self.env, QUORVEL_SCAN_TIMING=timing, QUORVEL_HEARTBEAT_LOG=heartbeat)
        log_before = self.log_text().count("scan started cached=")
        errors = open(os.path.join(self.root, "desktop-stderr.log"), "a")
        program = subprocess.Popen([self.program], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)
        try:
            wait_until(lambda: self.log_text().count("scan started cached=") > log_before, 120,
                       "the scan to start")
            scan_started = time.monotonic()
            scan_ms = wait_until(lambda: timing_value(read(timing), "desktop scan generation="),
                                 300, "the scan to finish")
            scan_finished = time.monotonic()
            self.quit(program)
        finally:
            if program.poll() is None:
                program.kill()
                program.wait()
            errors.close()
        timings = read(timing)
        return {
            "shown": timing_value(timings, "cached rows shown rows="),
            "stall": self.longest_stall(read(heartbeat), scan_started, scan_finished),
            "scan": float(scan_ms),
        }

    def quit(self, program):
        for _ in range(100):
            self.gdbus("--dest", "app.quorvel.Linux", "--object-path", "/app/quorvel/Linux",
                       "--method", "org.gtk.Actions.Activate", "quit", "[]", "{}")
            try:
                program.wait(timeout=0.5)
                return
            except subprocess.TimeoutExpired:
                pass
        sys.exit("the program did not quit")

    @staticmethod
    def longest_stall(text, start, end):
        """Largest tick gap beyond the tick interval, in ms, of the ticks that
        came while the scan ran (times on the same monotonic clock)."""
        gaps = []
        for line in text.splitlines():
            fields = line.split()
            if len(fields) == 6 and fields[0] == "tick_us":
                tick = int(fields[1]) / 1e6
                if start < tick <= end:
                    gaps.append(int(fields[3]) / 1000.0)
        if not gaps:
            sys.exit("no heartbeat ticks while the scan ran")
        return max(0.0, max(gaps) - TICK_MS)

    def scanner(self):
        start = time.perf_counter()
        run = subprocess.run([self.args.scanner], env=self.env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        elapsed = (time.perf_counter() - start) * 1000
        if run.returncode != 0:
            sys.exit(f"the scanner failed with status {run.returncode}: {run.stderr}")
        return elapsed


def start_window_manager(env):
    manager = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    wait_until(lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True,
        text=True).stdout, 30, "the window manager")
    return manager


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--program", required=True)
    parser.add_argument("--scanner", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    args.tree = os.path.abspath(args.tree)

    bench = Bench(args)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    manager = None
    try:
        manager = start_window_manager(bench.env)
        bench.move_tree_in()
        bench.launch()  # no saved scan yet; it saves the one the rounds start from
        bench.scanner()
        figures = {"shown": [], "stall": [], "scan": [], "report": []}
        for round_index in range(args.rounds):
            steps = ["desktop", "report"] if round_index % 2 == 0 else ["report", "desktop"]
            for step in steps:
                if step == "desktop":
                    for name, value in bench.launch().items():
                        if value is None:
                            sys.exit(f"launch {bench.launches} logged no {name} figure")
                        figures[name].append(value)
                else:
                    figures["report"].append(bench.scanner())
    finally:
        if manager is not None:
            manager.terminate()
            manager.wait()
        bench.clean_up()

    medians = {name: statistics.median(values) for name, values in figures.items()}
    print(f"{args.rounds} rounds, {os.cpu_count()} processors, load average "
          f"{' '.join(read('/proc/loadavg').split()[:3])}")
    print(f"{'figure':<34} {'median':>9} {'min':>9} {'max':>9}")
    rows = [("shown", "launch to the saved rows shown"),
            ("stall", "longest main-loop block in a scan"),
            ("scan", "desktop scan"),
            ("report", "scanner's report")]
    for name, label in rows:
        values = figures[name]
        print(f"{label:<34} {medians[name]:>6.1f} ms {min(values):>6.1f} ms "
              f"{max(values):>6.1f} ms")
    ratio = medians["scan"] / medians["report"]
    verdicts = [
        ("(a) launch to the saved rows shown", f"{medians['shown']:.0f} ms",
         medians["shown"] < TARGETS["shown"], "under 200 ms"),
        ("(b) longest main-loop block in a scan", f"{medians['stall']:.0f} ms",
         medians["stall"] < TARGETS["stall"], "under 50 ms"),
        ("(c) desktop scan / scanner's report", f"{ratio:.2f}x",
         ratio <= TARGETS["ratio"], "within 1.2x"),
    ]
    print()
    for label, value, met, target in verdicts:
        print(f"{label:<40} {value:>8}  {'meets' if met else 'MISSES'} its target ({target})")


if __name__ == "__main__":
    main()
