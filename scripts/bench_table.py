"""Reads the JSON results of the benchmark programs and prints the goal table (see scripts/bench).

Every benchmark gets a row. Its label says what it is held to, in one of three forms:
  baseline=NAME goal=N   a ratio: its time at most N times the time of NAME, of the same program
                         (with "judged=median": on the median repetitions of both, else the fastest)
  goal=N/s               an absolute figure: at least N items a second (its items_per_second)
  report: WHY            no goal, and why (the figure is printed for the reader)
A benchmark that some ratio names as its baseline needs no label. Any other is "no goal", which
fails --check like a missed goal, a missing baseline or a benchmark that reported an error.
"""
import json
import re
import sys


def measured(run):
    # Benchmarks timed on the wall clock carry "/real_time" in their names.
    return run["real_time"] if run["name"].endswith("/real_time") else run["cpu_time"]


def unit_factor(run):
    return {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]


def nanoseconds(run):
    return measured(run) * unit_factor(run)


def parse_label(label):
    """(kind, baseline, goal, reason): kind is "ratio", "rate", "report" or None."""
    label = label.strip()
    if label.startswith("report:"):
        return "report", None, None, label[len("report:"):].strip()
    fields = dict(part.split("=", 1) for part in label.split() if "=" in part)
    goal = fields.get("goal")
    if goal is None:
        return None, None, None, None
    if goal.endswith("/s"):
        return "rate", None, float(goal[:-2]), None
    if "baseline" in fields:
        return "ratio", plain_name(fields["baseline"]), float(goal), None
    return None, None, None, None


def plain_name(name):
    """The name as labels write it: without the repetition, iteration-count and minimum-time parts."""
    return re.sub(r"/(repeats|iterations|min_time|min_warmup_time):[^/]*", "", name)


def median_judged(results):
    """Plain names judged on their median repetition: those whose label says "judged=median", and the
    baselines they name. Disk-bound pairs say so: a spell in which the shared disk is idle makes one
    repetition of either side several times faster than the rest, so the fastest repetitions compare
    luck; the medians of interleaved repetitions see the same disk. So do pairs bound to a server
    process that a spell of quiet makes far faster for one repetition of either side, and round trips
    through threads that wake each other: on a virtual machine a wake-up's cost changes several times
    over with where the threads land."""
    names = set()
    for r in results:
        words = r.get("label", "").split()
        if "judged=median" not in words:
            continue
        names.add(plain_name(r.get("run_name", r["name"])))
        fields = dict(word.split("=", 1) for word in words if "=" in word)
        if "baseline" in fields:
            names.add(plain_name(fields["baseline"]))
    return names


def representative(results):
    """One run per benchmark: the fastest of its repetitions where it has them, else its only run.
    Noise on a shared machine only ever adds time (another process on the core, the kernel's work
    booked to the thread), so the least disturbed repetition is the best measure of the code's own
    cost; taken for the hot path and its baseline alike, interleaved, it keeps the ratio fair. Pairs
    judged on the median (see median_judged) take the median repetition, on both sides."""
    medians = median_judged(results)
    repetitions = {}
    order = []
    for r in results:
        if r.get("run_type", "iteration") != "iteration":
            continue
        key = r.get("run_name", r["name"])
        if key not in repetitions:
            order.append(key)
            repetitions[key] = []
        repetitions[key].append(r)
    runs = []
    for key in order:
        reps = repetitions[key]
        failed = [r for r in reps if r.get("error_occurred")]
        name = plain_name(reps[0]["name"])
        if failed:
            chosen = failed[0]
        elif name in medians or name.replace("/real_time", "") in medians:
            chosen = sorted(reps, key=nanoseconds)[(len(reps) - 1) // 2]
        else:
            chosen = min(reps, key=nanoseconds)
        run = dict(chosen)
        run["name"] = name
        runs.append(run)
    return runs


def time_text(ns):
    for unit, factor in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= factor:
            return "%.3g %s" % (ns / factor, unit)
    return "%.3g ns" % ns


def rate_text(rate):
    for unit, factor in (("M/s", 1e6), ("k/s", 1e3)):
        if rate >= factor:
            return "%.3g %s" % (rate / factor, unit)
    return "%.3g/s" % rate


def rows_of(program, runs):
    by_name = {}
    for run in runs:
        by_name[run["name"]] = run
        by_name.setdefault(run["name"].replace("/real_time", ""), run)
    labels = {run["name"]: parse_label(run.get("label", "")) for run in runs}
    baselines = {}
    for name, (kind, baseline, _, _) in labels.items():
        if kind == "ratio" and baseline in by_name:
            baselines.setdefault(by_name[baseline]["name"], name)
    rows = []
    for run in runs:
        name = run["name"]
        kind, baseline, goal, reason = labels[name]
        if run.get("error_occurred"):
            rows.append((program, name, "-", "-", "-", "error: " + run.get("error_message", "")))
        elif kind == "ratio":
            base = by_name.get(baseline)
            if base is None:
                rows.append((program, name, baseline, "-", "%g" % goal, "no baseline"))
                continue
            ratio = nanoseconds(run) / nanoseconds(base)
            rows.append((program, name, baseline, "%.2f" % ratio, "<= %g" % goal,
                         "met" if ratio <= goal else "missed"))
        elif kind == "rate":
            rate = run.get("items_per_second")
            if rate is None:
                rows.append((program, name, "-", "-", ">= %s" % rate_text(goal), "no rate counted"))
                continue
            rows.append((program, name, "-", rate_text(rate), ">= %s" % rate_text(goal),
                         "met" if rate >= goal else "missed"))
        elif kind == "report":
            rows.append((program, name, "-", time_text(nanoseconds(run)), "report", reason))
        elif name in baselines:
            rows.append((program, name, "-", time_text(nanoseconds(run)), "baseline", "of " + baselines[name]))
        else:
            rows.append((program, name, "-", time_text(nanoseconds(run)), "-", "no goal"))
    return rows


def natural(name):
    """Sorts "BM_X/8" before "BM_X/64": numbers by value."""
    return [(0, int(part), "") if part.isdigit() else (1, 0, part) for part in re.split(r"(\d+)", name)]


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def main():
    check = sys.argv[1] == "1"
    started_load = sys.argv[2]
    rows = []
    for path in sys.argv[3:]:
        program = path.rsplit("/", 1)[-1].rsplit(".", 1)[0]
        if path.endswith(".failed"):
            rows.append((program, "-", "-", "-", "-", "error: the program failed"))
            continue
        try:
            with open(path) as f:
                runs = representative(json.load(f)["benchmarks"])
        except (OSError, ValueError, KeyError):
            rows.append((program, "-", "-", "-", "-", "error: no readable results"))
            continue
        # Interleaved repetitions come in a random order: the table lists them by name.
        rows.extend(sorted(rows_of(program, runs), key=lambda row: natural(row[1])))

    header = ("program", "benchmark", "baseline", "figure", "goal", "")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header) - 1)] + [0]
    print()
    print("load average (1, 5, 15 min): %s at the start, %s at the end" % (started_load, load_average()))
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    judged = [row for row in rows if row[4] not in ("report", "baseline")]
    failed = [row for row in rows if row[5] not in ("met",) and row[4] not in ("report", "baseline")]
    reported = len([row for row in rows if row[4] == "report"])
    if not rows:
        print("bench: no benchmark ran")
        return 1 if check else 0
    print("bench: %d benchmarks, %d goals, %d met, %d not met; %d reported without a goal"
          % (len(rows), len(judged), len(judged) - len(failed), len(failed), reported))
    return 1 if check and failed else 0


if __name__ == "__main__":
    sys.exit(main())
