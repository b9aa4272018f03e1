#!/usr/bin/env python3
"""Where a set's time goes: runs bench_halgate's main-road set (and the bare-client set) beside its
D-Bus method call under `perf record` (scheduler switches and wake-ups, every system call's entry
and exit, on cores 0 and 1 where the benchmark is pinned), lines the events up request by request
and prints the median and p90 of each hop in microseconds.

A hop is one process handing bytes to the next: the sender's write, the receiver being woken
(sched_wakeup), running (sched_switch), and its read returning; inside the daemon, the receive
thread's read and the set worker's wake-up and run. Kernel events only: nothing in the product is
changed for it. Tracing every system call slows each one by a microsecond or two, so the totals
are above the benchmark's own; read the shares.

Usage (root, perf installed; the lock keeps other benchmarks off cores 0-1 meanwhile):
  flock /tmp/bench.lock python3 bench/trace_set.py build/plain/bench/bench_halgate [--sets N] [--keep DIR]
  python3 bench/trace_set.py --script FILE     # reads a saved `perf script` output again
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile

# x86-64 system call numbers of the reads and writes the link, the simulated unit's wire and D-Bus use.
SENDS = {1, 20, 44, 46}        # write, writev, sendto, sendmsg
RECVS = {0, 19, 45, 47}        # read, readv, recvfrom, recvmsg

LINE = re.compile(r'^\s*(?P<comm>.+?)\s+(?P<pid>-?\d+)/(?P<tid>\d+)\s+\[(?P<cpu>\d+)\]\s+(?P<ts>\d+\.\d+):\s+'
                  r'(?P<event>[\w:]+):\s*(?P<rest>.*)$')
ENTER = re.compile(r'NR (\d+) \((\w+)')
EXIT = re.compile(r'NR (\d+) = (-?\d+)')
WAKE = re.compile(r'comm=(.+?) pid=(\d+)')
SWITCH = re.compile(r'prev_pid=(\d+).*==> next_comm=(.+?) next_pid=(\d+)')


class Ev:
    __slots__ = ("ts", "pid", "tid", "comm", "kind", "nr", "arg", "ret", "target")

    def __init__(self, ts, pid, tid, comm, kind):
        self.ts, self.pid, self.tid, self.comm, self.kind = ts, pid, tid, comm, kind
        self.nr = self.arg = self.ret = self.target = None


def parse(lines):
    events = []
    for line in lines:
        m = LINE.match(line)
        if not m:
            continue
        e = Ev(float(m["ts"]) * 1e6, int(m["pid"]), int(m["tid"]), m["comm"].strip(), None)
        ev, rest = m["event"], m["rest"]
        if ev == "raw_syscalls:sys_enter":
            x = ENTER.search(rest)
            if not x:
                continue
            e.kind, e.nr, e.arg = "enter", int(x[1]), int(x[2], 16) if x[2].startswith("0x") else int(x[2], 16)
        elif ev == "raw_syscalls:sys_exit":
            x = EXIT.search(rest)
            if not x:
                continue
            e.kind, e.nr, e.ret = "exit", int(x[1]), int(x[2])
        elif ev == "sched:sched_wakeup":
            x = WAKE.search(rest)
            if not x:
                continue
            e.kind, e.target = "wake", int(x[2])
        elif ev == "sched:sched_switch":
            x = SWITCH.search(rest)
            if not x:
                continue
            e.kind, e.target = "run", int(x[3])
        else:
            continue
        events.append(e)
    events.sort(key=lambda e: e.ts)
    return events


class Walker:
    """Finds the milestones of one request in the time-ordered events, from an index on."""

    def __init__(self, events, pid_of):
        self.ev = events
        self.pid_of = pid_of      # tid -> pid, from every event seen

    def find(self, i, pred, limit_ts):
        ev = self.ev
        while i < len(ev) and ev[i].ts <= limit_ts:
            if pred(ev[i]):
                return i
            i += 1
        return None

    def woken_and_run(self, lo, hi, tid):
        """The last wake-up and switch-in of `tid` in (lo, hi]: the receiver's sleep before its read.
        Both are `None` when it did not sleep (its read found the bytes there)."""
        wake = run = None
        for k in range(hi, lo, -1):
            e = self.ev[k]
            if run is None and e.kind == "run" and e.target == tid:
                run = k
            if e.kind == "wake" and e.target == tid:
                wake = k
                break
        if run is not None and wake is not None and run < wake:
            run = None
        return wake, run

    def hop(self, i, sender, receivers, limit_ts, name, out, receiver_tid=None):
        """`sender` writes (from index i), a thread of `receivers` (or `receiver_tid`) reads it.
        Appends (label, timestamp) milestones to out; returns (index of the read's exit, reader tid)."""
        s = self.find(i, lambda e: e.kind == "enter" and e.tid == sender and e.nr in SENDS, limit_ts)
        if s is None:
            return None, None
        r = self.find(s + 1, lambda e: e.kind == "exit" and e.nr in RECVS and e.ret > 0 and
                      (e.tid == receiver_tid if receiver_tid else self.pid_of.get(e.tid) in receivers), limit_ts)
        if r is None:
            return None, None
        reader = self.ev[r].tid
        wake, run = self.woken_and_run(s, r, reader)
        out.append((f"{name}: write", self.ev[s].ts))
        out.append((f"{name}: reader woken", self.ev[wake].ts if wake is not None else None))
        out.append((f"{name}: reader runs", self.ev[run].ts if run is not None else None))
        out.append((f"{name}: read returns", self.ev[r].ts))
        return r, reader


def segments(milestones):
    """Durations between successive milestones; a missing one (the reader did not sleep) counts 0."""
    seg = []
    last = milestones[0][1]
    for label, ts in milestones[1:]:
        if ts is None:
            seg.append((label, 0.0))
            continue
        seg.append((label, ts - last))
        last = ts
    return seg


def road_sets(events, client_pid, daemon_pids, unit_pids):
    """Requests of the client's main thread that went through the set worker to the unit."""
    pid_of = {e.tid: e.pid for e in events}
    w = Walker(events, pid_of)
    sends = [k for k, e in enumerate(events) if e.kind == "enter" and e.tid == client_pid and e.nr in SENDS]
    results = []
    for n, k in enumerate(sends):
        end_ts = events[sends[n + 1]].ts if n + 1 < len(sends) else events[-1].ts
        limit = min(end_ts, events[k].ts + 20000)
        ms = []
        r, rx = w.hop(k, client_pid, daemon_pids, limit, "request", ms)
        if r is None:
            continue
        # The set's first write to the unit, by whichever daemon thread runs it.
        u = w.find(r + 1, lambda e: e.kind == "enter" and e.nr in SENDS and pid_of.get(e.tid) in daemon_pids, limit)
        if u is None:
            continue
        worker = events[u].tid
        if worker != rx:
            wake, run = w.woken_and_run(r, u, worker)
            ms.append(("hand-over: worker woken", events[wake].ts if wake is not None else None))
            ms.append(("hand-over: worker runs", events[run].ts if run is not None else None))
        else:
            ms.append(("hand-over: worker woken", None))
            ms.append(("hand-over: worker runs", None))
        r2, unit = w.hop(u, worker, unit_pids, limit, "to the unit", ms)
        if r2 is None or unit is None:
            continue
        r3, back = w.hop(r2 + 1, unit, daemon_pids, limit, "unit's answer", ms, receiver_tid=worker)
        if r3 is None:
            # The unit's answer may leave from its writer thread.
            continue
        r4, reader = w.hop(r3 + 1, worker, {client_pid}, limit, "answer", ms)
        if r4 is None:
            continue
        ms.append(("client: answer read to its next request", end_ts if n + 1 < len(sends) else None))
        woken = {events[j].target for j in range(r4, sends[n + 1] if n + 1 < len(sends) else r4)
                 if events[j].kind == "wake" and pid_of.get(events[j].target) == client_pid
                 and events[j].target != client_pid}
        results.append((segments(ms), ms[-2][1] - ms[0][1], len(woken)))
    return results


def dbus_calls(events, client_pid, bus_pids, echo_pids):
    pid_of = {e.tid: e.pid for e in events}
    w = Walker(events, pid_of)
    sends = [k for k, e in enumerate(events) if e.kind == "enter" and e.tid == client_pid and e.nr in SENDS]
    results = []
    for n, k in enumerate(sends):
        end_ts = events[sends[n + 1]].ts if n + 1 < len(sends) else events[-1].ts
        limit = min(end_ts, events[k].ts + 20000)
        ms = []
        r, bus = w.hop(k, client_pid, bus_pids, limit, "call to the bus", ms)
        if r is None:
            continue
        r2, srv = w.hop(r + 1, bus, echo_pids, limit, "bus to the server", ms)
        if r2 is None:
            continue
        r3, bus2 = w.hop(r2 + 1, srv, bus_pids, limit, "reply to the bus", ms)
        if r3 is None:
            continue
        r4, _ = w.hop(r3 + 1, bus2, {client_pid}, limit, "bus to the caller", ms, receiver_tid=client_pid)
        if r4 is None:
            continue
        results.append((segments(ms), ms[-1][1] - ms[0][1], 0))
    return results


def pct(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * q))] if values else 0.0


