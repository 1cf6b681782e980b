#!/usr/bin/env bash
# scripts/wine-run as the tests and host-side checks use it, its output not a
# terminal (so through files): the program reads the caller's standard input,
# its standard output and error come back apart, and its exit code is the
# script's. Run by ctest with QB_WINE_RUN and QB_BINARY_DIR (the prefix).
set -euo pipefail
: "${QB_WINE_RUN:?}" "${QB_BINARY_DIR:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '@echo off\r\nset /p line=\r\necho out:%%line%%\r\necho err:%%line%%>&2\r\nexit /b 7\r\n' >"$work/echo.cmd"
status=0
printf 'hello\r\n' | "$QB_WINE_RUN" cmd /c "Z:${work//\//\\}\\echo.cmd" >"$work/out" 2>"$work/err" || status=$?
failed=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: got [$2], expected [$3]" >&2
    failed=1
  fi
}
check "exit code" "$status" 7
check "standard output" "$(tr -d '\r' <"$work/out")" "out:hello"
check "standard error" "$(tr -d '\r' <"$work/err")" "err:hello"
[ $failed -eq 0 ] && echo "wine-run: input, output, error and exit code passed through"
exit $failed
