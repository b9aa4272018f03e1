#!/usr/bin/env python3
"""Runs one benchmark program several times (pinned to cores 0 and 1) and prints each counter's
minimum, median and maximum over the rounds, so figures and their in-run references can be read
together, with the machine's 1-minute load average at the start of each round. Usage: bench/rounds.py ROUNDS PROGRAM [benchmark options...]"""
import json
import statistics
import subprocess
import sys


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    rounds, program, options = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    figures = {}  # benchmark name -> counter -> values
    loads = []
    for _ in range(rounds):
        with open("/proc/loadavg") as f:
            loads.append(float(f.read().split()[0]))
        out = subprocess.run(["taskset", "-c", "0,1", program, "--benchmark_format=json", *options],
                             capture_output=True, text=True, check=False).stdout
        try:
            report = json.loads(out[out.index("{"):])
        except ValueError:
            print("round failed", file=sys.stderr)
            continue
        for b in report.get("benchmarks", []):
            if b.get("error_occurred"):
                print(f"{b['name']}: {b.get('error_message')}", file=sys.stderr)
                continue
            skip = {"name", "run_name", "run_type", "family_index", "per_family_instance_index", "repetitions",
                    "repetition_index", "threads", "iterations", "time_unit", "aggregate_name", "label"}
            for key, value in b.items():
                if key not in skip and isinstance(value, (int, float)):
                    figures.setdefault(b["name"], {}).setdefault(key, []).append(float(value))
    print("load average (1 min) at each round's start: " + ", ".join(f"{x:.1f}" for x in loads))
    for name, counters in figures.items():
        print(name)
        for key, values in counters.items():
            print(f"  {key:40s} min {min(values):12.4g}  median {statistics.median(values):12.4g}  "
                  f"max {max(values):12.4g}  ({len(values)} rounds)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
