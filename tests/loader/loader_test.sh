#!/usr/bin/env bash
# The loader's tests on the build machine's own virtual machine (not under Wine), run in a
# build directory: "compile" compiles java/ and LoaderTest.java into loader/classes (Java 8
# class files, as shipped); every other case runs LoaderTest with that case and a fresh scratch
# folder. Exit 77 is a skip, with its reason printed.
set -u -o pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
case=$1
out=$PWD/loader
if [ "$case" = compile ]; then
  rm -rf "$out/classes"
  mkdir -p "$out/classes"
  mapfile -t sources < <(find "$root/java" -name '*.java' | sort)
  javac --release 8 -Xlint:all -Werror -encoding UTF-8 -d "$out/classes" "${sources[@]}" \
    "$root/tests/loader/LoaderTest.java" || { echo "FAIL: compile"; exit 1; }
  echo "PASS: compile"
  exit 0
fi
[ -d "$out/classes" ] || { echo "FAIL: not compiled (see loader.compile)"; exit 1; }
scratch=$out/$case
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch" || exit 1
java -cp "$out/classes" com.vandrelix.runtime.installer.platform.win32.LoaderTest "$case" "$scratch"
