#!/bin/bash
# The Book Maker on Windows, under Wine, as an author runs it: started with
# a folder and driven with the keyboard (Alt+M), and the packer started as
# Explorer starts it (a console of its own): given a folder it makes the
# folder's book and says so in a message box, given nothing it opens the
# Book Maker. The books are checked with the packer's verify.
# Usage: win32_program_test.sh MAKER_EXE PACK_EXE WINE_RUN WINE_PREFIX
set -u
maker=$1 pack=$2 wine_run=$3 prefix=$4
if [ -z "${DISPLAY:-}" ]; then
  echo "no X display; run under Xvfb"
  exit 77
fi

t=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$t"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}
win() { echo "Z:${1//\//\\}"; }
run() { "$wine_run" "$prefix" "$@"; }

# Wine waits for a window manager at every window it hides without one.
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
fi

window_named() {  # a visible window of that exact title, once it is there
  local w=""
  for _ in $(seq 600); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.2
  done
  echo "$w"
}
wait_for() {
  for _ in $(seq 600); do
    [ -e "$1" ] && return 0
    sleep 0.2
  done
  return 1
}
verify() { run "$pack" verify "$(win "$1")" >/dev/null 2>&1; }
close() {  # as the author closes it: Alt+F4, and the program ends
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  xdotool key --clearmodifiers alt+F4
  for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Pagimor Book Maker$' >/dev/null 2>&1 || return 0
    sleep 0.2
  done
}

mkdir -p "$t/quiz/raw" "$t/dropped"
page='<html><head><meta http-equiv="X-UA-Compatible" content="IE=edge"></head><body>hi</body></html>'
echo "$page" >"$t/quiz/index.html"
echo take >"$t/quiz/raw/take1.wav"
printf 'raw/\n' >"$t/quiz/.pagimorignore"
echo "$page" >"$t/dropped/index.html"

# The window, started with a folder: Alt+M writes the Windows book (and the
# Linux one when a Linux viewer is found).
# Started in the background with their output elsewhere: the test's own
# output closes when the test ends, whatever Wine keeps running.
run "$maker" "$(win "$t/quiz")" >/dev/null 2>&1 &
pids+=($!)
w=$(window_named 'Pagimor Book Maker')
[ -n "$w" ] || fail "no Book Maker window"
sleep 2  # the first check
xdotool windowactivate --sync "$w" >/dev/null 2>&1
xdotool key --clearmodifiers alt+m
wait_for "$t/quiz.exe" || fail "Alt+M wrote no Windows book"
sleep 1
verify "$t/quiz.exe" || fail "quiz.exe does not verify"
run "$pack" list "$(win "$t/quiz.exe")" 2>&1 | grep -q 'raw/' && fail "quiz.exe holds what .pagimorignore leaves out"
# A pattern typed under Leave out (Alt+O, then Tab to the pattern box) and
# Enter goes into the folder's file, as Add puts it there.
xdotool windowactivate --sync "$w" >/dev/null 2>&1
xdotool key --clearmodifiers alt+o Tab
xdotool type --delay 20 'notes.txt'
xdotool key Return
for _ in $(seq 50); do grep -qx 'notes.txt' "$t/quiz/.pagimorignore" && break; sleep 0.2; done
grep -qx 'notes.txt' "$t/quiz/.pagimorignore" || fail "Enter in the pattern box added nothing: $(cat "$t/quiz/.pagimorignore")"
# Save to… (Alt+S) opens on the folder the books go to, picked out, so
# that Enter keeps it: the book is made beside the folder again.
rm -f "$t/quiz.exe" "$t/quiz.run"
xdotool windowactivate --sync "$w" >/dev/null 2>&1
xdotool key --clearmodifiers alt+s
chooser=$(window_named 'Choose where the books go')
[ -n "$chooser" ] || fail "Alt+S opened no folder chooser"
xdotool windowactivate --sync "$chooser" >/dev/null 2>&1
xdotool key Return
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Choose where the books go$' >/dev/null 2>&1 || break
  sleep 0.2
done
xdotool windowactivate --sync "$w" >/dev/null 2>&1
xdotool key --clearmodifiers alt+m
wait_for "$t/quiz.exe" || fail "after Save to… and Enter the book went elsewhere than beside its folder"
close "$w"

# The packer as Explorer starts it when a folder is dropped on it.
run start "$(win "$pack")" "$(win "$t/dropped")" >/dev/null 2>&1 &
pids+=($!)
box=$(window_named 'Pagimor')
[ -n "$box" ] || fail "no message box after a folder was dropped on the packer"
wait_for "$t/dropped.exe" || fail "the dropped folder's book is not there"
xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Return
verify "$t/dropped.exe" || fail "dropped.exe does not verify"
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Pagimor$' >/dev/null 2>&1 || break
  sleep 0.2
done

# A file dropped on it by mistake is answered in a message box too, not in
# a console that closes at once.
run start "$(win "$pack")" "$(win "$t/quiz/index.html")" >/dev/null 2>&1 &
pids+=($!)
box=$(window_named 'Pagimor')
[ -n "$box" ] || fail "no message box after a file was dropped on the packer"
xdotool windowactivate --sync "$box" >/dev/null 2>&1
xdotool key Return

# And double-clicked: the Book Maker opens.
run start "$(win "$pack")" >/dev/null 2>&1 &
pids+=($!)
w=$(window_named 'Pagimor Book Maker')
[ -n "$w" ] || fail "the packer started with nothing to do opened no Book Maker"
close "$w"

# From a console it is the command line as ever.
out=$(run "$pack" 2>&1)
grep -q "no command given" <<<"$out" || fail "from a console: $out"
echo ok
