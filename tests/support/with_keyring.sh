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
# The keyring's daemon ends with the session's bus, when the test has ended.
dbus-run-session -- bash -c '
  printf %s vusk-test-keyring | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"' with-keyring "$@"
