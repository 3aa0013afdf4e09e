#!/usr/bin/env python3
"""Turns the hyperfine exports of bench/run.sh into one Markdown table.

    report.py RESULTS_FOLDER WORK_FOLDER

Every run of every round counts; the figure of a command is the median of all its runs. Each
tunelift command is set against cp and ffmpeg of the same case.
"""
import datetime
import glob
import json
import os
import platform
import re
import statistics
import subprocess
import sys

TARGETS = {
    ("av", "tunelift-extract, all three"): "≤ 2.0× cp, ≤ 0.35× ffmpeg",
    ("av", "tunelift-extract, audio alone"): "≤ 1.0× cp",
    ("audio", "tunelift-extract, audio alone"): "≤ 2.0× cp",
    ("av", "window, all three"): "(Qt start-up included)",
    ("av", "window, all three, from the click"): "≤ 1.2× tunelift-extract",
    ("archive", "tunelift-extract -j 2, all three"): "≤ 2.0× cp -r",
    ("small", "tunelift-extract -j 2, all three"): "≤ 2.0× cp -r + sync -f",
    ("archive", "tunelift-extract -j 2, all three, no syncfs"): "(not durable)",
    ("small", "tunelift-extract -j 2, all three, no syncfs"): "(not durable)",
    ("h264", "tunelift-extract --all-codecs, all three"): "≤ 2.0× cp, ≤ 0.35× ffmpeg",
    ("damage", "tunelift-extract, all three, 100 damaged stretches"): "≤ 1.3× intact",
    ("damage", "tunelift-extract, all three, 256 MiB of random bytes"): "≤ 1.3× intact",
    ("info", "tunelift-extract --info"): "≤ 1.0× cp",
    ("info", "tunelift-extract --info --json"): "≤ 1.0× cp",
}
INPUTS = {"av": "av-1g.flv", "audio": "audio-256m.flv", "archive": "archive-tree (240 files)",
          "small": "small-tree (10,000 files of 3 KB)", "h264": "h264-1g.flv",
          "damage": "av-1g.flv, damaged copies", "info": "av-1g.flv, --info",
          "nelly": "nelly-1g.flv"}
# The command that the "× tunelift-extract" column sets a command against.
BASELINES = {
    ("av", "window, all three"): "tunelift-extract, all three",
    ("av", "window, all three, from the click"): "tunelift-extract, all three",
    ("archive", "tunelift-extract -j 2, all three"): "tunelift-extract -j 1, all three",
    ("archive", "tunelift-extract -j 2, all three, no syncfs"): "tunelift-extract -j 2, all three",
    ("small", "tunelift-extract -j 2, all three, no syncfs"): "tunelift-extract -j 2, all three",
    ("damage", "tunelift-extract, all three, 100 damaged stretches"):
        "tunelift-extract, all three, intact",
    ("damage", "tunelift-extract, all three, 256 MiB of random bytes"):
        "tunelift-extract, all three, intact",
}


def machine(work):
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as info:
        for line in info:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    fs = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,SOURCE", "-T", work],
                        capture_output=True, text=True).stdout.split()
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") // (1 << 30)
    return (f"{datetime.date.today().isoformat()}, {os.cpu_count()} CPUs ({cpu}), {mem} GiB RAM, "
            f"Linux {platform.release()}, files on {' '.join(fs) or 'unknown'} "
            f"(input in the page cache)")


