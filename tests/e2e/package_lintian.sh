#!/usr/bin/env bash
# lintian, at its most pedantic, finds nothing to say about the package: no
# error, no warning, not even a note (hardening, stripping, placement).
source "$(dirname "$0")/lib.bash"
have cpack && have dpkg-shlibdeps && have lintian || { echo "skipped: needs cpack, dpkg-dev and lintian"; exit 77; }
cd "$work"
deb=$(build_package)
# Root gets a warning on standard error that is no finding.
lintian -E --pedantic -L '>=pedantic' "$deb" >findings.txt 2>lintian.err || true
[ ! -s findings.txt ] || fail "lintian: $(cat findings.txt)"
grep -v 'running with root privileges' lintian.err >errors.txt || true
[ ! -s errors.txt ] || fail "lintian failed: $(cat errors.txt)"
echo "ok"
