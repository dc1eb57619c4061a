#!/usr/bin/env bash
# The manual page as built: it renders without a warning from man or groff,
# carries the build's version, and describes every command the packer's
# help lists.
# manual_test.sh MANUAL PACKER
set -uo pipefail
manual=$1 packer=$2
status=0

warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "man --warnings: $warnings"
  status=1
fi
page=$(MANWIDTH=80 man -l "$manual" 2>/dev/null)

version=$("$packer" --version | awk '{print $2}')
grep -q "pagimor $version" <<<"$page" || { echo "the manual does not carry version $version"; status=1; }

commands=$("$packer" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF {print $1}')
commands+=" help"
for command in $commands; do
  # Each command has its own entry, indented by seven spaces, in COMMANDS.
  sed -n '/^COMMANDS/,/^[A-Z]/p' <<<"$page" | grep -qE "^       $command( |$)" ||
    { echo "the manual has no entry for '$command'"; status=1; }
  grep -q "pagimor-pack $command" <<<"$page" || { echo "the synopsis lacks '$command'"; status=1; }
done
exit $status
