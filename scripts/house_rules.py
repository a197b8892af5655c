#!/usr/bin/env python3
"""The house rules of the library's sources (src/), checked without a build:

  owners       what a native acquires is released only by the owners of src/bridge/owners.h
  diagnostics  standard output is written only by src/bridge/diag.cpp
  loaders      libraries and their functions are found or loaded only by the loader,
               src/bridge/optional.h and optional.cpp
  natives      ctags, with .ctags.d/velonar.ctags, indexes every native of natives.inc by its
               Java name, once, in the source file of its class, and none as VELONAR_JNI; the
               API's NativeCalls spans the subsystems, so its natives stand in a
               native_calls.cpp of the subsystem whose work each does
  steps        no function is longer than 60 lines

Calls are found in the code with its comments and string literals taken out. Each exception
stands in ALLOWED with its reason. Run from scripts/lint; prints what breaks a rule and exits 1.
"""
import json
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAX_FUNCTION_LINES = 60

RULES = {
    "owners": {
        "where": {"src/bridge/owners.h"},
        "names": [
            "CloseHandle", "RegCloseKey", "CloseServiceHandle", "LocalFree", "FreeSid",
            "FreeLibrary", "FreeEnvironmentStringsW", "CoUninitialize", "CoTaskMemFree",
            "ReleaseStgMedium", "GlobalUnlock", "SafeArrayUnaccessData", "Release",
            "ReleaseStringChars", "ReleaseStringUTFChars", "ReleaseStringCritical",
            "ReleasePrimitiveArrayCritical", "ReleaseBooleanArrayElements",
            "ReleaseByteArrayElements", "ReleaseCharArrayElements", "ReleaseShortArrayElements",
            "ReleaseIntArrayElements", "ReleaseLongArrayElements", "ReleaseFloatArrayElements",
            "ReleaseDoubleArrayElements", "DeleteLocalRef", "DeleteGlobalRef", "TlsFree",
            "ReleaseActCtx", "DeactivateActCtx",
        ],
    },
    "diagnostics": {
        "where": {"src/bridge/diag.cpp"},
        "names": [
            "printf", "vprintf", "fprintf", "vfprintf", "wprintf", "fwprintf", "puts", "fputs",
            "putchar", "fputc", "putc", "putwchar", "fwrite", "fflush", "cout", "cerr",
        ],
    },
    "loaders": {
        "where": {"src/bridge/optional.h", "src/bridge/optional.cpp"},
        "names": [
            "LoadLibraryA", "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW", "LoadLibrary",
            "LoadLibraryEx", "GetProcAddress", "GetModuleHandleA", "GetModuleHandleW",
            "GetModuleHandle", "GetModuleHandleExA", "GetModuleHandleExW",
        ],
    },
}

# (file, name): (uses, why). A file's uses of a name beyond its count break the rule again.
ALLOWED = {
    ("src/ipc/win32_communication_backend.cpp", "CloseHandle"): (
        1, "closeHandle0 closes the pipe handle that Java hands back: the caller owns it"),
    ("src/system/native_calls.cpp", "CloseHandle"): (
        1, "NativeCalls.closeProcess0 closes the process handle that startProcess0 handed to "
           "Java and Java hands back: the caller owns it, and its failure is recorded"),
    ("src/shell/shell_link.cpp", "CoUninitialize"): (
        1, "ShellLink.uninitialize closes one apartment use that initialize0 opened on the "
           "thread, a pairing the Java side keeps across calls"),
    ("src/bridge/registration.cpp", "GetProcAddress"): (
        1, "registerNatives looks up the library's own exports in the module it is given"),
    ("src/shell/folder_info.cpp", "LoadLibraryW"): (
        2, "the folder library (_shfoldr.dll or shfolder.dll) is chosen by version and loaded "
           "by its full system-directory path, as the interface loads it"),
}


