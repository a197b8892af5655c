#!/usr/bin/env bash
# One end-to-end case of velonar-call, named by $1, for the architecture $2 (x86 or x64).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
call=$root/scripts/velonar-call
arch=${2:-x86}
out=$(mktemp)
trap 'rm -f "$out" "$out.bin"' EXIT

fail() {
  echo "FAIL: $*"
  echo "--- output ---"
  cat "$out"
  exit 1
}
# run <expected exit> <args...>: runs the tool, output (both streams) into $out.
run() {
  local expected=$1
  shift
  "$call" --arch "$arch" "$@" >"$out" 2>&1
  local status=$?
  [ "$status" -eq "$expected" ] || fail "exit $status, expected $expected: velonar-call $*"
}
has() { grep -qF -- "$1" "$out" || fail "missing in output: $1"; }

key="Software\\velonar-tool-test-$$-$RANDOM"

case $1 in
  list)
    run 0 --list
    rows=$(grep -c '^VELONAR_NATIVE(' "$root/src/bridge/natives.inc")
    [ "$(grep -c . "$out")" -eq "$rows" ] || fail "expected the list's $rows natives"
    has "boolean Registry.keyExists0(int, String, int)"
    has "ObjectPicker.Result[] ObjectPicker.show0(boolean, boolean, boolean, boolean, boolean)"
    has "boolean ShellLink.create0(String, byte[], byte[], byte[], byte[], boolean, byte[])"
    ;;
  help)
    run 0 --help Registry.setValue0
    has "boolean Registry.setValue0(int, String, String, Object, int, int)"
    has "argument 4: Object, str:TEXT"
    run 2 --help No.suchNative
    ;;
  dry_run_parses_every_type)
    printf 'AB' >"$out.bin"
    run 0 --dry-run Misc.terminateProcesses0 1,0x10,-3 true 0x7fffffff
    has "argument 1 (int[]) = int[3] 1, 16, -3"
    run 0 --dry-run VistaFileChooser.displayDialog0 0x1234 title null "" ok 5 -1 false \
      'C:\start' [ a "b c" ] [] 0 [ box ] true,false
    has "argument 1 (long) = 4660"
    has 'argument 2 (String) = "title"'
    has "argument 3 (String) = null"
    has 'argument 4 (String) = ""'
    has "argument 7 (int) = -1"
    has "argument 8 (boolean) = false"
    has 'argument 10 (String[]) = array of 2'
    has '[1] "b c"'
    has 'argument 11 (String[]) = array of 0'
    has "argument 14 (boolean[]) = boolean[2] true, false"
    # A handle long is taken whole, whatever the library's bitness makes of it.
    run 0 --dry-run Win32CommunicationBackend.closeHandle0 0x123456789abc
    has "argument 1 (long) = 20015998343868"
    run 0 --dry-run Win32CommunicationBackend.closeHandle0 0xffffffffffffffff
    has "argument 1 (long) = -1"
    run 0 --dry-run ShellLink.changeNotify0 0a0b00 "@$out.bin"
    has "argument 1 (byte[]) = byte[3] 0a0b00"
    has "argument 2 (byte[]) = byte[2] 4142"
    run 0 --dry-run Registry.setValue0 2 k v int:-1 2 0
    has "argument 4 (Object) = Integer -1"
    run 0 --dry-run Registry.setValue0 2 k v 'expand:%TEMP%\x' 5 0
    has 'argument 4 (Object) = ExpandString "%TEMP%\\x"'
    run 0 --dry-run Registry.setValue0 2 k v hex:ff00 4 0
    has "argument 4 (Object) = byte[2] ff00"
    run 0 --dry-run Registry.setValue0 2 k v "$(printf 'tab\there')" 1 0
    has 'argument 4 (Object) = "tab\u0009here"'
    ;;
  version)
    # The release number of the build (VELONAR_EXPECTED_VERSION, from CMake) and its bitness.
    run 0 --version
    has "velonar-call ${VELONAR_EXPECTED_VERSION:?} ($arch)"
    ;;
  bad_arguments_exit_2)
    run 2 Registry.keyExists0 x 'Software' 0
    has "argument 1 (int) is not an int: x"
    run 2 Registry.keyExists0 2 'Software'
    has "argument 3 (int) is missing"
    run 2 Registry.keyExists0 2 'Software' 0 extra
    has "too many arguments"
    run 2 Registry.deleteKey0 2 k maybe 0
    has "argument 3 (boolean) is not true or false: maybe"
    run 2 ShellLink.changeNotify0 0g null
    has "argument 1 (byte[]) is not hex bytes: 0g"
    run 2 No.suchNative
    has "no native named No.suchNative"
    ;;
  registry_round_trip)
    run 0 Registry.setValue0 2 "$key" greeting 'str:hello, world' 1 0
    has "true"
    run 0 Registry.getValue0 2 "$key" greeting 0
    has '"hello, world"'
    run 0 Registry.setValue0 2 "$key" list [ a b ] 3 0
    run 0 Registry.getValue0 2 "$key" list 0
    has '[1] "b"'
    run 0 Registry.deleteKey0 2 "$key" false 0
    run 0 Registry.keyExists0 2 "$key" 0
    has "false"
    ;;
  json)
    run 0 Registry.setValue0 2 "$key" n int:42 2 0
    run 0 --json Registry.getValue0 2 "$key" n 0
    [ "$(jq -r '.result.integer' "$out")" = 42 ] || fail "JSON result is not Integer 42"
    [ "$(jq -r '.exception' "$out")" = null ] || fail "JSON shows an exception"
    run 0 --json Misc.terminateProcesses0 [] false 0
    jq -e '.result | type == "number"' "$out" >/dev/null || fail "JSON result is not a number"
    run 0 Registry.deleteKey0 2 "$key" false 0
    ;;
  *)
    echo "unknown case $1"
    exit 1
    ;;
esac
echo "PASS: $1"
