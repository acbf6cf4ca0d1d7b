#!/usr/bin/env bash
# Starts the example agent the way the run command does, waits until it runs, stops it with
# SIGTERM and expects a clean exit.
set -euo pipefail
program=$1
ini=$2
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$program" "$ini" >"$out" 2>&1 &
pid=$!
for _ in $(seq 1 600); do
  if grep -q "Running. Press Ctrl-C to stop." "$out"; then
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    cat "$out"
    echo "the example agent exited before it ran"
    exit 1
  fi
  sleep 0.1
done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
cat "$out"
if [ "$status" -ne 0 ]; then
  echo "the example agent exited with $status"
  exit 1
fi
for expected in "Agent state: 1 (running)" "Agent state: 0 (not running)" "Greeter bundle 2.7.1 started" \
                 "Greeter bundle stopped" "Shutting down Veltrio done."; do
  if ! grep -qF "$expected" "$out"; then
    echo "missing in the output: $expected"
    exit 1
  fi
done
