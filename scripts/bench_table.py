"""Reads the JSON results of the benchmark programs and prints the goal table (see scripts/bench).

Every benchmark gets a row. Its label says what it is held to, in one of three forms:
  baseline=NAME goal=N   a ratio: its time at most N times the time of NAME, of the same program
                         (with "judged=median" or "judged=quartile": on the median or lower-quartile
                         repetitions of both, else the fastest)
  goal=N/s               an absolute figure: at least N items a second (its items_per_second)
  report: WHY            no goal, and why (the figure is printed for the reader)
A benchmark that some ratio names as its baseline needs no label. Any other is "no goal", which
fails --check like a missed goal, a missing baseline, a ratio whose two sides ran different numbers of
repetitions or a benchmark that reported an error.
"""
import json
import re
import sys


def measured(run):
    # Benchmarks timed on the wall clock carry "/real_time" in their names ("/manual_time" where the
    # benchmark times the wall clock itself); on the processor time of the whole process,
    # "/process_time", read from cpu_time as a thread's own.
    return run["real_time"] if run["name"].endswith(("/real_time", "/manual_time")) else run["cpu_time"]


def without_clock(name):
    """The name as a label names it: without the clock it was read on."""
    return re.sub(r"/(real_time|manual_time|process_time)$", "", name)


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


# Where in the sorted repetitions of a pair each statistic reads, as a fraction of the way from the
# fastest to the slowest.
STATISTICS = {"fastest": 0.0, "quartile": 0.25, "median": 0.5}


def statistic_of(label):
    """The statistic a ratio's label asks for: "judged=median", "judged=quartile", else the fastest."""
    fields = dict(word.split("=", 1) for word in label.split() if "=" in word)
    return fields.get("judged", "fastest")


def read_at(times, statistic):
    """The repetition the statistic reads among times (sorted): the fastest, the lower quartile or the
    median. Noise on a shared machine only ever adds time (another process on the core, the kernel's
    work booked to the thread), so the least disturbed repetition is the best measure of the code's own
    cost; taken for the hot path and its baseline alike, interleaved, it keeps the ratio fair. Pairs
    bound to a shared disk say "judged=median": a spell in which the disk is idle makes one repetition
    of either side several times faster than the rest, so the fastest repetitions compare luck; the
    medians of interleaved repetitions see the same disk. So do pairs bound to a server process that a
    spell of quiet makes far faster for one repetition of either side, and round trips through threads
    that wake each other: on a virtual machine a wake-up's cost changes several times over with where
    the threads land. Pairs whose repetitions fall into a fast and a slow mode with the machine's load
    say "judged=quartile": the lower quartile stays in the fast mode while a quarter of either side's
    repetitions land there, where the median of one side may fall into the slow mode and the other's
    not."""
    return times[int((len(times) - 1) * STATISTICS[statistic])]


def judged_statistics(results):
    """The statistic each plain name is shown on: the one its own label asks for, or for a baseline the
    one of the first ratio that names it; the fastest for the others."""
    chosen = {}
    for r in results:
        label = r.get("label", "")
        statistic = statistic_of(label)
        if statistic == "fastest":
            continue
        chosen.setdefault(plain_name(r.get("run_name", r["name"])), statistic)
        fields = dict(word.split("=", 1) for word in label.split() if "=" in word)
        if "baseline" in fields:
            chosen.setdefault(plain_name(fields["baseline"]), statistic)
    return chosen


def representative(results):
    """One run per benchmark, read on its statistic (see read_at) where it repeats, else its only run;
    it carries the sorted times of all its repetitions, from which each ratio reads its own."""
    statistics = judged_statistics(results)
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
        reps = sorted(repetitions[key], key=nanoseconds)
        failed = [r for r in reps if r.get("error_occurred")]
        name = plain_name(reps[0]["name"])
        statistic = statistics.get(name, statistics.get(without_clock(name), "fastest"))
        statistic = statistic if statistic in STATISTICS else "fastest"
        run = dict(failed[0] if failed else read_at(reps, statistic))
        run["name"] = name
        run["times"] = [nanoseconds(r) for r in reps]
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
        by_name.setdefault(without_clock(run["name"]), run)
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
            if len(run["times"]) != len(base["times"]):
                # Interleaved alike or not at all: a side with fewer repetitions meets fewer quiet spells.
                rows.append((program, name, baseline, "-", "<= %g" % goal, "repetitions differ: %d against %d"
                             % (len(run["times"]), len(base["times"]))))
                continue
            statistic = statistic_of(run.get("label", ""))
            if statistic not in STATISTICS:
                rows.append((program, name, baseline, "-", "<= %g" % goal, "unknown judged=" + statistic))
                continue
            ratio = read_at(run["times"], statistic) / read_at(base["times"], statistic)
            rows.append((program, name, baseline, "%.2f" % ratio, "<= %g" % goal,
                         "met" if ratio <= goal else "missed", ratio / goal))
        elif kind == "rate":
            rate = run.get("items_per_second")
            if rate is None:
                rows.append((program, name, "-", "-", ">= %s" % rate_text(goal), "no rate counted"))
                continue
            rows.append((program, name, "-", rate_text(rate), ">= %s" % rate_text(goal),
                         "met" if rate >= goal else "missed", goal / rate if rate > 0 else float("inf")))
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
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row[:6], widths)).rstrip())
    judged = [row for row in rows if row[4] not in ("report", "baseline")]
    failed = [row for row in rows if row[5] not in ("met",) and row[4] not in ("report", "baseline")]
    reported = len([row for row in rows if row[4] == "report"])
    if not rows:
        print("bench: no benchmark ran")
        return 1 if check else 0
    print("bench: %d benchmarks, %d goals, %d met, %d not met; %d reported without a goal"
          % (len(rows), len(judged), len(judged) - len(failed), len(failed), reported))
    # A row's seventh field, where it has one, is how much of its goal it takes (above 1: missed).
    shares = [row for row in rows if len(row) > 6]
    if shares:
        closest = max(shares, key=lambda row: row[6])
        print("bench: closest to its goal: %s %s, at %.2f of it" % (closest[0], closest[1], closest[6]))
    return 1 if check and failed else 0


if __name__ == "__main__":
    sys.exit(main())
