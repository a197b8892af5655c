#!/usr/bin/env bash
# Programs of an installer's developer, run in Avian under Wine for this build's library (in
# the build directory, in the test session's prefix): "consumer" is tests/release/consumer/
# (a program in a package of its own) compiled against the release's Maven jar alone;
# "extracted" is the same program without velonar.library.path, so that the loader extracts
# the jar's own library in Avian (whose class library has no java.nio.file or MessageDigest);
# "signed_consumer" is the same program against the signed Maven folder's jar, with the signed
# library that jar carries for this bitness in the property's folder; every other case is the
# example of that class name from docs/integration-guide.md (the package's README), compiled
# against the same jar, ExampleInstaller the whole installer. Each runs with the jar on its
# class path, loading the library through velonar.library.path (but "extracted"), and must
# print what the case expects. The jar comes from the release package (release.package_made),
# the signed one from release.signed_made; without it the case is skipped, with the reason.
# Exit 77 is a skip.
set -u -o pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
case=$1
arch=$2
build=$PWD
export LC_ALL=C

fail() {
  echo "FAIL: $*"
  exit 1
}

version=$(cat "$build/velonar-version.txt") || fail "no velonar-version.txt"
maven=maven made=release.package_made
[ "$case" != signed_consumer ] || maven=maven-signed made=release.signed_made
jar=package/$maven/com/vandrelix/velonar/$version/velonar-$version.jar
if [ ! -f "$jar" ]; then
  [ -f package/skipped ] && { echo "SKIPPED: no release jar: $(cat package/skipped)"; exit 77; }
  fail "no release jar $jar (see $made)"
fi
work=java-programs/$case
rm -rf "$work"
mkdir -p "$work/classes"
# The folder velonar.library.path names: the build's own library, or the signed jar's.
library_folder=.
javac_avian=(javac -source 8 -target 8 -bootclasspath avian/classpath -encoding UTF-8)
javac_avian+=("-Xlint:all,-options" -Werror -cp "$jar" -d "$work/classes")
windows_path() { echo "Z:${1//\//\\}"; }
avian() {
  local property=()
  [ -z "$library_folder" ] || property=("-Dvelonar.library.path=${library_folder//\//\\}")
  "$root/scripts/wine-run" avian/avian.exe -Xmx64m "${property[@]}" \
    -cp "${jar//\//\\};${work//\//\\}\\classes" "$@"
}
# Runs a program; fails unless it ends with status 0 and prints every expected line (a
# regular expression each).
expect_run() {
  local output status line
  # A Windows program's lines end in CR LF.
  output=$(avian "$@" 2>&1 | tr -d '\r')
  status=${PIPESTATUS[0]}
  echo "$output"
  [ "$status" -eq 0 ] || fail "$* ended with status $status"
  for line in "${expected[@]}"; do
    grep -qE "$line" <<<"$output" || fail "$* did not print a line matching: $line"
  done
}

if [ "$case" = consumer ] || [ "$case" = signed_consumer ] || [ "$case" = extracted ]; then
  loaded="^loaded Z:.*\\\\velonar\\.dll$"
  if [ "$case" = extracted ]; then
    # No property: the jar's library, extracted below the prefix's LOCALAPPDATA into a folder
    # of its own, through java.io.
    library_folder=
    loaded='^loaded [A-Z]:\\.*\\velonar-[0-9a-f]{8}\\[0-9a-f]{32}\\velonar\.dll$'
  fi
  if [ "$case" = signed_consumer ]; then
    # The signed library of this bitness, as the jar carries and records it.
    . "$root/scripts/lib/pe-archive"
    folder=win32-x86
    [ "$arch" = x86 ] || folder=win32-x86-64
    library_folder=$work/library
    mkdir -p "$library_folder"
    unzip -p "$jar" "$folder/velonar.dll" >"$library_folder/velonar.dll" || fail "the signed jar holds no $folder/velonar.dll"
    size=$(pe_security_size "$library_folder/velonar.dll") || size=0
    [ "$size" -gt 0 ] || fail "the signed jar's $folder/velonar.dll is not signed"
    unzip -p "$jar" com/vandrelix/velonar/natives.properties |
      grep -qx "$folder.sha256=$(sha256sum "$library_folder/velonar.dll" | cut -d' ' -f1)" ||
      fail "the signed jar does not record the SHA-256 of its $folder/velonar.dll"
    loaded="^loaded Z:.*\\\\java-programs\\\\signed_consumer\\\\library\\\\velonar\\.dll$"
  fi
  "${javac_avian[@]}" "$root/tests/release/consumer/org/example/setup/Consumer.java" ||
    fail "the consumer does not compile against the jar alone"
  expected=("$loaded" "^registry true hello$" "^windows [A-Z]:\\\\"
    "^service 1060 ERROR_SERVICE_DOES_NOT_EXIST$")
  expect_run org.example.setup.Consumer
  echo "PASS: $case"
  exit 0
