#!/usr/bin/env python3
"""The part of scripts/soak.sh that runs inside scripts/with-wine.sh.

Starts Thermolink.exe from a copy of its folder in this prefix and an idle program in a
second private prefix, then prints a row of figures every minute and the goals at the end.
Processor time is read from /proc for every Wine process of each prefix; the probes that
read handles, GDI objects and paints run inside the prefixes, and their own processor time
(and the wineserver's while it answers them) is kept out of the prefixes' figures.
"""
import argparse
import os
import subprocess
import sys
import threading
import time

WINE = "/usr/lib/wine/wine64"
TICKS = os.sysconf("SC_CLK_TCK")
MAX_GAP_MS = 1100
CPU_FACTOR = 1.2
# Private bytes move with the heap's own bookkeeping; more than this is growth.
PRIVATE_SLACK = 0.01


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def server_dir_name(prefix):
    st = os.stat(prefix)
    return "server-%x-%x" % (st.st_dev, st.st_ino)


class PrefixCpu:
    """Processor time of every Wine process of one prefix, the wineserver included.

    Each process's last reading is kept after it ends, so that short-lived processes
    still count."""

    def __init__(self, prefix):
        self.marker = ("WINEPREFIX=" + prefix).encode()
        self.server_dir = server_dir_name(prefix)
        self.known = {}  # (pid, start time) -> [name, ticks]
        self.excluded = set()  # Linux pids of the probes
        self.probe_overhead = 0.0
        self.baseline = {}
        self.overhead_at_mark = 0.0

    def mark(self):
        """Makes by_name count from here on."""
        self.baseline = {key: ticks for key, (_, ticks) in self.known.items()}
        self.overhead_at_mark = self.probe_overhead

    def belongs(self, pid, exe):
        if exe.startswith("wineserver"):
            if os.path.basename(os.readlink("/proc/%d/cwd" % pid)) == self.server_dir:
                return True
        environ = read("/proc/%d/environ" % pid, "rb") or b""
        return self.marker in environ.split(b"\0")

    def seconds(self):
        """The prefix's processor time so far, less the probes'."""
        ticks = sum(t for (pid, _), (_, t) in self.known.items() if pid not in self.excluded)
        return ticks / TICKS - self.probe_overhead

    def probe_seconds(self):
        ticks = sum(t for (pid, _), (_, t) in self.known.items() if pid in self.excluded)
        return ticks / TICKS + self.probe_overhead

    def by_name(self):
        names = {}
        for (pid, start), (comm, ticks) in self.known.items():
            if pid not in self.excluded:
                since = ticks - self.baseline.get((pid, start), 0)
                names[comm] = names.get(comm, 0) + since / TICKS
        return names


class Sampler:
    """Reads both prefixes' processes from /proc, once a second in the background."""

    def __init__(self, prefixes):
        self.prefixes = prefixes
        self.owners = {}  # (pid, start time) -> PrefixCpu or None
        self.lock = threading.Lock()
        self.stop = threading.Event()
        threading.Thread(target=self._run, daemon=True).start()

    def _owner(self, pid):
        try:
            exe = os.path.basename(os.readlink("/proc/%d/exe" % pid))
            if not exe.startswith("wine"):
                return None
            return next((p for p in self.prefixes if p.belongs(pid, exe)), None)
        except OSError:
            return None

    def update(self):
        with self.lock:
            for name in os.listdir("/proc"):
                if not name.isdigit():
                    continue
                pid = int(name)
                stat = read("/proc/%d/stat" % pid)
                if not stat:
                    continue
                comm = stat[stat.index("(") + 1:stat.rindex(")")]
                fields = stat[stat.rindex(")") + 2:].split()
                key = (pid, fields[19])
                if key not in self.owners:
                    self.owners[key] = self._owner(pid)
                if self.owners[key]:
                    self.owners[key].known[key] = [comm, int(fields[11]) + int(fields[12])]

    def _run(self):
        while not self.stop.wait(1.0):
            self.update()