def report(title, results):
    print(f"\n{title}: {len(results)} requests lined up")
    if not results:
        return
    labels = [label for label, _ in results[0][0]]
    consistent = [r for r in results if [label for label, _ in r[0]] == labels]
    print(f"  {'each row: from the row before to this event':58s} {'median':>8s} {'p90':>8s}  (µs)")
    for j, label in enumerate(labels):
        values = [r[0][j][1] for r in consistent]
        print(f"  {label:58s} {statistics.median(values):8.1f} {pct(values, 0.9):8.1f}")
    totals = [r[1] for r in consistent]
    print(f"  {'request written to answer read (sum of the above but the last)':58s} "
          f"{statistics.median(totals):8.1f} {pct(totals, 0.9):8.1f}")
    woken = [r[2] for r in consistent]
    if any(woken):
        print(f"  other threads of the client woken between an answer and the next request: "
              f"median {statistics.median(woken):.0f}, p90 {pct(woken, 0.9):.0f}")


def pids_named(events, name):
    return {e.pid for e in events if e.comm == name and e.pid == e.tid}


def analyse(lines):
    events = parse(lines)
    bench = sorted(pids_named(events, "bench_halgate"))
    if not bench:
        print("no bench_halgate process in the trace", file=sys.stderr)
        return 1
    client = bench[0]          # the benchmark; later ones are its D-Bus echo service
    echo = set(bench[1:])
    daemon = {e.pid for e in events if e.comm == "hubrunner"}
    unit = {e.pid for e in events if e.comm == "unitsim"}
    bus = {e.pid for e in events if e.comm == "dbus-daemon"}
    # Each benchmark's requests come one after the other: the D-Bus calls first, then the road's.
    road_start = min((e.ts for e in events if e.pid in daemon and e.kind == "exit"), default=0)
    dbus_events = [e for e in events if e.ts < road_start] if bus else []
    road_events = [e for e in events if e.ts >= road_start]
    if dbus_events:
        report("D-Bus method call (caller, bus, server, bus, caller)", dbus_calls(dbus_events, client, bus, echo))
    report("main-road set (client, daemon's receive thread, set worker, unit, set worker, client)",
           road_sets(road_events, client, daemon, unit))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("program", nargs="?")
    ap.add_argument("--script", help="a saved `perf script` output to read instead of recording")
    ap.add_argument("--keep", help="folder to keep the perf data and its script output in")
    ap.add_argument("--filter", default="^BM_(DBusMethodCall64|RoadSet)/",
                    help="benchmarks to run (default: the D-Bus call and the main-road set; "
                         "^BM_(DBusMethodCall64|DaemonOnlySet)/ for the bare link client's set)")
    args = ap.parse_args()
    if args.script:
        with open(args.script) as f:
            return analyse(f)
    if not args.program:
        ap.print_usage()
        return 2
    folder = args.keep or tempfile.mkdtemp(prefix="trace_set.")
    os.makedirs(folder, exist_ok=True)
    data, text = os.path.join(folder, "perf.data"), os.path.join(folder, "perf.txt")
    with open("/proc/loadavg") as f:
        print("load average (1 min) at the start: " + f.read().split()[0])
    # perf itself runs off the benchmark's cores; it records every task on them.
    subprocess.run(["taskset", "-c", "2-7", "perf", "record", "-q", "-o", data, "-C", "0,1", "--mmap-pages", "4096",
                    "-e", "sched:sched_switch,sched:sched_wakeup,raw_syscalls:sys_enter,raw_syscalls:sys_exit",
                    "--", "taskset", "-c", "0,1", args.program, f"--benchmark_filter={args.filter}"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(text, "w") as out:
        subprocess.run(["taskset", "-c", "2-7", "perf", "script", "--ns", "-i", data, "-F", "comm,pid,tid,cpu,time,event,trace"],
                       check=True, stdout=out, stderr=subprocess.DEVNULL)
    with open(text) as f:
        rc = analyse(f)
    if not args.keep:
        os.remove(data)
        os.remove(text)
        os.rmdir(folder)
    return rc


if __name__ == "__main__":
    sys.exit(main())
