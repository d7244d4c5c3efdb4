#!/usr/bin/env bash
# The man page lists every option that the program's help lists: each
# option that `zervo --help` or `zervo recover --help` lists heads an entry
# of the page as man shows it. And the check itself: the same page with one
# option's entry taken out fails it, naming that option.
#
#   man-page_test.sh PROGRAM PAGE     (exit 77: no help2man or no man here)
set -euo pipefail
program=${1:?usage: man-page_test.sh PROGRAM PAGE}
page=${2:?usage: man-page_test.sh PROGRAM PAGE}

fail() {
  echo "man-page_test: $*" >&2
  exit 1
}

if [ ! -f "$page" ]; then
  command -v help2man >/dev/null && fail "no page at $page, though help2man is here"
  exit 77
fi
command -v man >/dev/null || exit 77

# The options a help lists: the names before the first space of each line
# that starts with two spaces and a dash ("  -o,--output TEXT   Output...").
options=$({ "$program" --help; "$program" recover --help; } |
  sed -n -E 's/^  (-[^ ]+).*/\1/p' | tr ',' '\n' | sort -u)
[ -n "$options" ] || fail "no option found in the program's help"

# The options a page lists: as man shows it, so wide that nothing wraps,
# each line that starts with a dash after its indent heads an entry.
entries() {
  LC_ALL=C MANWIDTH=1000 man -l "$1" 2>/dev/null |
    sed -n -E 's/^ +(-[^ ]+).*/\1/p' | tr ',' '\n' | sort -u
}
lacking() { comm -23 <(printf '%s\n' "$options") <(entries "$1"); }

absent=$(lacking "$page")
[ -z "$absent" ] || fail "$page lacks options that the help lists:" $absent

# The last long option of the help, its entry's heading line taken out.
option=$(printf '%s\n' "$options" | grep -- '^--' | tail -n 1)
copy=$(mktemp "${TMPDIR:-/tmp}/zervo-man-XXXXXX.1")
trap 'rm -f "$copy"' EXIT
grep -vF -- "\\fB${option//-/\\-}\\fR" "$page" >"$copy" || true
[ "$(wc -l <"$copy")" -lt "$(wc -l <"$page")" ] || fail "no entry of $option found to take out"
absent=$(lacking "$copy")
[ "$absent" = "$option" ] || fail "a page without $option's entry lacks '$absent'"

echo "man-page_test: the page lists all $(printf '%s\n' "$options" | wc -l) options of the help:" $options