def main():
    results, work = sys.argv[1], sys.argv[2]
    times = {}
    for path in sorted(glob.glob(os.path.join(results, "*-round*.json"))):
        case = re.match(r"(.*)-round\d+\.json", os.path.basename(path)).group(1)
        with open(path) as f:
            for entry in json.load(f)["results"]:
                times.setdefault((case, entry["command"]), []).extend(entry["times"])
    rss = {}
    for path in glob.glob(os.path.join(results, "*-rss-*.txt")):
        case = re.match(r"(.*)-rss-\d+\.txt", os.path.basename(path)).group(1)
        with open(path) as f:
            lines = f.read().split("\n")
        # /usr/bin/time may put a line about the exit status first
        kib = next(int(line) for line in lines if line.strip().isdigit())
        rss[(case, lines[-2] if lines[-1] == "" else lines[-1])] = kib / 1024

    click = os.path.join(results, "av-window-click.txt")
    if os.path.exists(click):
        with open(click) as f:
            seconds = [float(line) for line in f if line.strip()]
        if seconds:
            times[("av", "window, all three, from the click")] = seconds

    print(f"Measured {machine(work)}.\n")
    print("| input | command | median (s) | runs | × cp | × ffmpeg | × tunelift-extract "
          "| peak RSS (MiB) | target |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---|")
    for case in sorted({c for c, _ in times}, key=lambda c: list(INPUTS).index(c)
                       if c in INPUTS else 99):
        medians = {cmd: statistics.median(t) for (c, cmd), t in times.items() if c == case}
        # The small tree is set against the copy that is durable too.
        cp = medians.get("cp", medians.get("cp -r + sync -f" if case == "small" else "cp -r",
                                           medians.get("cp -r + sync -f")))
        ffmpeg = next((v for k, v in medians.items() if k.startswith("ffmpeg")), None)
        for cmd, median in medians.items():
            ratio = lambda base: f"{median / base:.2f}" if base else ""
            against_extract = ratio(medians.get(BASELINES.get((case, cmd))))
            is_tool = cmd.startswith("tunelift") or cmd.startswith("window")
            peak = f"{rss[(case, cmd)]:.1f}" if (case, cmd) in rss else ""
            print(f"| {INPUTS.get(case, case)} | {cmd} | {median:.3f} | {len(times[(case, cmd)])} "
                  f"| {ratio(cp) if not cmd.startswith('cp') else ''} "
                  f"| {ratio(ffmpeg) if is_tool else ''} | {against_extract} "
                  f"| {peak} | {TARGETS.get((case, cmd), '')} |")

    one = times.get(("archive", "tunelift-extract -j 1, all three"))
    two = times.get(("archive", "tunelift-extract -j 2, all three"))
    copy = times.get(("archive", "cp -r"))
    synced = times.get(("archive", "cp -r + sync -f"))
    if one and two:
        line = (f"\nArchive: -j 2 is {statistics.median(one) / statistics.median(two):.2f} times as "
                f"fast as -j 1")
        if copy:
            line += (f"; -j 2 takes {statistics.median(two) / statistics.median(copy):.2f} and "
                     f"-j 1 {statistics.median(one) / statistics.median(copy):.2f} times as long "
                     f"as cp -r")
        if synced:
            line += (f", -j 2 {statistics.median(two) / statistics.median(synced):.2f} times as "
                     f"long as cp -r followed by sync -f")
        print(line + ".")

    # What durability costs: the same run with syncfs() made a no-op.
    for case in ("archive", "small"):
        synced_run = times.get((case, "tunelift-extract -j 2, all three"))
        unsynced_run = times.get((case, "tunelift-extract -j 2, all three, no syncfs"))
        if synced_run and unsynced_run:
            a, b = statistics.median(synced_run), statistics.median(unsynced_run)
            print(f"\n{INPUTS[case]}: making the outputs durable costs {a - b:.3f} s "
                  f"({a / b:.2f} times the run without syncfs).")
    small_run = times.get(("small", "tunelift-extract -j 2, all three"))
    outputs_copy = times.get(("small", "cp -r of the outputs + sync -f"))
    if small_run and outputs_copy:
        print(f"\nSmall tree: -j 2 takes {statistics.median(small_run) / statistics.median(outputs_copy):.2f} "
              f"times as long as cp -r + sync -f of the tree it writes (five files and folders "
              f"for each input).")
    floor = times.get(("small", "the file operations alone, 2 threads + syncfs"))
    synced_copy = times.get(("small", "cp -r + sync -f"))
    if small_run and floor and synced_copy:
        print(f"\nSmall tree: the file operations of the run alone (each input read, its folders, files and renames "
              f"in 2 threads, then one syncfs; nothing parsed) take "
              f"{statistics.median(floor):.3f} s, {statistics.median(floor) / statistics.median(synced_copy):.2f} "
              f"times cp -r + sync -f; the run takes {statistics.median(small_run) / statistics.median(floor):.2f} "
              f"times as long as they do.")


if __name__ == "__main__":
    main()
