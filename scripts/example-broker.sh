# A mosquitto for a run of the example agent that a script kills and starts again, sourced by
# scripts/footprint and scripts/soak. broker_start DIR [PORT] starts it (on a free loopback port
# unless PORT is given) and sets broker_port; broker_kill kills it at once, as an outage would;
# broker_stop ends it.
broker_pid=""
broker_port=""

broker_accepts() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

broker_start() {
  local dir=$1 wanted=${2:-}
  mkdir -p "$dir"
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    local port=$wanted
    if [ -z "$port" ]; then
      port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    fi
    cat >"$dir/mosquitto.conf" <<CONF
listener $port 127.0.0.1
allow_anonymous true
persistence false
log_dest file $dir/mosquitto.log
user $(id -un)
CONF
    setsid mosquitto -c "$dir/mosquitto.conf" >>"$dir/mosquitto.out" 2>&1 &
    broker_pid=$!
    for _ in $(seq 1 100); do
      if broker_accepts "$port"; then
        broker_port=$port
        return 0
      fi
      kill -0 "$broker_pid" 2>/dev/null || break
      sleep 0.1
    done
    broker_stop
    sleep 1
  done
  echo "mosquitto did not start; see $dir/mosquitto.log" >&2
  return 1
}

broker_kill() {
  if [ -n "$broker_pid" ]; then
    kill -KILL "$broker_pid" 2>/dev/null || true
    wait "$broker_pid" 2>/dev/null || true
    broker_pid=""
  fi
}

broker_stop() {
  if [ -n "$broker_pid" ]; then
    kill -TERM "$broker_pid" 2>/dev/null || true
    wait "$broker_pid" 2>/dev/null || true
    broker_pid=""
  fi
}
