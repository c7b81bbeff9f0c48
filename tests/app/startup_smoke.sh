#!/usr/bin/env bash
# Starts the program offscreen on an empty data folder, lets it settle, stops it with SIGTERM and checks
# that it stayed up, printed no QML warnings and quit cleanly.
set -u
zava="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch" XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/run" QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$zava" >"$scratch/out.log" 2>&1 &
pid=$!
sleep 4
if ! kill -0 "$pid" 2>/dev/null; then
  echo "zava exited early:"; cat "$scratch/out.log"; exit 1
fi
kill -TERM "$pid"
wait "$pid"
rc=$?
cat "$scratch/out.log"
if [ "$rc" -ne 0 ]; then echo "zava quit with $rc after SIGTERM"; exit 1; fi
if grep -Ei 'qml|warning|error' "$scratch/out.log" | grep -v 'XDG_RUNTIME_DIR'; then
  echo "zava printed warnings"; exit 1
fi
[ -d "$XDG_DATA_HOME/qingwu/zava" ] || { echo "no data folder was made"; exit 1; }
echo "ok"
