#!/usr/bin/env bash
# The format check itself: in a git repository of its own, holding the
# check, .clang-format and two files of this tree, the check passes while
# the files are as .clang-format makes them, and fails, naming each file
# that differs and no other, once they are misformatted.
#
#   check-format_test.sh SOURCE_DIR     (exit 77: no clang-format here)
set -euo pipefail
source_dir=${1:?usage: check-format_test.sh SOURCE_DIR}
command -v clang-format >/dev/null || exit 77
command -v git >/dev/null || exit 77

repo=$(mktemp -d "${TMPDIR:-/tmp}/zervo-check-format-XXXXXX")
trap 'rm -rf "$repo"' EXIT
mkdir -p "$repo/scripts" "$repo/a dir"
cp "$source_dir/scripts/check-format" "$repo/scripts/"
cp "$source_dir/.clang-format" "$repo/"
cp "$source_dir/cli/mail/Text.cpp" "$repo/a dir/Text.cpp"
(cd "$repo" && clang-format -i "a dir/Text.cpp")
cp "$repo/a dir/Text.cpp" "$repo/Other.cpp"
git -C "$repo" init -q
git -C "$repo" add .

fail() {
  echo "check-format_test: $*" >&2
  exit 1
}

bash "$repo/scripts/check-format" >"$repo.out" 2>&1 ||
  fail "the check fails on formatted files: $(cat "$repo.out")"

# Two spaces where one belongs, in a file whose path holds a space.
sed -i 's/^namespace mail {/namespace  mail  {/' "$repo/a dir/Text.cpp"
grep -q '^namespace  mail  {' "$repo/a dir/Text.cpp" || fail "no misformat made"
status=0
bash "$repo/scripts/check-format" >"$repo.out" 2>&1 || status=$?
output=$(cat "$repo.out")
rm -f "$repo.out"
[ "$status" = 1 ] || fail "exit status $status on a misformatted file: $output"
grep -qx 'a dir/Text.cpp' <<<"$output" || fail "the file is not named: $output"
if grep -q 'Other.cpp' <<<"$output"; then
  fail "a file that matches is named: $output"
fi
echo "check-format_test: the check fails on a misformatted file and names it"
