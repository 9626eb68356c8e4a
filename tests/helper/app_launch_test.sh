#!/usr/bin/env bash
# The built helper program on a virtual X display (run it under xvfb-run): started by the user it maps
# its main window and supervises a host; started at login (the autostart entry's --at-login) it maps no
# window but still supervises the host. Each run has a private home and a free loopback port.
#   app_launch_test.sh HELPER_PROGRAM
set -euo pipefail
helper=$1
title="Velmora Browser Helper"

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "app launch test: $*" >&2
  exit 1
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# Whether a window with the title is viewable (Qt may also hold unmapped windows of that name).
window_mapped() {
  local id
  for id in $(xwininfo -root -tree | grep -F "\"$title\"" | awk '{print $1}'); do
    xwininfo -id "$id" | grep -F "Map State: IsViewable" >/dev/null && return 0
  done
  return 1
}
host_answers() { curl -s --max-time 1 "http://127.0.0.1:$1/api/health" | grep -F '"via":"helper"' >/dev/null; }

# Polls `check` (a command and its arguments) for up to ten seconds.
eventually() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

for mode in user login; do
  home="$work/$mode"
  mkdir -p "$home"
  port=$(free_port)
  arguments=()
  [[ $mode == login ]] && arguments=(--at-login)
  env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" TMPDIR="$work" LANGUAGE=en VELMORA_HELPER_PORT="$port" \
    VELMORA_UPDATE_FEED="http://127.0.0.1:9/feed.json" PCSCLITE_CSOCK_NAME="$home/no-pcscd.comm" \
    "$helper" "${arguments[@]}" >"$home/helper.log" 2>&1 &
  pid=$!
  eventually host_answers "$port" || fail "$mode: no supervised host on port $port ($(cat "$home/helper.log"))"
  if [[ $mode == user ]]; then
    eventually window_mapped || fail "user start: the main window was not shown"
  else
    # The host answers after the interface started, so a window would be mapped by now.
    sleep 1
    window_mapped && fail "login start: a window was shown"
  fi
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  echo "$mode start: ok"
done
