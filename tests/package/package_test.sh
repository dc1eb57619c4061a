#!/usr/bin/env bash
# The packages as an author gets them, checked without installing them:
# - the .deb: lintian finds no error; its desktop entry is sound, hands a
#   folder to the Book Maker as a launcher does and leaves folders to the
#   file manager; unpacked into a scratch root (dpkg-deb -x), its packer makes a Linux book that opens and closes itself, shows
#   one as a preview and leaves nothing behind, makes an arm64 Linux book
#   with the arm64 viewer, and makes a Windows book that opens under Wine; its manual page renders; its bash completion completes.
# - the .zip: the five files; its packer, under Wine, makes a Windows book
#   with the viewer beside it, and an arm64 Linux book the same as the
#   .deb's packer makes.
# package_test.sh DEB ZIP WINE_RUN WINE_PREFIX   (needs a display)
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../archive/book_fixtures.sh"
deb=$(realpath "$1") zip=$(realpath "$2") wine_run=$(realpath "$3") prefix=$(realpath -m "$4")

[ -n "${DISPLAY:-}" ] || { echo "no display: run it under xvfb-run"; exit 1; }
for tool in lintian dpkg-deb man xdotool unzip desktop-file-validate update-desktop-database gio pcmanfm; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for started in "${pids[@]}"; do kill "$started" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

say() { echo "[${SECONDS}s] $*"; }

echo "== the .deb"
check "lintian finds no error" lintian --fail-on error "$deb"
check "it unpacks into a scratch root" dpkg-deb -x "$deb" root
for file in usr/bin/pagimor-pack usr/bin/pagimor-maker usr/lib/pagimor/pagimor usr/lib/pagimor/pagimor-arm64 \
  usr/lib/pagimor/pagimor.exe usr/share/applications/pagimor-maker.desktop \
  usr/share/icons/hicolor/scalable/apps/pagimor-maker.svg usr/share/man/man1/pagimor-maker.1.gz \
  usr/share/man/man1/pagimor-pack.1.gz usr/share/bash-completion/completions/pagimor-pack \
  usr/share/doc/pagimor/README.md usr/share/doc/pagimor/copyright usr/share/doc/pagimor/changelog.gz; do
  check "it holds /$file" test -s "root/$file"
done
check "desktop-file-validate finds the Book Maker's entry sound" \
  desktop-file-validate root/usr/share/applications/pagimor-maker.desktop

# Installed, the entry shares /usr/share/applications with the file
# managers'. dpkg's trigger (update-desktop-database) lists the entries of
# each type in that folder's mimeinfo.cache in name order, and gio (so the
# GTK desktops, xdg-open, and the Book Maker's own "Show in folder") takes
# the first one there as the default for a type that no mimeapps.list
# names. An entry claiming folders would thus open every folder wherever
# the file manager's name sorts after "pagimor-maker" (pcmanfm, thunar);
# the launchers that take drops hand a folder to an entry without it.
# Here beside pcmanfm, with no mimeapps.list, and a stand-in Book Maker
# that writes down what it is given.
mkdir -p desktop/share/applications desktop/home desktop/config desktop/bin "desktop/My quiz"
cp root/usr/share/applications/pagimor-maker.desktop /usr/share/applications/pcmanfm.desktop \
  desktop/share/applications/
update-desktop-database desktop/share/applications
printf '#!/bin/sh\nprintf "%%s\\n" "$@" >"%s/desktop/args"\n' "$PWD" >desktop/bin/pagimor-maker
chmod +x desktop/bin/pagimor-maker
on_desktop() {
  env XDG_DATA_DIRS="$PWD/desktop/share" XDG_DATA_HOME="$PWD/desktop/home" XDG_CONFIG_HOME="$PWD/desktop/config" \
    XDG_CONFIG_DIRS="$PWD/desktop/config" XDG_CURRENT_DESKTOP=X-Generic PATH="$PWD/desktop/bin:$PATH" "$@"
}
# What a launcher does with a folder dropped on it: start the entry with it.
launched_with_folder() {
  on_desktop gio launch desktop/share/applications/pagimor-maker.desktop "$PWD/desktop/My quiz" || return 1
  for _ in $(seq 100); do [ -s desktop/args ] && break; sleep 0.1; done
  [ "$(cat desktop/args 2>/dev/null)" = "$PWD/desktop/My quiz" ] || { echo "it got: $(cat desktop/args 2>&1)"; return 1; }
}
check "a folder given to the entry, as a launcher gives a dropped one, reaches the Book Maker whole" \
  launched_with_folder