def code_of(text):
    """The text with comments and string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c == "R" and text.startswith('R"', i) and not re.match(r"\w", text[i - 1:i]):
            delimiter = text[i + 2:text.index("(", i)]
            end = text.index(")" + delimiter + '"', i) + len(delimiter) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources():
    listed = subprocess.run(["git", "ls-files", "src/*.cpp", "src/*.h", "src/*.inc"], cwd=ROOT,
                            check=True, capture_output=True, text=True).stdout.split()
    return [path for path in listed if os.path.exists(os.path.join(ROOT, path))]


def check_calls(problems):
    seen = {}
    for path in sources():
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            lines = code_of(f.read()).split("\n")
        for rule, checked in RULES.items():
            if path in checked["where"]:
                continue
            pattern = re.compile(r"\b(" + "|".join(checked["names"]) + r")\b")
            for number, line in enumerate(lines, 1):
                for match in pattern.finditer(line):
                    name = match.group(1)
                    seen[(path, name)] = seen.get((path, name), 0) + 1
                    allowed = ALLOWED.get((path, name), (0, ""))[0]
                    if seen[(path, name)] > allowed:
                        where = " or ".join(sorted(checked["where"]))
                        problems.append(f"{rule}: {path}:{number}: {name} outside {where}")
    for (path, name), (uses, _) in ALLOWED.items():
        if seen.get((path, name), 0) < uses:
            problems.append(f"allowed: {path}: {name} is used {seen.get((path, name), 0)} "
                            f"times, the allow-list says {uses}: make the entry match")


def tags():
    # Universal-ctags (Debian names it ctags-universal beside any other ctags), with the
    # checkout's own options only, whatever the user's are.
    ctags = shutil.which("ctags-universal") or "ctags"
    result = subprocess.run(
        [ctags, "--options=NONE", "--options=.ctags.d/velonar.ctags", "-R",
         "--output-format=json", "--fields=+neK", "-f", "-", "src"],
        cwd=ROOT, check=True, capture_output=True, text=True)
    return [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]


def file_of_class(cls):
    """The source file name of a Java class: ACLHandling is acl_handling.cpp."""
    words = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", cls))
    return words.lower() + ".cpp"


def check_natives(all_tags, problems):
    with open(os.path.join(ROOT, "src/bridge/natives.inc"), encoding="utf-8") as f:
        rows = re.findall(r"^VELONAR_(?:API_)?NATIVE\((\w+), (\w+),", f.read(), re.M)
    natives = {}
    for tag in all_tags:
        if tag.get("kind") == "native":
            natives.setdefault(tag["name"], []).append(tag)
        if tag["name"] == "VELONAR_JNI" and tag.get("kind") == "function":
            problems.append(f"natives: {tag['path']}:{tag['line']}: indexed as VELONAR_JNI")
    for cls, method in rows:
        found = natives.pop(f"{cls}.{method}", [])
        if len(found) != 1:
            problems.append(f"natives: {cls}.{method} is indexed {len(found)} times, not once "
                            f"(its head VELONAR_JNI({cls}, {method})( on one line?)")
        elif os.path.basename(found[0]["path"]) != file_of_class(cls):
            problems.append(f"natives: {cls}.{method} is defined in {found[0]['path']}, not in "
                            f"the file of its class, {file_of_class(cls)}")
    for name, found in natives.items():
        problems.append(f"natives: {found[0]['path']}:{found[0]['line']}: {name} has no row")


def check_steps(all_tags, problems):
    for tag in all_tags:
        if tag.get("kind") != "function" or "end" not in tag:
            continue
        length = tag["end"] - tag["line"] + 1
        if length > MAX_FUNCTION_LINES:
            problems.append(f"steps: {tag['path']}:{tag['line']}: {tag['name']} is {length} "
                            f"lines long, more than {MAX_FUNCTION_LINES}: give it named steps")


def main():
    problems = []
    check_calls(problems)
    all_tags = tags()
    check_natives(all_tags, problems)
    check_steps(all_tags, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
