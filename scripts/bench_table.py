"""Reads the JSON results of the benchmark programs and prints the goal table (see scripts/bench)."""
import json
import re
import sys


def measured(run):
    # Benchmarks timed on the wall clock carry "/real_time" in their names.
    return run["real_time"] if run["name"].endswith("/real_time") else run["cpu_time"]


def unit_factor(run):
    return {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]


def goals(label):
    fields = dict(part.split("=", 1) for part in label.split() if "=" in part)
    return fields.get("baseline"), fields.get("goal")


def representative(results):
    """One run per benchmark: the fastest of its repetitions where it has them, else its only run.
    Noise on a shared machine only ever adds time (another process on the core, the kernel's work
    booked to the thread), so the least disturbed repetition is the best measure of the code's own
    cost; taken for the hot path and its baseline alike, interleaved, it keeps the ratio fair."""
    fastest = {}
    runs = []
    for r in results:
        if r.get("run_type", "iteration") != "iteration":
            continue
        if r.get("repetitions", 1) > 1:
            key = r.get("run_name", r["name"])
            if key not in fastest or measured(r) < measured(fastest[key]):
                fastest[key] = r
        else:
            runs.append(r)
    for r in fastest.values():
        run = dict(r)
        # Named as a single run, so that labels name it as they name any other benchmark.
        run["name"] = re.sub(r"/repeats:\d+", "", r["name"])
        runs.append(run)
    return runs


def main():
    check = sys.argv[1] == "1"
    rows = []
    for path in sys.argv[2:]:
        with open(path) as f:
            runs = representative(json.load(f)["benchmarks"])
        by_name = {}
        for run in runs:
            by_name[run["name"]] = run
            by_name.setdefault(run["name"].replace("/real_time", ""), run)
        program = path.rsplit("/", 1)[-1].rsplit(".", 1)[0]
        for run in runs:
            baseline, goal = goals(run.get("label", ""))
            if not baseline:
                continue
            base = by_name.get(baseline)
            if base is None:
                rows.append((program, run["name"], baseline, "-", goal or "-", "no baseline"))
                continue
            ratio = measured(run) * unit_factor(run) / (measured(base) * unit_factor(base))
            if goal is None:
                verdict = "no goal"
            else:
                verdict = "met" if ratio <= float(goal) else "missed"
            rows.append((program, run["name"], baseline, "%.2f" % ratio, "%g" % float(goal) if goal else "-", verdict))

    header = ("program", "hot path", "baseline", "ratio", "goal", "")
    widths = [max(len(str(row[i])) for row in rows + [header]) for i in range(len(header))]
    print()
    for row in [header] + rows:
        print("  ".join(str(cell).ljust(width) for cell, width in zip(row, widths)).rstrip())
    missed = [row for row in rows if row[5] in ("missed", "no baseline")]
    if not rows:
        print("bench: no benchmark states a baseline and a goal")
    elif missed:
        print("bench: %d of %d goals missed" % (len(missed), len(rows)))
    else:
        print("bench: all %d goals met" % len(rows))
    return 1 if check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