folders_stay_with_the_file_manager() {
  local listing
  listing=$(on_desktop gio mime inode/directory 2>&1)
  echo "$listing"
  grep -q '^Default application for .*: pcmanfm\.desktop$' <<<"$listing" && ! grep -q pagimor-maker <<<"$listing"
}
check "folders still open in the file manager, which alone is listed for them" folders_stay_with_the_file_manager
check "it appears under Education and Development" \
  grep -qx 'Categories=Education;Development;' root/usr/share/applications/pagimor-maker.desktop
check "it depends on the web engine it loads" says "libwebkit2gtk-4.1-0 | libwebkit2gtk-4.0-37" \
  dpkg-deb -f "$deb" Depends
check "it recommends the plugins that play what readers' systems play" \
  says "gstreamer1.0-plugins-good, gstreamer1.0-libav" dpkg-deb -f "$deb" Recommends
check "and suggests wine, which previews Windows books" says "wine" dpkg-deb -f "$deb" Suggests
no_hardening_tag() {
  local tags
  tags=$(lintian -I --pedantic "$deb" 2>&1 | grep hardening)
  [ -z "$tags" ] || { echo "$tags"; return 1; }
}
check "lintian -I --pedantic shows no hardening tag" no_hardening_tag
# Every relative link of the installed documents leads to an installed file.
links_resolve() {
  local doc target status=0
  for doc in root/usr/share/doc/pagimor/README.md root/usr/share/doc/pagimor/docs/*.md; do
    while read -r target; do
      [ -e "$(dirname "$doc")/$target" ] || { echo "$doc links to $target, which is not installed"; status=1; }
    done < <(grep -o '](\([^)#:]*\))' "$doc" | sed 's/^](\(.*\))$/\1/')
  done
  return $status
}
check "the installed README's links lead to installed files" links_resolve
pack=$PWD/root/usr/bin/pagimor-pack

# man's own warnings (groff's) go to stderr: a clean page has none.
render_man() {
  local out
  out=$(MANWIDTH=80 man --warnings -l root/usr/share/man/man1/pagimor-pack.1.gz 2>man.err) || return 1
  cat man.err
  [ ! -s man.err ] && grep -q "pagimor-pack - make, check, preview and read Pagimor books" <<<"$out" &&
    grep -q -- "--for SYSTEM" <<<"$out"
}
check "man -l renders the manual page without a warning" render_man

# What the completion offers for the words of a command line.
complete_words() {
  bash -c '
    source /usr/share/bash-completion/bash_completion
    source root/usr/share/bash-completion/completions/pagimor-pack
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
    _pagimor_pack pagimor-pack "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
  ' completion "$@"
}
check "the completion offers the commands" says "create " complete_words pagimor-pack cr
check "create's options" says "--for " complete_words pagimor-pack create --f
check "and the systems for --for" says "linux linux-arm64 linux-x86-64 windows " \
  complete_words pagimor-pack create --for ""
check "check's options" says "--exclude --for --help " complete_words pagimor-pack check --

# A book that closes itself once its page has run: proof that it opened.
mkdir quiz
cat >quiz/index.html <<'PAGE'
<!DOCTYPE html><html><head><meta http-equiv="X-UA-Compatible" content="IE=edge"><title>Quiz</title></head>
<body><p>Frage</p><script>setTimeout(function () { location.href = "about:blank"; }, 300);</script></body></html>
PAGE
printf 'p { color: teal }' >quiz/style.css

echo "== a Linux book from the unpacked packer"
check "create --for linux finds the viewer in ../lib/pagimor" says "a book for Linux (x86-64): 2 files" \
  "$pack" create --for linux -o quiz.run quiz
check "the book holds the package's viewer" cmp -n "$(stat -c %s root/usr/lib/pagimor/pagimor)" \
  root/usr/lib/pagimor/pagimor quiz.run
mkdir tmp
check "it opens, shows its page and closes itself" env TMPDIR="$PWD/tmp" timeout 60 ./quiz.run
check "leaving no folder behind" test -z "$(ls -A tmp)"
check "preview opens the folder as a book and ends with its status" env TMPDIR="$PWD/tmp" timeout 60 \
  "$pack" preview quiz
check "and leaves nothing in the temporary directory" test -z "$(ls -A tmp)"
check "create --for linux-arm64 takes pagimor-arm64 from there" says "a book for Linux (arm64): 2 files" \
  "$pack" create --for linux-arm64 -o quiz-arm64.run quiz
check "the book holds the package's arm64 viewer" cmp -n "$(stat -c %s root/usr/lib/pagimor/pagimor-arm64)" \
  root/usr/lib/pagimor/pagimor-arm64 quiz-arm64.run
check "verify names the system" says "its SHA-256 digest holds, for Linux (arm64)" "$pack" verify quiz-arm64.run
say "Linux book done"

echo "== a Windows book from the unpacked packer"
check "create --for windows takes pagimor.exe from ../lib/pagimor" says "a book for Windows: 2 files" \
  "$pack" create --for windows quiz
check "and names it quiz.exe" test -s quiz.exe
check "verify finds it intact, with no page in the old mode" says "an intact book of 2 files" "$pack" verify quiz.exe
# Wine has no HTML engine here, so the page does not close the book: it has
# opened once its own window shows; Ctrl+Q closes it.
open_windows_book() {
  local pid window status
  "$@" &
  pid=$!
  pids+=("$pid")
  window=$(timeout 90 xdotool search --sync --onlyvisible --name '^EBook$' | head -n 1)
  [ -n "$window" ] || { echo "the book's window did not show"; return 1; }
  # A key can be missed while both cores are busy: it is pressed again
  # every 10 s while the book still runs.
  for _ in 1 2 3 4 5 6; do
    xdotool windowfocus --sync "$window" 2>/dev/null
    xdotool key --clearmodifiers ctrl+q
    timeout 10 tail --pid="$pid" -f /dev/null && break
  done
  kill -0 "$pid" 2>/dev/null && { echo "Ctrl+Q did not end it"; return 1; }
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || { echo "it ended with $status"; return 1; }
}
check "it opens under Wine and closes with Ctrl+Q" open_windows_book "$wine_run" "$prefix" quiz.exe
# preview finds wine on the PATH: a stand-in runs wine-run in the same
# prefix, with the PATH (where wine-run finds the real wine) and the
# temporary directory the test started with.
mkdir bin
if [ -n "${TMPDIR+set}" ]; then temp="export TMPDIR='$TMPDIR'"; else temp="unset TMPDIR"; fi
cat >bin/wine <<SHIM
#!/bin/sh
export PATH='$PATH'
$temp
exec '$wine_run' '$prefix' "\$@"
SHIM
chmod +x bin/wine
check "preview --for windows opens the book with wine" open_windows_book \
  env PATH="$PWD/bin:$PATH" TMPDIR="$PWD/tmp" "$pack" preview --for windows quiz
check "and leaves nothing in the temporary directory" test -z "$(ls -A tmp)"
say "Windows book done"

echo "== the .zip"
check "it unpacks" unzip -q "$zip" -d zip
folder=$(echo zip/pagimor-*-windows-x64)
check "it holds pagimor-maker.exe, pagimor-pack.exe, pagimor.exe, pagimor-arm64 and the README" \
  test "$(cd "$folder" && ls | tr '\n' ' ')" = "README.md pagimor-arm64 pagimor-maker.exe pagimor-pack.exe pagimor.exe "
check "its packer makes a Windows book with the viewer beside it" says "a book for Windows: 2 files" \
  "$wine_run" "$prefix" "$folder/pagimor-pack.exe" create -o zipbook.exe quiz
check "the book holds that viewer" cmp -n "$(stat -c %s "$folder/pagimor.exe")" "$folder/pagimor.exe" zipbook.exe
# The same folder gives the same book from either package's packer only when
# both carry the same viewer.
check "which is the .deb's Windows viewer, byte for byte" cmp "$folder/pagimor.exe" root/usr/lib/pagimor/pagimor.exe
# The PE header's TimeDateStamp, 4 bytes at 8 past the PE header that the
# MZ header points to: zero, or SOURCE_DATE_EPOCH, never the link's time.
pe_time() { od -An -tu4 -j $(($(od -An -tu4 -j 60 -N4 "$1") + 8)) -N4 "$1" | tr -d ' '; }
no_link_time() {
  local stamp
  stamp=$(pe_time "$folder/pagimor.exe")
  [ "$stamp" = 0 ] || [ "$stamp" = "${SOURCE_DATE_EPOCH:-0}" ] || { echo "TimeDateStamp $stamp"; return 1; }
}
check "its build time is not in it" no_link_time
check "and a book for arm64 Linux with the viewer beside it, the same as the .deb's packer makes" \
  says "a book for Linux (arm64): 2 files" \
  "$wine_run" "$prefix" "$folder/pagimor-pack.exe" create --for linux-arm64 -o zipbook-arm64.run quiz
check "the same bytes as the .deb's packer made" cmp zipbook-arm64.run quiz-arm64.run
check "and names the Linux viewer it lacks" says "no Linux (x86-64) viewer (pagimor) found" \
  "$wine_run" "$prefix" "$folder/pagimor-pack.exe" create --for linux -o zipbook.run quiz
say "zip done"

checks_passed
