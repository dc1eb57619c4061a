#!/usr/bin/env bash
# scripts/check-includes on small trees of its own: each case lays out a few
# files, runs the check there and compares its exit status and what it says.
# Usage: check_includes_test.sh PATH-TO-check-includes
set -euo pipefail
checker=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0
number=0

# check_case WHAT STATUS EXPECTED FILE:INCLUDE...: every FILE includes its
# INCLUDE on its second line ("-" for none); EXPECTED is the whole output.
check_case() {
  local what=$1 status=$2 expected=$3
  shift 3
  number=$((number + 1))
  local root=$scratch/$number
  mkdir -p "$root/scripts"
  cp "$checker" "$root/scripts/check-includes"
  local entry file include
  for entry in "$@"; do
    file=${entry%%:*}
    include=${entry#*:}
    mkdir -p "$root/$(dirname "$file")"
    {
      echo "// $file"
      if [ "$include" != - ]; then echo "#include \"$include\""; fi
    } >"$root/$file"
  done
  local output got=0
  output=$(bash "$root/scripts/check-includes" 2>&1) || got=$?
  if [ "$got" != "$status" ] || [ "$output" != "$expected" ]; then
    echo "FAILED: $what: status $got, said:"
    echo "$output"
    echo "expected status $status and:"
    echo "$expected"
    failed=1
  fi
}

check_case "an include down the layers passes" 0 "" \
  src/platform/file.h:- src/vxwebtest/archive.h:platform/file.h
check_case "one beside the file passes, one of no file here is not ours" 0 "" \
  src/platform/text.h:- src/platform/text.cc:platform/text.h src/platform/file.cc:generated.h
check_case "the platform reaching the viewer fails, naming file and line" 1 \
  "src/platform/file.h:2: includes vxwebtest/archive.h, which runs up from src/platform to src/vxwebtest" \
  src/platform/file.h:vxwebtest/archive.h src/vxwebtest/archive.h:-
check_case "a desktop is for the viewer's entry on it alone" 1 \
  "src/vxwebtest/walk.cc:2: includes platform/gtk/desktop.h, which runs up from src/vxwebtest to src/platform/gtk" \
  src/platform/gtk/desktop.h:- src/vxwebtest/main_gtk.cc:platform/gtk/desktop.h \
  src/vxwebtest/walk.cc:platform/gtk/desktop.h
check_case "one desktop does not reach the other" 1 \
  "src/windows/win32/forms.cc:2: includes platform/gtk/timer.h, which runs up from src/windows/win32 to src/platform/gtk" \
  src/platform/gtk/timer.h:- src/windows/win32/forms.cc:platform/gtk/timer.h
check_case "a folder that no rule names fails" 1 \
  "src/extra/x.cc:2: no rule says what this folder may include" \
  src/platform/file.h:- src/extra/x.cc:platform/file.h
check_case "tests reach every layer, the packer's headers too" 0 "" \
  src/platform/gtk/desktop.h:- tools/pagimor-pack/pages.h:- tests/viewer/a.cc:platform/gtk/desktop.h \
  tests/archive/b.cc:pages.h
check_case "the viewer does not reach the packer" 1 \
  "src/vxwebtest/walk.cc:2: includes pages.h, which runs up from src/vxwebtest to tools/pagimor-pack" \
  tools/pagimor-pack/pages.h:- src/vxwebtest/walk.cc:pages.h

exit "$failed"
