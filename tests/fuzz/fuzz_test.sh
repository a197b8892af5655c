#!/usr/bin/env bash
# The suite's fuzz cases, run by CTest in the suite's Wine session from a build directory:
#   fuzz_test.sh short ARCH        a short pass of fixed seed: nothing may be found
#   fuzz_test.sh regressions ARCH  every reproducer of regressions.txt, each alone
set -eu -o pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
case_name=$1 arch=$2
dir=$(mktemp -d /tmp/velonar-fuzz-test.XXXXXX)
trap 'rm -rf "$dir"' EXIT
export VELONAR_FUZZ_IN_SESSION=1
if [ "$arch" = x64 ]; then export VELONAR_BUILD_X64=$PWD; else export VELONAR_BUILD=$PWD; fi
case $case_name in
  short) "$root/scripts/fuzz" --arch "$arch" --seconds "${VELONAR_FUZZ_SECONDS:-90}" --seed 20270104 --limit 30 --dir "$dir" ;;
  regressions) "$root/scripts/fuzz" --arch "$arch" --regressions "$here/regressions.txt" --limit 30 --dir "$dir" ;;
  *) echo "fuzz_test.sh: no case $case_name" >&2; exit 2 ;;
esac