fi

# The guide's java blocks, each a class of its own.
awk -v out="$work" '
  /^```java$/ { block = ""; inside = 1; next }
  inside && /^```$/ {
    inside = 0
    if (match(block, /public class [A-Za-z0-9]+/)) {
      name = substr(block, RSTART + 13, RLENGTH - 13)
      printf "%s", block > (out "/" name ".java")
    }
    next
  }
  inside { block = block $0 "\n" }
' "$root/docs/integration-guide.md"
[ -f "$work/$case.java" ] || fail "the guide has no example $case"
"${javac_avian[@]}" "$work/$case.java" || fail "$case does not compile against the jar"

id=$arch-$$
case $case in
  RegistryExample)
    expected=('^InstallDir=C:\\Example Build=42 Data=%TEMP%\\example$' '^InstalledAt=1700000000000$'
      '^Missing=false -1$' '^Build: REG_DWORD$' '^InstalledAt: REG_QWORD$' '^Data: REG_EXPAND_SZ$'
      '^REG_SZ is not REG_DWORD$' '^deleted: true$')
    expect_run "example.$case"
    ;;
  ServicesExample)
    program=$(windows_path "$build/fixtures/test_service/test_service.exe")
    expected=('^state: RUNNING$' '^state: STOPPED$' '^installed: false$' '^1060 ERROR_SERVICE_DOES_NOT_EXIST$')
    expect_run "example.$case" "\"$program\" quick Global\\velonar-example-$id"
    ;;
  AccountsExample)
    expected=('^user .*\\.* \(S-1-5-21-' '^elevation: (DEFAULT|FULL|LIMITED), elevated: (true|false)$'
      '^granted$' '^1332 ERROR_NONE_MAPPED$')
    expect_run "example.$case"
    ;;
  ShellExample)
    expected=("^programs: [A-Z]:.*, system: [A-Z]:" '^drive: FIXED$' '^link saved: true$'
      '^kernel32 against itself: EQUAL$')
    expect_run "example.$case"
    ;;
  ProcessesExample)
    expected=('^64-bit Windows: true$' '^memory: [1-9][0-9]* bytes, free on the system disk: [1-9][0-9]* bytes$'
      '^[1-9][0-9]* processes$' '^exit code 3$' '^(2 ERROR_FILE_NOT_FOUND|3 ERROR_PATH_NOT_FOUND)$')
    expect_run "example.$case"
    ;;
  PipeExample)
    # The listener in a virtual machine of its own, the client in another.
    listener_log=$work/listener.log
    avian "example.$case" listen "$id" >"$listener_log" 2>&1 &
    listener=$!
    expected=('^got hello$' '^peer ended: true$')
    expect_run "example.$case" connect "$id"
    wait "$listener" || { cat "$listener_log"; fail "the listener ended with status $?"; }
    grep -q '^listening' "$listener_log" || { cat "$listener_log"; fail "the listener did not listen"; }
    ;;
  DialogExample)
    # avian.exe has no manifest: the library brings the common controls 6, and the dialog,
    # shown on the suite's display, closes itself after its two seconds.
    expected=('^closed by its timeout$')
    expect_run "example.$case"
    ;;
  ExampleInstaller)
    program=$(windows_path "$build/fixtures/test_service/test_service.exe")
    # The helper's virtual machine: this one's, by full paths, with the same class path.
    vm="\"$(windows_path "$build/avian/avian.exe")\" -Xmx64m \"-Dvelonar.library.path=$(windows_path "$build")\""
    vm+=" -cp \"$(windows_path "$build/$jar");$(windows_path "$build/$work/classes")\""
    expected=('^64-bit Windows: true$' '^user S-1-5-21-[0-9-]+, elevation (DEFAULT|FULL|LIMITED), elevated (true|false)$'
      '^installing into [A-Z]:.*velonar-example-installer-[0-9]+ \(program files: [A-Z]:'
      '^example.dll copied$' '^example.dll up to date: EQUAL$'
      '^registry: [A-Z]:.*velonar-example-installer-[0-9]+ \| [A-Z]:.*velonar-example-installer-[0-9]+ \(x86\)$'
      '^service RUNNING$' '^link saved: true$' '^helper says: ready, process [0-9]+$' '^helper answers: done: stop$'
      '^helper ended with 0$' '^dialog: closed by its timeout$' '^removed: true$')
    expect_run "example.$case" install "\"$program\" quick Global\\velonar-installer-$id" "$vm"
    ;;
  *)
    fail "no expectations for $case"
    ;;
esac
echo "PASS: $case"