class FiguresProbe:
    """SoakProbe.exe figures, kept running in a prefix and asked once a minute."""

    def __init__(self, probe_exe, image, env, cpu, sampler):
        self.cpu, self.sampler = cpu, sampler
        before = self._measured()
        self.process = subprocess.Popen([WINE, probe_exe, "figures", image], env=env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True, bufsize=1)
        cpu.excluded.add(self.process.pid)
        self.ready = self.process.stdout.readline().strip()
        self._charge(before)

    def _measured(self):
        self.sampler.update()
        return self.cpu.seconds()

    def _charge(self, before):
        # Whatever the prefix used meanwhile was mostly the wineserver serving the probe.
        self.cpu.probe_overhead += max(0.0, self._measured() - before)

    def ask(self):
        before = self._measured()
        try:
            self.process.stdin.write("figures\n")
            words = self.process.stdout.readline().split()
        except (BrokenPipeError, OSError):
            words = []
        self._charge(before)
        figures = dict(zip(words[::2], (int(w) for w in words[1::2])))
        return {k: figures.get(k, -1) for k in ("handles", "gdi", "private")}

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()


class PaintProbe:
    """SoakProbe.exe paint: keeps the window repainting and counts the paints."""

    def __init__(self, probe_exe, seconds, cpu):
        self.process = subprocess.Popen([WINE, probe_exe, "paint", str(seconds)],
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        cpu.excluded.add(self.process.pid)
        self.paints = 0
        threading.Thread(target=self._follow, daemon=True).start()

    def _follow(self):
        for line in self.process.stdout:
            words = line.split()
            if len(words) == 2 and words[0] == "paints":
                self.paints = int(words[1])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait()


def linux_figures(pid):
    status = read("/proc/%d/status" % pid) or ""
    fields = {}
    for line in status.splitlines():
        name, _, value = line.partition(":")
        fields[name] = value.split()
    try:
        threads = len(os.listdir("/proc/%d/task" % pid))
    except OSError:
        threads = -1
    kb = lambda name: int(fields[name][0]) if name in fields else -1
    return {"vmdata": kb("VmData"), "rssanon": kb("RssAnon"), "threads": threads}


def read_reports(log):
    """Per display: the times of its accepted reports (ms since the DLL loaded)."""
    displays = {}
    for line in (read(log) or "").splitlines():
        words = line.split()
        if len(words) < 4 or words[2] != "send" or words[3] != "accepted":
            continue
        displays.setdefault(words[1], []).append(int(words[0]))
    return displays


def largest_gap(times):
    gaps = [b - a for a, b in zip(times, times[1:])]
    return max(gaps) if gaps else None


def display_name(path):
    """The instance part of a device path (the name in simulated-displays.txt)."""
    parts = path.split("#")
    return parts[-2] if len(parts) >= 3 else path


def start_idle(with_wine, idle_exe, work):
    """The idle program, started as the program is: through with-wine.sh, in a prefix and
    display of its own. It waits for the go file so that both start together."""
    info, go = os.path.join(work, "idle-prefix"), os.path.join(work, "idle-go")
    for stale in (info, go):
        if os.path.exists(stale):
            os.remove(stale)
    env = {k: v for k, v in os.environ.items() if k not in ("WINEPREFIX", "DISPLAY")}
    script = ('echo "$WINEPREFIX $DISPLAY" > "$0"; '
              'while [ ! -e "$1" ]; do sleep 0.1; done; exec "$3" "$2"')
    process = subprocess.Popen([with_wine, "bash", "-c", script, info, go, idle_exe, WINE],
                               env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(1200):
        words = (read(info) or "").split()
        if len(words) == 2:
            return process, words[0], words[1], go
        if process.poll() is not None:
            break
        time.sleep(0.1)
    sys.exit("soak: the idle program's Wine prefix did not come up")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--idle", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--with-wine", required=True)
    parser.add_argument("--minutes", type=int, required=True)
    parser.add_argument("--fast-paint", action="store_true")
    args = parser.parse_args()

    folder = args.folder
    work = os.path.dirname(folder)
    log = os.path.join(folder, "simulated-displays.log")
    program_prefix = os.environ["WINEPREFIX"]

    idle_runner, idle_prefix, idle_display, go = start_idle(args.with_wine, args.idle, work)
    idle_env = dict(os.environ, WINEPREFIX=idle_prefix, DISPLAY=idle_display)
    try:
        return soak(args, folder, log, program_prefix, idle_prefix, idle_env, go)
    finally:
        # Ends the idle program; its with-wine.sh then removes its prefix and display.
        subprocess.run(["wineserver", "-k"], env=idle_env, stderr=subprocess.DEVNULL)
        idle_runner.wait()


def soak(args, folder, log, program_prefix, idle_prefix, idle_env, go):
    program_cpu, idle_cpu = PrefixCpu(program_prefix), PrefixCpu(idle_prefix)
    sampler = Sampler([program_cpu, idle_cpu])

    program_probe = FiguresProbe(args.probe, "Thermolink.exe", dict(os.environ), program_cpu,
                                 sampler)
    idle_probe = FiguresProbe(args.probe, "IdleProgram.exe", idle_env, idle_cpu, sampler)
    for what in ("gdi-gauge", "handle-count"):
        if what + " checked" not in program_probe.ready:
            print("soak: the probe's %s failed its check on itself; it reads -1" % what)

    sampler.update()
    start_cpu = (program_cpu.seconds(), idle_cpu.seconds())
    program_cpu.mark()
    open(go, "w").close()
    # Its messages would break up the table: they are shown at the end.
    program_output = os.path.join(os.path.dirname(folder), "program-stderr.txt")
    with open(program_output, "w") as output:
        program = subprocess.Popen([WINE, os.path.join(folder, "Thermolink.exe")],
                                   start_new_session=True, stdout=output, stderr=output)
    started = time.monotonic()
    duration = args.minutes * 60

    painter = None
    if args.fast_paint:
        time.sleep(5)
        painter = PaintProbe(args.probe, duration - 5, program_cpu)

    print("Thermolink.exe (x86_64 Release) for %d min: sensor server publishing a moving "
          "temperature, two simulated displays%s" %
          (args.minutes, ", window repainted as fast as it will" if painter else ""))
    print("Processor time: all Wine processes of each prefix (wineserver included), "
          "probes left out.\n")
    header = ("%3s %9s %9s %6s %7s %5s %9s %9s %7s %s" %
              ("min", "cpu prog", "cpu idle", "ratio", "handles", "GDI", "private",
               "RSS anon", "threads", "reports/max gap per display"))
    if painter:
        header += "  paints"
    print(header)
    print("\n".join("  " + line for line in (
        "cpu: processor time used in the minute; handles: entries of the wineserver's",
        "handle table owned by Thermolink.exe; GDI: slots in use in its GDI handle table,",
        "stock objects included (both the lowest of ten reads 5 ms apart, so that what a",
        "paint or a report holds for a moment does not count); private: VmData of its Linux",
        "process (committed private writable memory); RSS anon: its resident anonymous",
        "memory; threads: /proc/<pid>/task; reports/max gap: reports each display accepted",
        "in the minute and the largest gap ending in it")))

    rows = []
    reported = {}
    last_cpu = start_cpu
    for minute in range(1, args.minutes + 1):
        while time.monotonic() < started + minute * 60:
            if program.poll() is not None:
                break
            time.sleep(0.5)
        if program.poll() is not None:
            print("soak: Thermolink.exe ended by itself (exit code %d)" % program.returncode)
            break
        figures = program_probe.ask()
        idle_probe.ask()
        sampler.update()
        figures.update(linux_figures(program.pid))
        cpu = (program_cpu.seconds(), idle_cpu.seconds())
        displays = read_reports(log)
        parts = []
        for path, times in sorted(displays.items()):
            # This minute's reports, and the gaps that end in it.
            seen = reported.get(path, 0)
            gap = largest_gap(times[max(0, seen - 1):])
            parts.append("%s %d/%s" % (display_name(path), len(times) - seen,
                                       "%.2fs" % (gap / 1000) if gap is not None else "-"))
            reported[path] = len(times)
        per_display = " ".join(parts)
        used = (cpu[0] - last_cpu[0], cpu[1] - last_cpu[1])
        last_cpu = cpu
        row = dict(figures, minute=minute, cpu=used, paints=painter.paints if painter else 0)
        rows.append(row)
        line = ("%3d %8.2fs %8.2fs %6.2f %7d %5d %7.1fMB %7.1fMB %7d  %s" %
                (minute, used[0], used[1], used[0] / used[1] if used[1] > 0 else float("inf"),
                 figures["handles"], figures["gdi"], figures["vmdata"] / 1024,
                 figures["rssanon"] / 1024, figures["threads"], per_display or "no reports"))
        if painter:
            line += "  %d" % painter.paints
        print(line, flush=True)

    if painter:
        painter.stop()
    program_probe.close()
    idle_probe.close()
    sampler.update()
    by_name = program_cpu.by_name()
    subprocess.run([WINE, "taskkill", "/im", "Thermolink.exe"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    try:
        code = program.wait(timeout=30)
    except subprocess.TimeoutExpired:
        program.kill()
        code = program.wait()
    sampler.stop.set()

    print("\nThermolink.exe ended with exit code %d; it wrote:" % code)
    for line in (read(program_output) or "").splitlines():
        print("  " + line)
    print("Processor time of the program's prefix by process, from the start: " + ", ".join(
        "%s %.2fs" % (name, seconds) for name, seconds in
        sorted(by_name.items(), key=lambda item: -item[1]) if seconds >= 0.005) +
        " (the wineserver's share includes the %.2fs it spent on the probes)" %
        (program_cpu.probe_overhead - program_cpu.overhead_at_mark))
    print("Left out as the probes' (their processes, and the prefix's time while they were "
          "answered): program prefix %.2fs, idle prefix %.2fs" %
          (program_cpu.probe_seconds(), idle_cpu.probe_seconds()))
    if painter:
        seconds = duration - 5
        print("Paints reached: %d in %d s (%.1f a second): invalidations whose update region "
              "was emptied again, each by one WM_PAINT, counted by the probe" %
              (painter.paints, seconds, painter.paints / seconds))
        print("  (the probe's process is left out; the wineserver's work for its requests "
              "stays in the program prefix's figure)")
    if not rows:
        print("MISS  no minute completed")
        return 1

    results = []
    total = (last_cpu[0] - start_cpu[0], last_cpu[1] - start_cpu[1])
    steady = (sum(r["cpu"][0] for r in rows[1:]), sum(r["cpu"][1] for r in rows[1:]))
    results.append((total[0] <= CPU_FACTOR * total[1],
                    "processor time %.2fs vs the idle program's %.2fs (%.2f x, at most %.1f x)%s" %
                    (total[0], total[1], total[0] / total[1] if total[1] > 0 else float("inf"),
                     CPU_FACTOR, "; after the first minute %.2fs vs %.2fs" % steady
                     if len(rows) > 1 else "")))
    first, tail = rows[0], rows[1:]
    if not tail:
        results.append((False, "handles, GDI objects and private bytes: a run of one minute "
                        "cannot show them flat after it"))
    for key, what, slack, unit, scale in (("handles", "handles", 0, "", 1),
                                          ("gdi", "GDI objects", 0, "", 1),
                                          ("vmdata", "private bytes", PRIVATE_SLACK, " KB", 1)):
        if not tail:
            break
        values = [r[key] for r in tail]
        ok = first[key] >= 0 and max(values) <= first[key] * (1 + slack)
        results.append((ok, "%s flat after the first minute: %s%s at 1 min, %s%s at most "
                        "after, %s%s at the end%s" %
                        (what, first[key] * scale, unit, max(values) * scale, unit,
                         values[-1] * scale, unit,
                         " (allowance %g%%)" % (slack * 100) if slack else "")))
    displays = read_reports(log)
    if len(displays) < 2:
        results.append((False, "reports reached %d display(s), not 2" % len(displays)))
    for path, times in sorted(displays.items()):
        gap = largest_gap(times)
        results.append((gap is not None and gap <= MAX_GAP_MS,
                        "%s: %d reports, largest gap %s (at most %.1f s)" %
                        (path, len(times), "%.3f s" % (gap / 1000) if gap is not None else "none",
                         MAX_GAP_MS / 1000)))
    print()
    for ok, text in results:
        print("%s  %s" % ("PASS" if ok else "MISS", text))
    return 0 if all(ok for ok, _ in results) else 1


if __name__ == "__main__":
    sys.exit(main())
