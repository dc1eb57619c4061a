#!/bin/bash
# The Book Maker as an author runs it: started with a folder, driven with
# the keyboard alone (Alt+M makes the books, Esc stops them), the books
# checked with the packer; the folder's .pagimorignore is honoured by the
# window and by create alike.
# Usage: program_test.sh MAKER PACKER LINUX_VIEWER
set -u
maker=$1 packer=$2 viewer=$3
if [ -z "${DISPLAY:-}" ]; then
  echo "no X display; run under Xvfb"
  exit 77
fi

t=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$t"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# Keys go to the focused window, which needs a window manager.
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  openbox >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi

# The maker finds its viewers as an installed packer does: in ../lib/pagimor.
mkdir -p "$t/bin" "$t/lib/pagimor" "$t/quiz/raw" "$t/big"
cp "$maker" "$t/bin/pagimor-maker"
cp "$viewer" "$t/lib/pagimor/pagimor"
# A stand-in Windows viewer: a program's first bytes and the viewer's tag.
printf 'MZ stand-in %s%s' '<Pagimor viewer ' '5e1f0c7a>' >"$t/lib/pagimor/pagimor.exe"
echo '<html><head><meta http-equiv="X-UA-Compatible" content="IE=edge"></head><body>hi</body></html>' \
  >"$t/quiz/index.html"
echo take >"$t/quiz/raw/take1.wav"
echo layers >"$t/quiz/cover.psd"
printf '# drafts stay home\nraw/\n*.psd\n' >"$t/quiz/.pagimorignore"

window_of() {  # the maker's window, once it is there
  local w=""
  for _ in $(seq 300); do
    w=$(xdotool search --onlyvisible --pid "$1" --name '^Pagimor Book Maker$' 2>/dev/null | head -1)
    [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}
key() {  # keys to the window, focused first
  xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"
  shift
  xdotool key --clearmodifiers "$@"
}
wait_for() {  # until the files are there
  for _ in $(seq 600); do
    local all=1
    for f in "$@"; do [ -e "$f" ] || all=0; done
    [ "$all" = 1 ] && return 0
    sleep 0.1
  done
  return 1
}

"$t/bin/pagimor-maker" "$t/quiz" &
pid=$!
pids+=($pid)
w=$(window_of $pid)
[ -n "$w" ] || fail "no Book Maker window"
sleep 1  # the first check
key "$w" alt+m
wait_for "$t/quiz.run" "$t/quiz.exe" || fail "Alt+M wrote no books"
for book in quiz.run quiz.exe; do
  "$packer" verify "$t/$book" >/dev/null 2>&1 || fail "$book does not verify"
  listing=$("$packer" list "$t/$book" 2>&1)
  echo "$listing" | grep -q 'index.html' || fail "$book lacks index.html"
  if echo "$listing" | grep -qE 'raw/|\.psd|pagimorignore'; then
    fail "$book holds what .pagimorignore leaves out: $listing"
  fi
done

# create reads the same file.
"$packer" create -q -o "$t/cli.run" --viewer "$t/lib/pagimor/pagimor" "$t/quiz" || fail "create failed"
[ "$("$packer" list "$t/cli.run" 2>&1 | grep -cE 'raw/|\.psd|pagimorignore')" = 0 ] ||
  fail "create packed what .pagimorignore leaves out"

# Cancel: Esc while a large folder is packed. Whenever the stop falls,
# nothing partial is left beside the books.
kill $pid
for i in $(seq 900); do head -c 30000 /dev/zero >"$t/big/f$i.txt"; done
cp "$t/quiz/index.html" "$t/big/"
"$t/bin/pagimor-maker" "$t/big" &
pid=$!
pids+=($pid)
w=$(window_of $pid)
[ -n "$w" ] || fail "no Book Maker window for the large folder"
sleep 2
key "$w" alt+m Escape
sleep 3
leftovers=$(find "$t" -maxdepth 1 -name '.*' -newer "$t/quiz.exe")
[ -z "$leftovers" ] || fail "partial books left: $leftovers"
for book in big.run big.exe; do
  if [ -e "$t/$book" ]; then "$packer" verify "$t/$book" >/dev/null 2>&1 || fail "$book is broken"; fi
done
echo "ok"
