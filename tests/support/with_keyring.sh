#!/usr/bin/env bash
# Runs a test program beside a Secret Service of its own: GNOME Keyring in a
# private D-Bus session, unlocked with a password of the run's, its home,
# data and runtime folders made for the run. No keyring, bus or file of the
# machine's user is read or changed.
#
# With --no-service first: a private session bus with no keyring on it, and
# none it could start.
set -euo pipefail
service=yes
if [ "${1:-}" = --no-service ]; then
  service=""
  shift
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/vusk-keyring.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
       XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
if [ -z "$service" ]; then
  exec dbus-run-session --config-file="$(dirname "$0")/bus_without_services.conf" -- "$@"
fi
# The daemon in the foreground, as a child of ours: it is ended by its pid
# when the test has ended (a daemon that forked away may miss the bus's end
# and outlive the run). The test starts once the daemon owns the Secret
# Service's name, so that the bus never starts another one for it.
dbus-run-session -- bash -c '
  printf %s vusk-test-keyring | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
  daemon=$!
  trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null" EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"' with-keyring "$@"
