#!/usr/bin/env bash
# The arm64 package as an author on a Raspberry Pi gets it, and a book made
# with it as a reader there runs it, on this x86-64 machine under qemu:
# - the arm64 .deb: lintian finds nothing; unpacked into a scratch root, its
#   packer shows its help, makes a book with its own viewer by default, and
#   verify and list find it intact and for Linux (arm64); the packers of both
#   packages make the same bytes from the same folder, for every system;
# - that book runs: its window opens, its page paints (its script turns the
#   background magenta, read from a screenshot), SIGTERM ends it with status
#   0, and its book folder is gone.
# The full suite stays native; emulated, WebKitGTK is several times slower
# and takes about 2 GB, so this runs one book, with waits that do not
# assume a speed.
#
# The book's viewer starts WebKitGTK's helper programs itself, so qemu has to
# be the kernel's choice for every arm64 program: the test registers it in a
# binfmt_misc of its own, mounted in a user and mount namespace of its own
# (Linux 6.7 or later), and never in the machine's.
#
# arm64_smoke.sh ARM64_DEB AMD64_DEB   (needs a display)
set -uo pipefail
qemu=/usr/bin/qemu-aarch64-static

if [ -z "${PAGIMOR_ARM64_NAMESPACE:-}" ]; then
  [ $# -eq 2 ] || { echo "usage: $0 ARM64_DEB AMD64_DEB"; exit 2; }
  [ -n "${DISPLAY:-}" ] || { echo "no display: run it under xvfb-run"; exit 1; }
  for tool in unshare lintian dpkg-deb xdotool import aarch64-linux-gnu-objdump "$qemu"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
  done
  exec unshare --user --map-root-user --mount env PAGIMOR_ARM64_NAMESPACE=1 \
    "$(realpath "$0")" "$(realpath "$1")" "$(realpath "$2")"
fi

source "$(dirname "${BASH_SOURCE[0]}")/../archive/book_fixtures.sh"
arm64_deb=$1 amd64_deb=$2
work=$(mktemp -d)
pids=()
cleanup() {
  for started in "${pids[@]}"; do kill -KILL "$started" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

binfmt=/proc/sys/fs/binfmt_misc
if ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>binfmt.err; then
  echo "cannot mount a binfmt_misc of this test's own (it needs Linux 6.7 or later): $(cat binfmt.err)"
  exit 1
fi
# 64-bit little-endian ELF programs for arm64, fixed and position-independent
# alike; the kernel reads the \x escapes. F: qemu is opened now, so it runs
# in any mount namespace a program makes.
echo ':pagimor-aarch64:M::\x7fELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00:\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
  >"$binfmt/register" || { echo "cannot register qemu in the private binfmt_misc"; exit 1; }

# Progress goes to the terminal also from inside a check, whose output is
# shown only when it fails.
exec 3>&1
say() { echo "[${SECONDS}s] $*" >&3; }

echo "== the arm64 .deb"
check "lintian finds nothing" lintian --fail-on error,warning "$arm64_deb"
check "it unpacks into a scratch root" dpkg-deb -x "$arm64_deb" arm64
check "and the x86-64 one into another" dpkg-deb -x "$amd64_deb" amd64
for file in usr/bin/pagimor-pack usr/lib/pagimor/pagimor usr/lib/pagimor/pagimor-arm64 usr/lib/pagimor/pagimor.exe \
  usr/share/man/man1/pagimor-pack.1.gz usr/share/bash-completion/completions/pagimor-pack; do
  check "it holds /$file" test -s "arm64/$file"
done
check "its packer is an arm64 program" says "ARM aarch64" file -L arm64/usr/bin/pagimor-pack
check "it carries the same viewers as the x86-64 package" \
  cmp <(cat arm64/usr/lib/pagimor/{pagimor,pagimor-arm64,pagimor.exe}) \
  <(cat amd64/usr/lib/pagimor/{pagimor,pagimor-arm64,pagimor.exe})
# What a reader's system must have: glibc 2.34 and GCC 11's C++ library, as
# for the x86-64 programs (Ubuntu 22.04 has glibc 2.35).
newest_symbol_versions() {
  aarch64-linux-gnu-objdump -T "$1" | grep -oE '\b(GLIBC|GLIBCXX)_[0-9.]+' | sort -u |
    awk -F_ '{ print $1, $2 }' | sort -k1,1 -k2,2V | awk '{ newest[$1] = $2 } END { print "GLIBC", newest["GLIBC"], "GLIBCXX", newest["GLIBCXX"] }'
}
at_most() {
  local newest
  newest=$(newest_symbol_versions "$1")
  read -r _ glibc _ glibcxx <<<"$newest"
  [ "$(printf '%s\n' "$glibc" 2.34 | sort -V | tail -n 1)" = 2.34 ] &&
    [ "$(printf '%s\n' "$glibcxx" 3.4.29 | sort -V | tail -n 1)" = 3.4.29 ] || { echo "$1 needs $newest"; return 1; }
}
for program in usr/bin/pagimor-pack usr/lib/pagimor/pagimor-arm64; do
  check "/$program needs glibc 2.34 and GLIBCXX_3.4.29 at most" at_most "arm64/$program"
done
pack=$PWD/arm64/usr/bin/pagimor-pack
pc_pack=$PWD/amd64/usr/bin/pagimor-pack
check "its packer shows its help under emulation" says "Usage: pagimor-pack create [--for SYSTEM]" "$pack" --help
say "packer started"

# A page whose script turns its background one colour: proof that it ran.
mkdir colour
cat >colour/index.html <<'PAGE'
<!DOCTYPE html><html><head><title>Colour</title></head>
<body><script>document.documentElement.style.background = "#FF00FF";</script></body></html>
PAGE
check "create makes a book for its own system with its own viewer" \
  says "wrote colour.run, a book for Linux (arm64): 1 file" "$pack" create colour
check "the book starts with the package's arm64 viewer" \
  cmp -n "$(stat -c %s arm64/usr/lib/pagimor/pagimor-arm64)" arm64/usr/lib/pagimor/pagimor-arm64 colour.run
check "verify finds it intact, for Linux (arm64)" says "its SHA-256 digest holds, for Linux (arm64)" \
  "$pack" verify colour.run
check "list names its system" says "System: Linux (arm64)" "$pack" list colour.run

make_varied_folder varied
for system in linux-arm64 linux windows; do
  ending=run
  if [ "$system" = windows ]; then ending=exe; fi
  check "both packers make the same $system book" eval \
    "'$pack' create -q --for $system -o arm.$ending varied && '$pc_pack' create -q --for $system -o pc.$ending varied &&
     cmp arm.$ending pc.$ending"
done
say "packers done"

echo "== the arm64 book under emulation"
# Where the pixel at the middle of the window is magenta: the page painted.
painted() {
  local x y width height
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=' | tr 'A-Z' 'a-z')"
  import -window root -crop "1x1+$((x + width / 2))+$((y + height / 2))" -depth 8 txt:- 2>/dev/null |
    grep -q '#FF00FF'
}
run_book() {
  local pid window status
  mkdir tmp
  env TMPDIR="$PWD/tmp" ./colour.run 2>book.err &
  pid=$!
  pids+=("$pid")
  window=$(timeout 600 xdotool search --sync --onlyvisible --name '^EBook$' | head -n 1)
  [ -n "$window" ] || { echo "the book's window did not show"; cat book.err; return 1; }
  say "its window shows"
  local tries=0
  until painted "$window"; do
    tries=$((tries + 1))
    [ "$tries" -lt 300 ] || { echo "the page did not paint in 10 minutes"; cat book.err; return 1; }
    kill -0 "$pid" 2>/dev/null || { echo "the book ended before its page painted"; cat book.err; return 1; }
    sleep 2
  done
  say "its page painted"
  [ "$(ls tmp | grep -c 'VXEbook$')" -eq 1 ] || { echo "no book folder while it runs: $(ls -A tmp)"; return 1; }
  kill -TERM "$pid"
  timeout 300 tail --pid="$pid" -f /dev/null || { echo "SIGTERM did not end it"; return 1; }
  wait "$pid"
  status=$?
  say "it ended"
  [ "$status" -eq 0 ] || { echo "it ended with $status"; cat book.err; return 1; }
  [ -z "$(ls -A tmp)" ] || { echo "left behind: $(ls -A tmp)"; return 1; }
}
check "it opens, paints its page, and SIGTERM ends it with 0 and no folder left" run_book

checks_passed
