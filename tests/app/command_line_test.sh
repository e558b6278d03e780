#!/bin/sh
# The executable's exits: --help 0 on stdout, a bad option 2 naming it, a missing --data folder
# 2 naming the folder, with nothing written into the home.
set -u
vellory="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$vellory" --help >"$work/out" 2>"$work/err" || fail "--help exits $?"
grep -q -- "--seconds N" "$work/out" || fail "--help does not describe --seconds"

"$vellory" --dpi nan >"$work/out" 2>"$work/err"; rc=$?
[ "$rc" = 2 ] || fail "--dpi nan exits $rc"
grep -q -- "'--dpi'" "$work/err" || fail "the error does not name --dpi: $(cat "$work/err")"

mkdir "$work/home"
"$vellory" --home "$work/home" --data "$work/no-such-data" --seconds 0 >"$work/out" 2>"$work/err"; rc=$?
[ "$rc" = 2 ] || fail "a missing --data exits $rc"
grep -q "no-such-data" "$work/err" || fail "the error does not name the folder: $(cat "$work/err")"
[ -z "$(ls -A "$work/home")" ] || fail "the home was written: $(ls -A "$work/home")"
echo ok
