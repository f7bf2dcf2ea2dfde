# The report of the shell tests, sourced by them: `section NAME` heads a
# group, `pass TEXT` and `fail TEXT` (counted) report one check, and
# `finish NAME` prints the summary and exits 1 when a check failed.
failures=0
pass() { echo "  ok: $*"; }
fail() { echo "  FAIL: $*"; failures=$((failures + 1)); }
section() { echo "== $*"; }
finish() {
    echo
    if [ "$failures" -gt 0 ]; then
        echo "$1: $failures failed"
        exit 1
    fi
    echo "$1: all passed"
}
