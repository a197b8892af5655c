#!/usr/bin/env bash
# shellcheck disable=SC2016,SC1003  # '$name' words are the tool's own references; 'C:\' a path
# One end-to-end case of velonar-call, named by $1, for the architecture $2 (x86 or x64), run
# in that suite's build directory. Exit 77 is a skip, with its reason printed.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
call=$root/scripts/velonar-call
arch=${2:-x86}
build=$PWD
out=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$out" "$work"' EXIT
java=$root/java/com/vandrelix/runtime/installer/platform/win32
api=$root/java/com/vandrelix/velonar

fail() {
  echo "FAIL: $*"
  echo "--- output ---"
  cat "$out"
  exit 1
}
skip() {
  echo "SKIPPED: $*"
  exit 77
}
# run <expected exit> <args...>: runs the tool, output (both streams) into $out.
run() {
  local expected=$1
  shift
  "$call" --arch "$arch" "$@" >"$out" 2>&1
  local status=$?
  crlf_to_lf
  [ "$status" -eq "$expected" ] || fail "exit $status, expected $expected: velonar-call $*"
}
# The C runtime ends the program's lines with CR LF.
crlf_to_lf() { sed -i 's/\r$//' "$out"; }
# The same for a copy of the tool at $1 (a folder of its own), under Wine.
run_copy() {
  local expected=$1 dir=$2
  shift 2
  "$root/scripts/wine-run" "$dir/velonar-call.exe" "$@" >"$out" 2>&1
  local status=$?
  crlf_to_lf
  [ "$status" -eq "$expected" ] || fail "exit $status, expected $expected: $dir/velonar-call.exe $*"
}
has() { grep -qF -- "$1" "$out" || fail "missing in output: $1"; }
lacks() { ! grep -qF -- "$1" "$out" || fail "in output, but should not be: $1"; }
# The output with its lines joined and blanks made one, for texts that the help wraps.
joined() { tr -s ' \n' '  ' <"$out"; }
has_text() { joined | grep -qF -- "$1" || fail "missing in output (wrapped or not): $1"; }
# Windows path of a file of this machine, as Wine maps the root.
winpath() { echo "Z:${1//\//\\}"; }

