#!/usr/bin/env bash
# Installs the build into a scratch prefix and into a DESTDIR, checks the
# installed files, and runs the installed programs and the installed example
# from there.  Usage: check_install.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

files=(bin/torrenta bin/torrenta-import bin/torrenta-batch
       share/man/man1/torrenta.1 share/man/man1/torrenta-import.1 share/man/man1/torrenta-batch.1
       share/doc/torrenta/README.md
       share/doc/torrenta/examples/willow_fork.spc share/doc/torrenta/examples/willow_fork_all.spc
       share/doc/torrenta/examples/willow_fork_peaks.txt)

# 1. --prefix
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for f in "${files[@]}"; do [ -f "$scratch/prefix/$f" ] || fail "--prefix: $f not installed"; done
for p in torrenta torrenta-import torrenta-batch; do [ -x "$scratch/prefix/bin/$p" ] || fail "$p not executable"; done
# Only the example inputs (with the Python example, its peak file and the
# Slurm job script), never a report left in the source tree.
extra=$(find "$scratch/prefix/share/doc/torrenta/examples" -type f ! -name '*.spc' ! -name '*_peaks.txt' \
        ! -name '*.py' ! -name '*.rdb' ! -name '*.sh')
[ -z "$extra" ] || fail "unexpected files installed: $extra"
# Every picture the installed README shows is installed beside it.
doc=$scratch/prefix/share/doc/torrenta
pictures=$(grep -o '!\[[^]]*\]([^)]*)' "$doc/README.md" | sed 's/.*(\(.*\))/\1/')
[ -n "$pictures" ] || fail "no picture links found in the README"
for p in $pictures; do [ -f "$doc/$p" ] || fail "the README shows $p, which is not installed"; done

# 2. DESTDIR: the same files under DESTDIR/usr, nothing outside it.
DESTDIR="$scratch/stage" cmake --install "$build" --prefix /usr >/dev/null
for f in "${files[@]}"; do [ -f "$scratch/stage/usr/$f" ] || fail "DESTDIR: usr/$f not installed"; done
[ "$(ls "$scratch/stage")" = usr ] || fail "DESTDIR: files outside usr: $(ls "$scratch/stage")"

# 3. The installed programs, run from the prefix.
"$scratch/prefix/bin/torrenta" --version | grep -Eq '^torrenta [0-9]+\.[0-9]+$' || fail "torrenta --version"
"$scratch/prefix/bin/torrenta-import" --version | grep -Eq '^torrenta-import [0-9]+\.[0-9]+$' ||
  fail "torrenta-import --version"
"$scratch/prefix/bin/torrenta-batch" --version | grep -Eq '^torrenta-batch [0-9]+\.[0-9]+$' ||
  fail "torrenta-batch --version"
# The man page shows the version of the build.
version=$("$scratch/prefix/bin/torrenta" --version | cut -d' ' -f2)
grep -q "\"torrenta $version\"" "$scratch/prefix/share/man/man1/torrenta.1" || fail "man page version"
mkdir "$scratch/run"
cp "$scratch/prefix/share/doc/torrenta/examples/"* "$scratch/run/"
(cd "$scratch/run" && "$scratch/prefix/bin/torrenta" willow_fork.spc >console 2>&1) ||
  fail "the installed example: $(tail -n 5 "$scratch/run/console")"
grep -q 'Finished Processing: Normal Termination' "$scratch/run/console" || fail "example console"
[ -s "$scratch/run/willow_fork.out" ] || fail "example report missing"
echo "install: every file in place; the installed programs and example run"
