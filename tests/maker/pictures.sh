#!/usr/bin/env bash
# Makes the Book Maker's pictures in docs/ again: book-maker.png (GTK) and
# book-maker-windows.png (Win32 under Wine), each the window opened on the
# sample quiz with a page added that its Windows readers would see wrongly,
# once the report is shown. Run from anywhere, after building the programs:
#   cmake --build --preset default --target maker_picture pagimor
#   cmake --build --preset win64 --target maker_win32_picture pagimor
#   tests/maker/pictures.sh [DEFAULT-BUILD [WIN64-BUILD]]
# It needs xvfb-run, openbox (the GTK title bar), Wine, ImageMagick's
# convert, and unshare, with which the GTK window shows the folder in a home
# folder of its own (/home/ann/Lessons/quiz) and not a temporary one.
set -euo pipefail
# 256 colours, unseen in these flat windows, make a third of the file.
to_png() { convert "$1" -strip +dither -colors 256 -define png:compression-level=9 "PNG8:$2"; }
root=$(cd "$(dirname "$0")/../.." && pwd)
linux_build=$(realpath "${1:-$root/build/default}")
win_build=$(realpath "${2:-$root/build/win64}")
screen='-screen 0 1280x1024x24'

work=$(mktemp -d)
prefix=$win_build/wineprefix
lessons=$prefix/drive_c/users/Public/Documents/Lessons
cleanup() { rm -rf "$work" "$lessons"; }
trap cleanup EXIT

# The sample quiz and a page added without the line that gives the Windows
# viewer its modern mode, and with a script in syntax that viewer cannot run.
make_sample() {
  cp -r "$root/examples/quiz" "$1"
  cat >"$1/answers.html" <<'PAGE'
<!DOCTYPE html>
<html>
<head>
<meta charset="utf-8">
<title>Answers</title>
</head>
<body>
<h1>Answers</h1>
<ol id="answers"></ol>
<script>
const answers = ["a circle", "a square", "a triangle"];
answers.forEach((answer) => {
  const item = document.createElement("li");
  item.textContent = answer;
  document.getElementById("answers").appendChild(item);
});
</script>
</body>
</html>
PAGE
}
make_sample "$work/quiz"

# GTK, in a mount namespace of its own whose /home is empty.
export root linux_build screen work
# shellcheck disable=SC2016 # expanded by the inner shell, from the exports
unshare --map-root-user --mount bash -euo pipefail -c '
  mount -t tmpfs tmpfs /home
  mkdir -p /home/ann/Lessons
  cp -r "$work/quiz" /home/ann/Lessons/
  HOME=/home/ann xvfb-run -a -s "$screen" sh -c \
    "openbox & \"$linux_build/maker_picture\" /home/ann/Lessons/quiz \"$work/book-maker.png\""
'
to_png "$work/book-maker.png" "$root/docs/book-maker.png"

# Win32 under Wine, with no window manager so that Wine draws the title bar
# itself (with the Marlett font, which this Wine does not find by itself).
# A Wine server still running from an earlier program keeps the display
# that program had, or none: the window needs this one's.
if [ -e "$prefix" ]; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
export prefix win_build lessons
# shellcheck disable=SC2016 # expanded by the inner shell, from the exports
xvfb-run -a -s "$screen" bash -euo pipefail -c '
  "$root/cmake/wine-run" "$prefix" cmd /c exit 0 >/dev/null  # makes the prefix if it is not there
  cp /usr/share/wine/fonts/marlett.ttf "$prefix/drive_c/windows/Fonts/"
  mkdir -p "$lessons"
  cp -r "$work/quiz" "$lessons/"
  "$root/cmake/wine-run" "$prefix" "$win_build/maker_win32_picture.exe" \
    "C:\\users\\Public\\Documents\\Lessons\\quiz" "C:\\users\\Public\\Documents\\Lessons\\book-maker-windows.bmp"
'
to_png "$lessons/book-maker-windows.bmp" "$root/docs/book-maker-windows.png"
echo "docs/book-maker.png and docs/book-maker-windows.png made"