# The phrases a native's help must show, from its documentation comment in java/: the first
# line of the description, and of each parameter's and the result's text, each up to its
# first inline tag.
doc_phrases() {
  awk -v native="$2" '
    /\/\*\*/ { block = ""; inside = 1 }
    inside { block = block "\n" $0 }
    /\*\// { inside = 0 }
    $0 ~ ("static native .* " native "\\(") { print block; exit }
  ' "$java/$1.java" | sed -n 's/^ *\* \{0,1\}//p' | awk '
    function phrase(text) { sub(/\{@.*/, "", text); gsub(/^ +| +$/, "", text); if (split(text, w, " ") >= 3) print text }
    !described && $0 != "" && $0 !~ /^@/ { phrase($0); described = 1 }
    /^@param / { name = $2; sub(/^@param [A-Za-z0-9]+ /, ""); print "PARAM " name; phrase($0) }
    /^@return / { sub(/^@return /, ""); phrase($0) }
  '
}

key="Software\\velonar-tool-test-$$-$RANDOM"

case $1 in
  list)
    run 0 --list
    rows=$(grep -c '^VELONAR_NATIVE(' "$root/src/bridge/natives.inc")
    # Signature lines only: a fresh prefix's Wine may add lines of its own on standard error.
    [ "$(grep -cE '^[][A-Za-z.]+ [A-Za-z0-9]+\.[A-Za-z0-9]+\(.*\)$' "$out")" -eq "$rows" ] ||
      fail "expected the list's $rows natives"
    has "boolean Registry.keyExists0(int, String, int)"
    has "ObjectPicker.Result[] ObjectPicker.show0(boolean, boolean, boolean, boolean, boolean)"
    has "boolean ShellLink.create0(String, byte[], byte[], byte[], byte[], boolean, byte[])"
    ;;
  help_from_documentation)
    # What each native's documentation comment says, its parameters by name, as java/ has it.
    for native in Registry.setValue0 Misc.launch0 Win32Services.stopService0 \
      Win32CommunicationBackend.readDataBlock0; do
      run 0 --help "$native"
      phrases=$(doc_phrases "${native%%.*}" "${native#*.}")
      [ -n "$phrases" ] || fail "no documentation found for $native in $java"
      index=0
      while IFS= read -r phrase; do
        if [[ $phrase == "PARAM "* ]]; then
          index=$((index + 1))
          has "  $index. ${phrase#PARAM } ("
        else
          has_text "$phrase"
        fi
      done <<<"$phrases"
    done
    run 0 --help Registry.setValue0
    has "boolean Registry.setValue0(int root, String path, String valueName, Object value, int typeCode, int view)"
    has_text "Failure value: false; a run of several calls stops at it"
    has "velonar-call --help Registry"
    # The class's own comment: what the root codes and views mean.
    run 0 --help Registry
    has_text "1 HKEY_CLASSES_ROOT, 2 HKEY_CURRENT_USER"
    has "boolean Registry.keyExists0(int root, String path, int view)"
    # --help alone and -h: the usage, on standard output.
    for h in --help -h; do
      "$call" --arch "$arch" $h >"$out" 2>/dev/null || fail "$h: exit $?"
      crlf_to_lf
      has "usage: velonar-call"
      has "--script FILE"
    done
    ;;
  readme_help)
    # The tool's manual's example of a native's help is what the tool shows (but for the
    # export name, which is of the suite's bitness).
    native=Win32Services.queryStatus0
    shown=$(sed -n "/^\\$ scripts\/velonar-call --help $native\$/,/^\`\`\`\$/p" "$root/docs/velonar-call.md" |
      sed '1d;$d' | grep -v '^JNI signature')
    [ -n "$shown" ] || fail "docs/velonar-call.md shows no help of $native"
    "$call" --arch "$arch" --help "$native" >"$out" 2>"$work/err" || fail "--help $native: exit $?"
    crlf_to_lf
    diff <(echo "$shown") <(grep -v '^JNI signature' "$out") >"$work/diff" ||
      fail "the help of $native in docs/velonar-call.md differs from the tool's: $(cat "$work/diff")"
    ;;
  unknown_names)
    run 2 --help Registry.nope
    has "no native named Registry.nope"
    has "velonar-call --help Registry lists the natives of Registry"
    lacks "usage:"
    run 2 --help Registy.getValue0
    has "did you mean Registry.getValue0"
    run 2 Registry.getvalue0 2 "$key" v 0
    has "no native named Registry.getvalue0; did you mean Registry.getValue0"
    run 2 --help keyExists
    has "did you mean Registry.keyExists0"
    run 2 Registry
    has "Registry is a class: velonar-call --help Registry lists its natives"
    run 2 --help Registry.getValue0 extra
    has "--help takes one name"
    run 2 --jsn Registry.keyExists0 2 Software 0
    has "unknown option --jsn"
    ;;
  version)
    # The release number of the build (VELONAR_EXPECTED_VERSION, from CMake) and its bitness.
    run 0 --version
    has "velonar-call ${VELONAR_EXPECTED_VERSION:?} ($arch)"
    ;;
  dry_run_parses_every_type)
    printf 'AB' >"$work/bytes"
    run 0 --dry-run Misc.terminateProcesses0 1,0x10,-3 true 0x7fffffff
    has "argument 1 (processIds, int[]) = int[3] 1, 16, -3"
    run 0 --dry-run VistaFileChooser.displayDialog0 0x1234 title null "" ok 5 -1 false \
      'C:\start' [ a "b c" ] [] 0 [ box ] true,false
    has "argument 1 (owner, long) = 4660"
    has 'argument 2 (title, String) = "title"'
    has "argument 3 (okLabel, String) = null"
    has 'argument 4 (folder, String) = ""'
    has "argument 7 (clearOptions, int) = -1"
    has "argument 8 (save, boolean) = false"
    has 'argument 10 (filterNames, String[]) = array of 2'
    has '[1] "b c"'
    has 'argument 11 (filterPatterns, String[]) = array of 0'
    has "argument 14 (checkBoxStates, boolean[]) = boolean[2] true, false"
    # A handle long is taken whole, whatever the library's bitness makes of it.
    run 0 --dry-run Win32CommunicationBackend.closeHandle0 0x123456789abc
    has "argument 1 (handle, long) = 20015998343868"
    run 0 --dry-run Win32CommunicationBackend.closeHandle0 0xffffffffffffffff
    has "argument 1 (handle, long) = -1"
    run 0 --dry-run ShellLink.changeNotify0 0a0b00 "@$(winpath "$work/bytes")"
    has "argument 1 (createdItemUtf16, byte[]) = byte[3] 0a0b00"
    has "argument 2 (changedFolderUtf16, byte[]) = byte[2] 4142"
    run 0 --dry-run Registry.setValue0 2 k v int:-1 2 0
    has "argument 4 (value, Object) = Integer -1"
    run 0 --dry-run Registry.setValue0 2 k v 'expand:%TEMP%\x' 5 0
    has 'argument 4 (value, Object) = ExpandString "%TEMP%\\x"'
    run 0 --dry-run Registry.setValue0 2 k v hex:ff00 4 0
    has "argument 4 (value, Object) = byte[2] ff00"
    run 0 --dry-run Registry.setValue0 2 k v "$(printf 'tab\there')" 1 0
    has 'argument 4 (value, Object) = "tab\u0009here"'
    # $$ is a text that begins with $.
    run 0 --dry-run Registry.keyExists0 2 '$$Recycle' 0
    has 'argument 2 (path, String) = "$Recycle"'
    ;;
  bad_arguments_exit_2)
    run 2 Registry.keyExists0 x 'Software' 0
    has "argument 1 (root, int) is not an int: x"
    run 2 Registry.keyExists0 2 'Software'
    has "argument 3 (view, int) is missing"
    run 2 Registry.keyExists0 2 'Software' 0 extra
    has "too many arguments"
    run 2 Registry.deleteKey0 2 k maybe 0
    has "argument 3 (onlyIfEmpty, boolean) is not true or false: maybe"
    run 2 ShellLink.changeNotify0 0g null
    has "argument 1 (createdItemUtf16, byte[]) is not hex bytes: 0g"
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
    [ "$(jq -r '.failed' "$out")" = false ] || fail "JSON shows a failure"
    run 0 --json Misc.terminateProcesses0 [] false 0
    jq -e '.result | type == "number"' "$out" >/dev/null || fail "JSON result is not a number"
    # The failure values of the API's own natives, as their rows give them: -1 for a missing
    # value's type, 0 for a handle that is no process; a value's type is no failure.
    run 0 --json NativeCalls.valueType0 2 "$key" velonar-no-such-value 0
    jq -e '.result == -1 and .failed' "$out" >/dev/null || fail "valueType0's -1 is not a failure"
    run 0 --json NativeCalls.valueType0 2 "$key" n 0
    jq -e '.result == 4 and (.failed | not)' "$out" >/dev/null || fail "valueType0's 4 is a failure"
    run 0 --json NativeCalls.processId0 0
    jq -e '.result == 0 and .failed' "$out" >/dev/null || fail "processId0's 0 is not a failure"
    run 0 Registry.deleteKey0 2 "$key" false 0
    ;;
  decoded_results)
    # Windows error codes: the raw value, then the name and the system's message.
    missing=velonar-tool-test-no-such-service
    run 0 Win32Services.queryStatus0 "$missing"
    grep -qE '^1060  ERROR_SERVICE_DOES_NOT_EXIST: [A-Z].+' "$out" || fail "1060 not decoded"
    run 0 Win32Services.getServiceBinary0 "$missing"
    grep -qE '^" 1060"  ERROR_SERVICE_DOES_NOT_EXIST: [A-Z].+' "$out" || fail '" 1060" not decoded'
    run 0 Misc.launch0 null 'C:\velonar-no-such-program.exe'
    grep -qE '^2  ERROR_FILE_NOT_FOUND: [A-Z].+' "$out" || fail "launch0's 2 not decoded"
    run 0 Win32UserInfo.getAccountName0 S-1-5-21-1-2-3-4 false
    grep -qE '^" 1332"  ERROR_NONE_MAPPED: [A-Z].+' "$out" || fail '" 1332" not decoded'
    # A profile directory's failure text: what failed, then its code by its name. (The logon
    # itself does not fail here: Wine's LogonUserW reports success for any password.)
    for case in 'velonar-no-sid|could not convert sid 1337|ERROR_INVALID_SID' \
      'S-1-5-21-1-2-3-4|could not look up account name 1332|ERROR_NONE_MAPPED'; do
      IFS='|' read -r sid text name <<<"$case"
      run 0 Win32UserInfo.getUserProfileDirectory0 "$sid" pw
      grep -qE "^\" $text\"  $name: [A-Z].+" "$out" || fail "\" $text\" not decoded"
    done
    run 0 Win32UserInfo.getUserProfileDirectory0 S-1-5-18 pw
    has '" no user account"  a service account (S-1-5-18, -19 or -20): no logon is tried'
    # The interface's own codes, by the names the Java API gives them and the first sentence
    # of their documentation.
    run 0 Misc.terminateProcesses0 [] false 0
    has "2  Processes.TerminationResult.WAIT_FAILED: a process could not be opened for the wait"
    run 0 FolderInfo.getDriveType0 'C:\'
    has "3  Folders.DriveType.FIXED: a fixed disk"
    run 0 Win32UserInfo.getElevationType0
    grep -qE '^[1-3]  Accounts\.Elevation\.(DEFAULT|FULL|LIMITED): TokenElevationType' "$out" ||
      fail "the elevation type is not decoded"
    # A code the API has no name for (compare maps 3 to null) is told by its meaning alone.
    run 0 FileVersion.compare0 'C:\velonar-no-such-file' 'C:\velonar-no-such-file'
    grep -qx '3  a file does not exist, .*' "$out" || fail "compare0's 3 is not told by its meaning alone"
    # The step at which addUser0 fails (nothing is created: without createGroup the group must
    # exist, and Wine's account functions keep nothing), by the API's name of that step.
    run 0 Win32UserInfo.addUser0 velonar-tool-test pw null velonar-tool-test-no-group null false false
    step=$(sed -n 's/^"\([1-6]\)[ "].*/\1/p' "$out")
    [ -n "$step" ] || fail "addUser0 did not fail at a step"
    name=$(sed -n '/enum AddUserStep/,/;$/p' "$api/Accounts.java" | grep -oE "[A-Z_]+\($step\)")
    has "  step $step (Accounts.AddUserStep.${name%(*}), "
    # The tool's process has no manifest: the library's own common controls 6 show the task
    # dialog all the same, which closes itself once its time is up, told as show0's result.
    run 0 NativeCalls.showTaskDialog0 0 title instruction content 0 0 0 null null 0 300
    has "1000  the dialog ended otherwise (a system button, Escape or the close box) or could not be shown"
    # A negated start type is named with what it negates.
    run 0 Win32Services.getStartType0 PlugPlay
    grep -qE '^-[0-4]  Services\.StartType\.[A-Z_]+: SERVICE_[A-Z_]+: .+ \(the start type, negated\)$' "$out" ||
      fail "the start type is not decoded"
    # In JSON, beside the raw result, which stays as it is.
    run 0 --json Win32Services.queryStatus0 "$missing"
    jq -e '.result == 1060 and .resultCode == 1060 and .resultName == "ERROR_SERVICE_DOES_NOT_EXIST"
           and (.resultMessage | length) > 0 and .failed' "$out" >/dev/null ||
      fail "the JSON of 1060 lacks its fields"
    run 0 --json Win32Services.getServiceBinary0 "$missing"
    jq -e '.result == " 1060" and .resultCode == 1060' "$out" >/dev/null ||
      fail "the JSON of \" 1060\" lacks its fields"
    run 0 --json Win32UserInfo.getUserProfileDirectory0 S-1-5-21-1-2-3-4 pw
    jq -e '.result == " could not look up account name 1332" and .resultCode == 1332
           and .resultName == "ERROR_NONE_MAPPED" and .failed' "$out" >/dev/null ||
      fail "the JSON of a profile directory's failure lacks its fields"
    # A result that is no code is left alone.
    run 0 --json Misc.getPhysicalMemory0
    jq -e 'has("resultName") | not' "$out" >/dev/null || fail "a byte count was decoded"
    run 0 Misc.getPhysicalMemory0
    grep -qE '^[0-9]+$' "$out" || fail "a byte count was decoded"
    ;;
  load_failures)
    # A copy of the tool in a folder of its own, with no library, the other bitness's, and a
    # file that is no library at all.
    case $arch in
      x86) other=${VELONAR_OTHER_BUILD:-$(dirname "$build")/build-x64} other_arch=x64 ;;
      x64) other=${VELONAR_OTHER_BUILD:-$(dirname "$build")/build} other_arch=x86 ;;
    esac
    cp "$build/velonar-call.exe" "$work/"
    run_copy 1 "$work" Misc.getPhysicalMemory0
    has "(error 126, ERROR_MOD_NOT_FOUND"
    has "the file is missing; velonar.dll must lie beside velonar-call.exe"
    echo "not a library" >"$work/velonar.dll"
    run_copy 1 "$work" Misc.getPhysicalMemory0
    has "(error 193, ERROR_BAD_EXE_FORMAT"
    has "the file is not a Windows library"
    [ -f "$other/velonar.dll" ] ||
      skip "the library of the other bitness is not built in $other (VELONAR_OTHER_BUILD names its build directory)"
    cp "$other/velonar.dll" "$work/velonar.dll"
    run_copy 1 "$work" Misc.getPhysicalMemory0
    has "(error 193, ERROR_BAD_EXE_FORMAT"
    has "use the velonar-call.exe of the other folder ($other_arch\\ of the package), or --arch $other_arch of scripts/velonar-call"
    ;;
  several_calls)
    # One thread: the link object of initialize0's apartment writes the link.
    link="$work/tool test.lnk"
    run 0 ShellLink.initialize0 -- link=ShellLink.createWide0 "$(winpath "$link")" \
      'C:\windows\notepad.exe' null null null false 'made by the tool test' 1 -- \
      ShellLink.uninitialize
    has "[2 link] ShellLink.createWide0"
    [ "$(grep -c '^true$' "$out")" -eq 3 ] || fail "expected three true results"
    [ -s "$link" ] || fail "no link file written"
    # One process: a pipe handle and a process id of one call used by later calls, by name
    # and by number.
    pipe="\\\\.\\pipe\\velonar-tool-test-$$-$RANDOM"
    run 0 l=Win32CommunicationBackend.createListener0 "$pipe" -- \
      c=Win32CommunicationBackend.connectClient0 "$pipe" -- \
      Win32CommunicationBackend.connectNamedPipe0 '$l' -- \
      Win32CommunicationBackend.closeHandle0 '$c' -- Win32CommunicationBackend.closeHandle0 '$1' -- \
      pid=Win32CommunicationBackend.getCurrentProcessId0 -- \
      Win32CommunicationBackend.isProcessAlive0 '$pid'
    [ "$(sed -n '/^\[3\]/{n;p}' "$out")" = true ] || fail "the listener did not see its client"
    [ "$(sed -n '/^\[7\]/{n;p}' "$out")" = true ] || fail "the process of the run is not alive"
    # In JSON: every call with its number and name.
    run 0 --json pid=Win32CommunicationBackend.getCurrentProcessId0 -- \
      Win32CommunicationBackend.isProcessAlive0 '$pid'
    jq -e '(.calls | length) == 2 and .calls[0].name == "pid" and .calls[1].call == 2
           and .calls[1].result == true and .stopped == null' "$out" >/dev/null ||
      fail "the JSON of the run is not as expected"
    # An int result boxed for an Object argument, an Integer one unboxed for an int (6 is the
    # fonts folder).
    run 0 pid=Win32CommunicationBackend.getCurrentProcessId0 -- \
      Registry.setValue0 2 "$key" pid '$pid' 2 0 -- p=Registry.getValue0 2 "$key" pid 0 -- \
      Registry.setValue0 2 "$key" folder int:6 2 0 -- f=Registry.getValue0 2 "$key" folder 0 -- \
      FolderInfo.getSpecialFolder0 '$f' false -- Registry.deleteKey0 2 "$key" false 0
    [ "$(sed -n '/^\[3 p\]/{n;p}' "$out")" = "Integer $(sed -n '/^\[1 pid\]/{n;p}' "$out")" ] ||
      fail "the process id is not written as an Integer"
    sed -n '/^\[6\]/{n;p}' "$out" | grep -qi 'fonts"$' || fail "the Integer 6 did not name the fonts"
    # A result of another type than the argument's is refused before anything runs.
    run 2 pid=Win32CommunicationBackend.getCurrentProcessId0 -- \
      Registry.setValue0 2 "$key" v str:x 1 0 -- Registry.keyExists0 2 '$pid' 0
    has "call 3: argument 2 (path, String) names the result of call 1 (Win32CommunicationBackend.getCurrentProcessId0), an int"
    run 0 Registry.keyExists0 2 "$key" 0
    has "false"
    ;;
  several_calls_stop)
    # The run stops at the first failure value: the third call is not made.
    run 4 Registry.setValue0 2 "$key" first str:1 1 0 -- \
      Misc.launch0 null 'C:\velonar-no-such-program.exe' -- \
      Registry.setValue0 2 "$key" third str:3 1 0
    has "stopped after call 2 (Misc.launch0): its result is its failure value"
    lacks "[3]"
    run 0 Registry.getValue0 2 "$key" third 0
    has "null"
    # With --keep-going it is made, and the status still tells of the failure.
    run 4 --keep-going Registry.setValue0 2 "$key" first str:1 1 0 -- \
      Misc.launch0 null 'C:\velonar-no-such-program.exe' -- \
      Registry.setValue0 2 "$key" third str:3 1 0
    run 0 Registry.getValue0 2 "$key" third 0
    has '"3"'
    # A named Object result that turns out of a class its argument cannot take stops the run
    # where it is used.
    run 4 Registry.setValue0 2 "$key" n int:7 2 0 -- n=Registry.getValue0 2 "$key" n 0 -- \
      Registry.keyExists0 2 '$n' 0 -- Registry.setValue0 2 "$key" fourth str:4 1 0
    has "call 3: argument 2 (path, String) names the result of call 2 (Registry.getValue0), which is of class java/lang/Integer"
    lacks "[3]"
    run 0 Registry.getValue0 2 "$key" fourth 0
    has "null"
    # keyExists0's false is an answer, not a failure.
    run 0 Registry.keyExists0 2 "$key\\none" 0 -- Registry.deleteKey0 2 "$key" false 0
    run 0 Registry.keyExists0 2 "$key" 0
    has "false"
    ;;
  script)
    cat >"$work/steps.txt" <<EOF
