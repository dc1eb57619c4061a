#!/usr/bin/env bash
# By hand: opens a 128 MiB book of 100 files with the real viewer on a
# virtual display and prints
#   - the extraction time (first folder attempt to last file written) minus
#     the pauses the start-up sequence prescribes for 100 files, against
#     `cp -r` of the same files in the same run;
#   - the viewer's CPU time during the first two seconds of a run (the
#     pacing) against the wall time;
#   - what the check of the book's SHA-256 digest adds to opening it: the
#     time from the start to the folder's creation, against the same book
#     without its trailer;
#   - a 64 MiB file fetched by a page from the book's own origin, against
#     the same file read by curl from Python's http.server, and fetched by
#     the same page from there.
# Usage: bench/viewer.sh [BUILD_DIR]   (default build/release, which must
# hold pagimor and pagimor-pack)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/release}
viewer=$build/pagimor
packer=$build/pagimor-pack
[ -x "$viewer" ] && [ -x "$packer" ] || { echo "build $build first (pagimor, pagimor-pack)" >&2; exit 1; }

calc() { awk "BEGIN { printf \"%.9f\", $1 }"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=100
total_mib=128

# 99 files of random bytes and the page, which stays long enough to be
# measured and then leaves for the blank page.
mkdir "$work/book"
per_file=$(( total_mib * 1024 * 1024 / (files - 1) ))
for i in $(seq -w 1 $((files - 1))); do
  head -c "$per_file" /dev/urandom > "$work/book/part$i.bin"
done
cat > "$work/book/index.html" <<'HTML'
<html><body>bench<script>setTimeout(function(){location.href='about:blank';}, 3000);</script></body></html>
HTML
"$packer" create --viewer "$viewer" -o "$work/book.exe" "$work/book" >/dev/null
# The same book without its trailer: the viewer then checks nothing.
head -c -80 "$work/book.exe" > "$work/unsealed.exe"
chmod +x "$work/unsealed.exe"

# Baseline: cp -r of the same files on the same file system, best of three.
cp_best=
for _ in 1 2 3; do
  rm -rf "$work/copy"
  sync
  start=$(date +%s.%N)
  cp -r "$work/book" "$work/copy"
  end=$(date +%s.%N)
  t=$(calc "$end - $start")
  if [ -z "$cp_best" ] || awk "BEGIN { exit !($t < $cp_best) }"; then cp_best=$t; fi
done
rm -rf "$work/copy"

# The pauses between the folder's creation and the end of the last copy:
# six of 10 ms before the first file and two after it, then for every later
# file three of 2 ms before its copy and two after it, and one more before
# the last file's copy; each lasts one millisecond more than it says.
prescribed=$(calc "(8 * 11 + ($files - 2) * 5 * 3 + 4 * 3) / 1000")

# Runs the viewer on a book under a virtual display; prints the CPU and
# wall time of its first two seconds, the folder's creation and last write,
# the files written, the exit status and the time of the start.
run_viewer() {
  rm -rf "$work/tmp"
  mkdir "$work/tmp"
  export TMPDIR_BENCH="$work/tmp"
  sync
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
    hz=$(getconf CLK_TCK)
    start=$(date +%s.%N)
    TMPDIR="$TMPDIR_BENCH" "$1" 2>/dev/null &
    pid=$!
    # CPU time of the viewer process (all its threads) at two seconds.
    sleep 2
    read -r -a stat < /proc/$pid/stat
    cpu=$(awk "BEGIN { print (${stat[13]} + ${stat[14]}) / $hz }")
    wall=$(awk "BEGIN { print $(date +%s.%N) - $start }")
    # Wait for the viewer window: by then every file is written.
    timeout 120 xdotool search --sync --onlyvisible --name "^EBook\$" >/dev/null
    folder=$(ls -d "$TMPDIR_BENCH"/zel*VXEbook)
    born=$(stat -c %.9W "$folder")
    last=$(stat -c %.9Y "$folder"/* | sort -n | tail -n 1)
    count=$(ls "$folder" | wc -l)
    wait $pid
    echo "$cpu $wall $born $last $count $? $start"
  ' bench "$1"
}

# The viewer, three times like the baseline: the fastest extraction counts,
# and the pacing figure is the busiest of the three runs.
best_overhead=
worst_share=
sealed_best=
for run in 1 2 3; do
  read -r cpu wall born last count status launched <<< "$(run_viewer "$work/book.exe")"
  overhead=$(calc "$last - $born - $prescribed")
  share=$(calc "100 * $cpu / $wall")
  to_folder=$(calc "$born - $launched")
  if [ -z "$sealed_best" ] || awk "BEGIN { exit !($to_folder < $sealed_best) }"; then sealed_best=$to_folder; fi
  if [ -z "$best_overhead" ] || awk "BEGIN { exit !($overhead < $best_overhead) }"; then
    best_overhead=$overhead
    extraction=$(calc "$last - $born")
  fi
  if [ -z "$worst_share" ] || awk "BEGIN { exit !($share > $worst_share) }"; then
    worst_share=$share worst_cpu=$cpu worst_wall=$wall
  fi
  left=$(ls -A "$work/tmp" | grep -c VXEbook || true)
  printf 'run %d: exit status %s, %s files written, %s folder(s) left, extraction minus pauses %.3f s\n' \
    "$run" "$status" "$count" "$left" "$overhead"
done
unsealed_best=
for run in 1 2 3; do
  read -r cpu wall born last count status launched <<< "$(run_viewer "$work/unsealed.exe")"
  to_folder=$(calc "$born - $launched")
  if [ -z "$unsealed_best" ] || awk "BEGIN { exit !($to_folder < $unsealed_best) }"; then unsealed_best=$to_folder; fi
  printf 'run %d without the trailer: exit status %s, %s files written\n' "$run" "$status" "$count"
done
overhead=$best_overhead

printf 'book: %d files, %d MiB\n' "$files" "$total_mib"
printf 'extraction (first folder attempt to last file written), fastest run: %.3f s\n' "$extraction"
printf '  prescribed pauses in it:                               %.3f s\n' "$prescribed"
printf '  extraction minus pauses:                               %.3f s\n' "$overhead"
printf 'cp -r of the same files (best of 3):                     %.3f s\n' "$cp_best"
printf '  ratio (extraction minus pauses) / cp:                  %.2f (required: at most 2)\n' \
  "$(calc "$overhead / $cp_best")"
printf 'pacing, busiest run: CPU %.3f s in the first %.3f s of wall time = %.1f%% of one core (required: under 25%%)\n' \
  "$worst_cpu" "$worst_wall" "$worst_share"
printf 'start to folder, sealed book (best of 3):                %.3f s\n' "$sealed_best"
printf '  the same book without its trailer (best of 3):         %.3f s\n' "$unsealed_best"
printf '  what the digest check adds:                            %.3f s (required: at most 0.3 s)\n' \
  "$(calc "$sealed_best - $unsealed_best")"

# Pacing and closing, with a book of one small page that does nothing: the
# viewer's CPU while the start-up sequence pauses (from the loading window
# on the display to the book folder made, about a second of pauses and
# nothing else for a book this small) and while the book is shown (the
# clock's and the watch's ticks); the time from Ctrl+Q to the viewer window
# gone from the display and to the process ended, against FormClose's
# prescribed 0.6 s of pauses. Best of three for the times, busiest of three
# for the CPU.
mkdir "$work/idle"
echo '<html><body>idle</body></html>' > "$work/idle/index.html"
"$packer" create -q --viewer "$viewer" -o "$work/idle.run" "$work/idle"
close_viewer() {
  rm -rf "$work/tmp"
  mkdir "$work/tmp"
  TMPDIR_BENCH="$work/tmp" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash -c '
    hz=$(getconf CLK_TCK)
    TMPDIR="$TMPDIR_BENCH" "$1" 2>/dev/null &
    pid=$!
    timeout 60 xdotool search --sync --onlyvisible --name "^Loading - Please wait...\$" >/dev/null
    read -r -a before < /proc/$pid/stat
    t0=$(date +%s.%N)
    until ls -d "$TMPDIR_BENCH"/zel*VXEbook >/dev/null 2>&1; do sleep 0.01; done
    read -r -a after < /proc/$pid/stat
    t1=$(date +%s.%N)
    pausing=$(awk "BEGIN { print 100 * ((${after[13]} + ${after[14]}) - (${before[13]} + ${before[14]})) / $hz / ($t1 - $t0) }")
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "^EBook\$" | head -n 1)
    # Let the page settle, then the CPU of two idle seconds.
    sleep 2
    read -r -a before < /proc/$pid/stat
    t0=$(date +%s.%N)
    sleep 2
    read -r -a after < /proc/$pid/stat
    t1=$(date +%s.%N)
    idle=$(awk "BEGIN { print 100 * ((${after[13]} + ${after[14]}) - (${before[13]} + ${before[14]})) / $hz / ($t1 - $t0) }")
    xdotool windowfocus --sync "$window"
    asked=$(date +%s.%N)
    xdotool key ctrl+q
    gone=
    while kill -0 $pid 2>/dev/null; do
      if [ -z "$gone" ] && ! xwininfo -id "$window" 2>/dev/null | grep -q IsViewable; then gone=$(date +%s.%N); fi
      sleep 0.005
    done
    ended=$(date +%s.%N)
    [ -n "$gone" ] || gone=$ended
    echo "$asked $gone $ended $idle $pausing"
  ' bench "$1"
}
best_gone= best_ended= worst_idle= worst_pausing=
for run in 1 2 3; do
  read -r asked gone ended idle pausing <<< "$(close_viewer "$work/idle.run")"
  to_gone=$(calc "$gone - $asked")
  to_end=$(calc "$ended - $gone")
  left=$(ls -A "$work/tmp" | grep -c VXEbook || true)
  printf 'close run %d: window gone %.3f s after Ctrl+Q, process ended %.3f s after that, %s folder(s) left\n' \
    "$run" "$to_gone" "$to_end" "$left"
  if [ -z "$best_gone" ] || awk "BEGIN { exit !($to_gone < $best_gone) }"; then best_gone=$to_gone; fi
  if [ -z "$best_ended" ] || awk "BEGIN { exit !($to_end < $best_ended) }"; then best_ended=$to_end; fi
  if [ -z "$worst_idle" ] || awk "BEGIN { exit !($idle > $worst_idle) }"; then worst_idle=$idle; fi
  if [ -z "$worst_pausing" ] || awk "BEGIN { exit !($pausing > $worst_pausing) }"; then worst_pausing=$pausing; fi
done
printf 'Ctrl+Q to window gone (best of 3):      %.3f s (FormClose pauses 0.600 s; aim: at most 0.700 s)\n' "$best_gone"
# The about:blank of FormClose completes a document, whose handler pauses
# 0.5 s inside the close, and the watch, still running, closes the window
# again inside it: the prescribed sequence ends about 1 s after the window
# has gone.
printf '  window gone to process ended (best of 3): %.3f s (the pauses of handlers run inside FormClose, about 1 s, included)\n' "$best_ended"
printf 'start-up sequence pausing, busiest run: %.1f%% of one core (aim: under 5%%)\n' "$worst_pausing"
printf 'book shown, idle, busiest run:          %.1f%% of one core\n' "$worst_idle"

# --- The book's own origin: a 64 MiB file fetched by a page from it, against
# the same file read by curl from Python's http.server in the same run, and
# fetched by the same page from that server (which says any page may read
# it), which shows what the web engine itself takes. The page reports its
# figures to that server, whose log keeps them.
if command -v python3 >/dev/null && command -v curl >/dev/null; then
  mkdir "$work/origin"
  head -c $((64 * 1024 * 1024)) /dev/urandom > "$work/origin/big.bin"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.2", 0)); print(s.getsockname()[1])')
  plain="http://127.0.0.2:$port"
  cat > "$work/origin/index.html" <<HTML
<html><body>origin bench<script>
async function best(address) {
  let fastest = Infinity, bytes = 0;
  for (let i = 0; i < 3; i++) {
    const start = performance.now();
    const data = await (await fetch(address, {cache: 'no-store'})).arrayBuffer();
    fastest = Math.min(fastest, performance.now() - start);
    bytes = data.byteLength;
  }
  return fastest.toFixed(1) + '&bytes=' + bytes;
}
(async () => {
  const own = await best('big.bin');
  const other = await best('$plain/big.bin');
  new Image().src = '$plain/report?own=' + own + '&plain=' + other;
  setTimeout(() => { location.href = 'about:blank'; }, 500);
})();
</script></body></html>
HTML
  "$packer" create -q --viewer "$viewer" -o "$work/origin.run" "$work/origin"
  python3 -c '
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("Access-Control-Allow-Origin", "*")
        super().end_headers()
http.server.ThreadingHTTPServer(("127.0.0.2", int(sys.argv[1])),
                                functools.partial(Handler, directory=sys.argv[2])).serve_forever()
' "$port" "$work/origin" > "$work/http.log" 2>&1 &
  http_pid=$!
  for _ in $(seq 50); do curl -s --noproxy '*' -o /dev/null "$plain/" && break; sleep 0.1; done
  curl_best=
  for _ in 1 2 3; do
    t=$(curl -s --noproxy '*' -o /dev/null -w '%{time_total}' "$plain/big.bin")
    if [ -z "$curl_best" ] || awk "BEGIN { exit !($t < $curl_best) }"; then curl_best=$t; fi
  done
  rm -rf "$work/tmp" && mkdir "$work/tmp"
  env -u http_proxy -u HTTP_PROXY TMPDIR="$work/tmp" \
    xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" timeout 120 "$work/origin.run" 2>/dev/null || true
  kill "$http_pid" 2>/dev/null || true
  wait "$http_pid" 2>/dev/null || true
  report=$(grep -o 'report?own=[^ ]*' "$work/http.log" | tail -n 1 || true)
  own_ms=$(sed -n 's/.*own=\([0-9.]*\).*/\1/p' <<< "$report")
  plain_ms=$(sed -n 's/.*plain=\([0-9.]*\).*/\1/p' <<< "$report")
  if [ -n "$own_ms" ] && [ -n "$plain_ms" ] && [ "$(grep -o 'bytes=67108864' <<< "$report" | wc -l)" = 2 ]; then
    printf '64 MiB fetched by a page from the book'"'"'s origin (best of 3): %.3f s\n' "$(calc "$own_ms / 1000")"
    printf '  curl from http.server (best of 3):                    %.3f s\n' "$curl_best"
    printf '  ratio origin / curl:                                  %.2f\n' "$(calc "$own_ms / 1000 / $curl_best")"
    printf '  the same page fetching it from http.server:           %.3f s\n' "$(calc "$plain_ms / 1000")"
    printf '  ratio origin / http.server, both in the page:         %.2f\n' "$(calc "$own_ms / $plain_ms")"
  else
    echo "the page reported no fetch of the 64 MiB file" >&2
  fi
fi
