#!/usr/bin/env bash
# Builds the Debian package with CPack, unpacks it with dpkg-deb -x into a
# scratch folder and runs --version and the bundled example from there.
# Usage: check_package.sh BUILD_DIR   (status 77, skipped, without dpkg-deb)
set -euo pipefail
build=$1
command -v dpkg-deb >/dev/null || { echo "dpkg-deb not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
(cd "$build" && cpack -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; fail cpack; }
deb=$(ls "$scratch"/pkg/torrenta_*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = torrenta ] || fail "package name"
dpkg-deb -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin
version=$("$bin/torrenta" --version | cut -d' ' -f2)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version differs from --version ($version)"
# The programs are stripped: no symbol table, no debugging information.
for p in torrenta torrenta-import torrenta-batch; do
  ! readelf -S "$bin/$p" | grep -Eq '\.symtab|\.debug_' || fail "$p is not stripped"
done
"$bin/torrenta-import" --version >/dev/null || fail "torrenta-import --version"
"$bin/torrenta-batch" --version >/dev/null || fail "torrenta-batch --version"
for f in usr/share/man/man1/torrenta.1 usr/share/man/man1/torrenta-import.1 usr/share/man/man1/torrenta-batch.1 usr/share/doc/torrenta/README.md; do
  [ -f "$scratch/root/$f" ] || fail "$f not in the package"
done
mkdir "$scratch/run"
cp "$scratch/root/usr/share/doc/torrenta/examples/"* "$scratch/run/"
(cd "$scratch/run" && "$bin/torrenta" willow_fork_all.spc >console 2>&1) ||
  fail "the packaged example: $(tail -n 5 "$scratch/run/console")"
for out in willow_fork_all.out willow_fork_all.csv willow_fork_all.json willow_fork_all.svg; do
  [ -s "$scratch/run/$out" ] || fail "$out not written"
done
# The review example's sheet: the packaged program finds its sheet module.
(cd "$scratch/run" && "$bin/torrenta" willow_fork_review.spc >console 2>&1) ||
  fail "the packaged review example: $(tail -n 5 "$scratch/run/console")"
for out in willow_fork_review.sheet.pdf willow_fork_review.sheet.png; do
  [ -s "$scratch/run/$out" ] || fail "$out not written"
done
echo "package $(basename "$deb"): unpacked; --version $version and the examples run"