# the same value written and read back, as one process
Registry.setValue0 2 '$key' "it's \\"quoted\\"" 'str:a b' 1 0   # a comment
v=Registry.getValue0 2 $key "it's \\"quoted\\"" 0
Registry.setValue0 2 $key copy \$v 1 0
Registry.getValue0 2 $key copy 0
Registry.setValue0 2 $key dashes -- 1 0
Registry.getValue0 2 $key dashes 0
Registry.enumValues0 2 $key 0
Registry.deleteKey0 2 $key false 0
EOF
    run 0 --script "$(winpath "$work/steps.txt")"
    has "[2 v] Registry.getValue0"
    [ "$(sed -n '/^\[4\]/{n;p}' "$out")" = '"a b"' ] || fail "the copied value is not read back"
    has '"it'"'"'s \"quoted\""'
    # In a script, -- is a word like any other.
    [ "$(sed -n '/^\[6\]/{n;p}' "$out")" = '"--"' ] || fail "-- is not read back"
    # From standard input, through the wrapper.
    printf 'pid=Win32CommunicationBackend.getCurrentProcessId0\nWin32CommunicationBackend.isProcessAlive0 $pid\n' |
      "$call" --arch "$arch" --script - >"$out" 2>&1 || fail "a script on standard input: exit $?"
    crlf_to_lf
    [ "$(sed -n '/^\[2\]/{n;p}' "$out")" = true ] || fail "the script of standard input did not run"
    # Every wrong line is named, and nothing runs.
    printf 'Registry.setValue0 2 %s v str:x 1 0\nRegistry.nope\nRegistry.keyExists0 "x\n' "$key" \
      >"$work/wrong.txt"
    run 2 --script "$(winpath "$work/wrong.txt")"
    has "wrong.txt line 2: no native named Registry.nope"
    has "wrong.txt line 3: a \" is not closed"
    run 0 Registry.keyExists0 2 "$key" 0
    has "false"
    ;;
  object_arguments)
    run 0 --help Registry.setValue0
    has_text "its class is chosen by the form of the word: str:TEXT a String, int:N an Integer"
    has_text "any other word is taken as a String"
    has_text "this native expects the class of its type code: 1 and 5 a String"
    run 0 --help WinGuiHelper.getHwnd0
    has_text "this native expects an object of the method's class: window"
    # A bare value where the documentation expects another class is said.
    run 0 Registry.setValue0 2 "$key" n 42 2 0
    has "warning: argument 4 (value): 42 was taken as a String, but with type code 2 the native expects an Integer: write int:42"
    run 0 Registry.setValue0 2 "$key" n int:42 2 0
    lacks "warning"
    run 0 Registry.setValue0 2 "$key" t 42 1 0
    lacks "warning"
    run 0 Registry.setValue0 2 "$key" e expand:x 5 0
    has "argument 4 (value) is an ExpandString, but with type code 5 the native expects a String"
    run 0 --json Registry.setValue0 2 "$key" n 42 2 0
    jq -e '.warnings[0] | contains("42 was taken as a String")' "$out" >/dev/null ||
      fail "the JSON lacks the warning"
    run 0 WinGuiHelper.getHwnd0 window:0x1234 abc
    has "abc was taken as a String, but with a window:N method the native expects a window object: write window"
    run 0 WinGuiHelper.getHwnd0 window:0x1234 window
    has "4660"
    run 0 Registry.deleteKey0 2 "$key" false 0
    ;;
  hostile_inputs)
    # Words the tool must refuse (2) or take (0), never crash on: each is parsed, nothing is
    # called.
    while IFS='|' read -r expected words; do
      [ -n "$expected" ] || continue
      read -r -a argv <<<"$words"
      "$call" --arch "$arch" "${argv[@]}" >"$out" 2>&1
      status=$?
      [ "$status" -eq "$expected" ] || fail "exit $status, expected $expected: velonar-call $words"
    done <<'EOF'
