#!/usr/bin/env bash
# Runs a Windows program under wine on a virtual X screen of its own, with
# a window manager as users have one (frames, focus, and windows that hide
# at once: without one, wine waits 2 s for every window it unmaps):
#   run_on_virtual_screen.sh WINE_PREFIX PROGRAM.exe [ARGUMENTS...]
# VUSK_SCREEN_SIZE (WIDTHxHEIGHT, 1024x768 unless set) sizes the screen;
# VUSK_SCREEN_DPI (96 unless set) is the DPI wine reports to the program;
# VUSK_SYSTEM_FRAMES (see below) gives its windows the system's frames;
# with VUSK_DISPLAY_FILE set, the screen's DISPLAY is written there.
# The prefix is made on first use, with the fonts a Chinese Windows has
# replaced by Debian's Noto CJK (wine has neither Microsoft YaHei nor a
# CJK fallback for its own Tahoma). Xvfb and the prefix's wine server are
# stopped at the end; the program's exit status is the script's.
set -euo pipefail
prefix=$1
shift

export WINEPREFIX=$prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
# One run at a time in the prefix: a second one waits.
exec 9>"$prefix.lock"
flock 9

screen_log=$(mktemp)
display_file=$(mktemp)
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "${manager_pid:-}" ] && kill "$manager_pid" 2>/dev/null && wait "$manager_pid" 2>/dev/null
  [ -n "${screen_pid:-}" ] && kill "$screen_pid" 2>/dev/null && wait "$screen_pid" 2>/dev/null
  rm -f "$screen_log" "$display_file"
}
trap cleanup EXIT

# -displayfd: Xvfb picks a free display and says which once it is ready.
Xvfb -displayfd 3 -screen 0 "${VUSK_SCREEN_SIZE:-1024x768}x24" -nolisten tcp 3>"$display_file" 2>"$screen_log" &
screen_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { cat "$screen_log" >&2; echo "run_on_virtual_screen: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$display_file")
# A caller that drives the program from outside learns the screen here.
[ -n "${VUSK_DISPLAY_FILE:-}" ] && echo "$DISPLAY" >"$VUSK_DISPLAY_FILE"
# Openbox with its own empty configuration folder, so nothing of the user's is read.
manager_home=$(dirname "$prefix")/openbox-home
mkdir -p "$manager_home"
XDG_CONFIG_HOME=$manager_home openbox --sm-disable >/dev/null 2>&1 &
manager_pid=$!

if [ ! -f "$prefix/system.reg" ]; then
  wineboot -i >/dev/null 2>&1
  wineserver -w
fi
if [ ! -f "$prefix/.fonts-replaced" ]; then
  for face in 'Microsoft YaHei' '微软雅黑'; do
    wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'Noto Sans CJK SC' /f >/dev/null 2>&1
  done
  # Chinese characters in the system's own font come from Noto CJK, as
  # Windows links its UI font to a Chinese one.
  for face in Tahoma 'Microsoft Sans Serif' 'MS Shell Dlg' 'MS Shell Dlg 2'; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$face" \
      /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK SC' /f >/dev/null 2>&1
  done
  touch "$prefix/.fonts-replaced"
fi

# The DPI the system reports, as a user sets it in the display settings.
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "${VUSK_SCREEN_DPI:-96}" /f >/dev/null 2>&1
# With VUSK_SYSTEM_FRAMES set, the program's windows have the frames and
# title bars the system draws, as on Windows, instead of the window
# manager's: then the close box is the window's own, and a click on it
# sent as the system's input reaches it.
frames_key="HKCU\\Software\\Wine\\AppDefaults\\$(basename "$1")\\X11 Driver"
if [ -n "${VUSK_SYSTEM_FRAMES:-}" ]; then
  wine reg add "$frames_key" /v Decorated /d N /f >/dev/null 2>&1
else
  wine reg delete "$frames_key" /v Decorated /f >/dev/null 2>&1 || true
fi

status=0
wine "$@" || status=$?
exit $status
