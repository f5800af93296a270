#!/usr/bin/env bash
# End-to-end run of the real vault program under the X display, driven from outside with
# xdotool: create a vault at experience level 0 through the start dialog, store a file in it with
# Vault > Add file(s)... and the file chooser, quit, start again with the vault on the command
# line, enter a wrong password and then the right one, and see the main window with the file
# listed. Screenshots of the start dialog, of the first main window after the file was added and
# of the second main window are left in the output folder.
# Usage: end_to_end.sh BIN_DIR OUTPUT_DIR
set -euo pipefail
bin=$(realpath "$1")
out=$(realpath -m "$2")
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null; then
  echo "needs an X display and xdotool" >&2
  exit 77
fi
export NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
# Leak checking is the unit tests' business; here the program ends as a user ends it.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

work=$(mktemp -d)
mkdir -p "$out"
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  "$bin/app_screenshot" "$out/failure.png" 2>/dev/null || true
  echo "windows: $(xdotool search --name '.' getwindowname %@ 2>/dev/null | sort -u | tr '\n' '|')" >&2
  echo "program output:" >&2
  cat "$work/tessarel.log" >&2 2>/dev/null || true
  exit 1
}

# Waits up to $2 tenths of a second (default 300: 30 s) for a visible window whose name matches
# $1 and prints its id; returns 1 when none came.
find_window() {
  local id
  for _ in $(seq "${2:-300}"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

wait_window() {
  find_window "$1" || fail "no window named '$1'"
}

# Gives window $1 the keyboard, then types the keys that follow.
keys_to() {
  local id=$1
  shift
  xdotool windowfocus --sync "$id"
  sleep 0.3
  xdotool "$@"
}

start_program() {
  (cd "$work" && exec "$bin/tessarel" "$@" >"$work/tessarel.log" 2>&1) &
  pid=$!
}

# Waits up to 30 s until no visible window's name matches $1.
wait_gone() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the window named '$1' stayed"
}

# Opens Vault > Add file(s)... in the main window $main and prints the file chooser's id. The
# Vault menu has no mnemonic: the menu bar is entered with F10 and walked to it. Opened from the
# keyboard, the menu has its first enabled item highlighted ("Add file(s)...": "Set password" is
# disabled), and the first Enter carries it out. On a busy machine a key can reach the menu
# before it is ready: then the menus are closed and the walk is made again, up to three times.
open_add_files() {
  local id
  for _ in 1 2 3; do
    keys_to "$main" key F10
    sleep 1
    xdotool key Right
    sleep 1
    xdotool key KP_Enter
    if id=$(find_window '^Add file\(s\)$' 100); then
      echo "$id"
      return 0
    fi
    xdotool key Escape
    sleep 0.3
    xdotool key Escape
    sleep 0.5
  done
  fail "no window named 'Add file(s)'"
}

wait_exit() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { pid=; return 0; }
    sleep 0.1
  done
  fail "the program did not end"
}

password=e2e-secret

# First run: no settings file, so experience level 0; create the vault.
# The first start may take long on a busy machine (a sanitized build, caches still cold): up to
# 90 s.
start_program
dialog=$(find_window '^Tessarel - Start$' 900) || fail "no window named '^Tessarel - Start$'"
sleep 4  # the splash window closes by itself after 3.5 s
"$bin/app_screenshot" "$out/start_dialog.png"
keys_to "$dialog" key Return                   # "Create a new vault" is selected
keys_to "$(wait_window ' - create a new vault$')" key Return
keys_to "$(wait_window '^Enter the password$')" type --delay 40 "$password"
xdotool key Tab
xdotool type --delay 40 "$password"
xdotool key Return
keys_to "$(wait_window '^Please write your PUK code\.$')" key Return
main=$(wait_window 'tessarel\.vlt')
[ "$(stat -c %s "$work/tessarel.vlt")" = 1056768 ] || fail "no vault of 1,056,768 bytes"

# Vault > Add file(s)...: store a file through the program's own file chooser.
printf 'a note kept in the vault\n' >"$work/note.txt"
chooser=$(open_add_files)
keys_to "$chooser" key ctrl+l                   # the chooser's location field
sleep 0.5
xdotool type --delay 40 "$work/note.txt"
sleep 0.5
xdotool key Return
wait_gone '^Add file\(s\)$'
"$bin/app_screenshot" "$out/file_added.png"
keys_to "$main" key alt+f x                    # File, Exit
wait_exit

# Second run: the vault on the command line goes straight to the password prompt. A wrong entry
# first: the prompt comes back with it, and the right password typed at once replaces it.
start_program "$work/tessarel.vlt"
keys_to "$(wait_window '^Enter the password$')" type --delay 40 "wrong-$password"
xdotool key Return
keys_to "$(wait_window '^Wrong password$')" key Return
wait_gone '^Wrong password$'
keys_to "$(wait_window '^Enter the password$')" type --delay 40 "$password"
xdotool key Return
main=$(wait_window 'tessarel\.vlt')
sleep 4
xdotool search --onlyvisible --name '^Tessarel - Start$' >/dev/null 2>&1 && fail "the start dialog came"
"$bin/app_screenshot" "$out/main_window.png"
keys_to "$main" key alt+f x
wait_exit
printf '%s\n' "$password" | "$bin/tessarel-cli" list --password-stdin "$work/tessarel.vlt" | grep -q note.txt \
  || fail "the file is not in the vault"
echo "end-to-end run passed; screenshots in $out"
