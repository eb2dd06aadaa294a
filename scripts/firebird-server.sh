#!/usr/bin/env bash
# Starts, stops or reports the Firebird server used by the host/port tests.
#
#   scripts/firebird-server.sh start    start it on 127.0.0.1:3050 unless one already answers
#   scripts/firebird-server.sh stop     stop it, but only when this script started it
#   scripts/firebird-server.sh status   say whether port 3050 answers
#
# The server runs the way Debian's service unit runs it: the guardian
# (fbguard -daemon -forever) as the firebird user, which starts and watches
# /usr/sbin/firebird. Debian's firebird.conf binds it to localhost only.
# The SYSDBA password lives in /etc/firebird/3.0/SYSDBA.password; "start"
# prints that path so that the caller can read it (it never prints the
# password itself).
set -euo pipefail

FB_VER=3.0
FBGUARD=/usr/sbin/fbguard
FBSERVER=/usr/sbin/firebird
RUN_DIR=/run/firebird$FB_VER
PID_FILE=$RUN_DIR/firebird.pid
PASSWORD_FILE=/etc/firebird/$FB_VER/SYSDBA.password
# Marks a server that this script started, so that "stop" leaves alone one
# that something else (systemd, another user) runs.
MARK_FILE=${TMPDIR:-/tmp}/nrv-firebird-server.started
HOST=127.0.0.1
PORT=3050

port_answers() {
  (exec 3<>"/dev/tcp/$HOST/$PORT") 2>/dev/null
}

wait_for_port() {
  local i
  for ((i = 0; i < 100; i++)); do
    if port_answers; then return 0; fi
    sleep 0.1
  done
  return 1
}

start() {
  if port_answers; then
    echo "firebird server already answers on $HOST:$PORT"
    echo "SYSDBA password file: $PASSWORD_FILE"
    return 0
  fi
  if [[ ! -x $FBGUARD || ! -x $FBSERVER ]]; then
    echo "firebird server not installed ($FBGUARD, $FBSERVER)" >&2
    return 1
  fi
  if [[ $(id -u) -ne 0 ]]; then
    echo "starting the server as the firebird user needs root" >&2
    return 1
  fi
  mkdir -p "$RUN_DIR"
  chown firebird:firebird "$RUN_DIR"
  chmod 0770 "$RUN_DIR"
  rm -f "$PID_FILE"
  # The lock folder must belong to the server's user; an embedded engine run
  # as root may have left root-owned files there.
  if [[ -d /tmp/firebird ]]; then chown -R firebird:firebird /tmp/firebird; fi
  start-stop-daemon --start --quiet --chuid firebird --pidfile "$PID_FILE" \
    --exec "$FBGUARD" -- -daemon -forever -pidfile "$PID_FILE" >/dev/null 2>&1 || true
  if ! wait_for_port; then
    echo "firebird server did not answer on $HOST:$PORT within 10 s" >&2
    return 1
  fi
  pidof "$FBGUARD" >"$MARK_FILE" || true
  echo "firebird server started on $HOST:$PORT"
  echo "SYSDBA password file: $PASSWORD_FILE"
}

stop() {
  if [[ ! -f $MARK_FILE ]]; then
    echo "firebird server was not started by this script; left alone"
    return 0
  fi
  local guard_pid
  guard_pid=$(cat "$MARK_FILE")
  rm -f "$MARK_FILE"
  # Guardian first, so that it does not restart the server it watches.
  if [[ -n $guard_pid ]] && kill -0 "$guard_pid" 2>/dev/null; then
    kill "$guard_pid" 2>/dev/null || true
  fi
  if [[ -f $PID_FILE ]]; then
    local server_pid
    server_pid=$(cat "$PID_FILE")
    if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
      kill "$server_pid" 2>/dev/null || true
      local i
      for ((i = 0; i < 150; i++)); do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
  fi
  echo "firebird server stopped"
}

status() {
  if port_answers; then
    echo "firebird server answers on $HOST:$PORT"
  else
    echo "firebird server not answering on $HOST:$PORT"
    return 3
  fi
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
