#!/usr/bin/env bash
# The loader's and the public API's tests on the build machine's own virtual machine (not
# under Wine), run in a build directory: "compile" compiles java/, LoaderTest.java and
# ApiChecks.java into loader/classes (Java 8 class files, as shipped); a case named api_* runs
# ApiChecks with the source tree and the platform's headers, every other case LoaderTest with
# a fresh scratch folder. Exit 77 is a skip, with its reason printed.
set -u -o pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
case=$1
out=$PWD/loader
if [ "$case" = compile ]; then
  rm -rf "$out/classes"
  mkdir -p "$out/classes"
  mapfile -t sources < <(find "$root/java" -name '*.java' | sort)
  javac --release 8 -Xlint:all -Werror -encoding UTF-8 -d "$out/classes" "${sources[@]}" \
    "$root/tests/loader/LoaderTest.java" "$root/tests/loader/ApiChecks.java" \
    "$root/tests/loader/WrapperChecks.java" || { echo "FAIL: compile"; exit 1; }
  echo "PASS: compile"
  exit 0
fi
[ -d "$out/classes" ] || { echo "FAIL: not compiled (see loader.compile)"; exit 1; }
if [ "$case" = api_wrapper_decoding ]; then
  exec java -cp "$out/classes" com.vandrelix.velonar.WrapperChecks "$out/classes" "$root"
fi
if [[ $case == api_* ]]; then
  # The mingw-w64 headers the library is built with name the Windows codes.
  header=$(echo '#include <winerror.h>' | x86_64-w64-mingw32-gcc -E -x c - 2>/dev/null |
    sed -n 's|^# [0-9]* "\(.*/winerror\.h\)".*|\1|p' | head -1)
  headers=$(dirname "${header:-/nonexistent/winerror.h}")
  exec java -cp "$out/classes" com.vandrelix.velonar.ApiChecks "$case" "$root" "$headers"
fi
scratch=$out/$case
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch" || exit 1
java -cp "$out/classes" com.vandrelix.velonar.LoaderTest "$case" "$scratch"