2|--dry-run .
2|--dry-run Registry.
2|--dry-run .keyExists0
2|--dry-run =Registry.keyExists0 2 k 0
2|--dry-run 1=Registry.keyExists0 2 k 0
2|--dry-run Registry.keyExists0 99999999999 k 0
2|--dry-run Registry.keyExists0 0x k 0
2|--dry-run Registry.keyExists0 -0x k 0
2|--dry-run Registry.keyExists0 0x1ffffffff k 0
2|--dry-run Registry.keyExists0 +5 k 0
0|--dry-run Win32CommunicationBackend.closeHandle0 -0x8000000000000000
2|--dry-run Win32CommunicationBackend.closeHandle0 0x10000000000000000
2|--dry-run ShellLink.changeNotify0 @ null
2|--dry-run ShellLink.changeNotify0 @Z:\velonar\no\such\file null
2|--dry-run ShellLink.changeNotify0 0 null
2|--dry-run Misc.terminateProcesses0 1,,2 false 0
2|--dry-run Misc.terminateProcesses0 1, false 0
2|--dry-run Registry.setValue0 2 k v [ a b 3 0
2|--dry-run Registry.setValue0 2 k v [ a $x ] 3 0
2|--dry-run Registry.setValue0 2 k v int: 2 0
2|--dry-run Registry.setValue0 2 k v hex:0 4 0
0|--dry-run Registry.setValue0 2 k v $ 1 0
2|--dry-run Registry.setValue0 2 k v $1 1 0
2|--dry-run Registry.setValue0 2 k v $0 1 0
2|--dry-run Registry.setValue0 2 k v $99999999999999999999 1 0
2|--dry-run WinGuiHelper.getHwnd0 window: window
2|--dry-run WinGuiHelper.getHwnd0 window:x window
2|--dry-run WinGuiHelper.getHwnd0 x window
2|--dry-run Registry.keyExists0 2 k 0 --
2|--dry-run -- Registry.keyExists0 2 k 0
2|--dry-run Registry.keyExists0 2 k 0 -- -- Registry.keyExists0 2 k 0
2|--dry-run a=Registry.keyExists0 2 k 0 -- a=Registry.keyExists0 2 k 0
2|--dry-run Misc.reboot0 -- Misc.launch0 $1 null
2|--script
2|--script Z:\velonar\no\such\script
2|--help ""
EOF
    # A script of bytes that are no UTF-8, a lone carriage return and a NUL, and a line of
    # nothing but quotes.
    printf 'Registry.keyExists0 2 \xff\xfe\r 0\n\x00\n""\n' >"$work/bytes.txt"
    run 2 --dry-run --script "$(winpath "$work/bytes.txt")"
    printf '\xef\xbb\xbfRegistry.keyExists0 2 "\xc3\xa9" 0\r\n' >"$work/bom.txt"
    run 0 --dry-run --script "$(winpath "$work/bom.txt")"
    has 'argument 2 (path, String) = "é"'
    ;;
  *)
    echo "unknown case $1"
    exit 1
    ;;
esac
echo "PASS: $1"
