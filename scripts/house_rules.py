#!/usr/bin/env python3
"""The house rules of the library's sources (src/), checked without a build:

  owners       what a native acquires is released only by the owners of src/bridge/owners.h
  diagnostics  standard output is written only by src/bridge/diag.cpp
  loaders      libraries and their functions are found or loaded only by the loader,
               src/bridge/optional.h and optional.cpp
  utf16        Java text is taken and made as UTF-16, never as modified UTF-8
               (GetStringUTFChars, NewStringUTF and the like corrupt non-ASCII text)
  classes      the classes of java/ are named ("java/...", "[Ljava/...") only in the class
               table, src/bridge/classes.cpp (its generated names aside)
  natives      ctags, with .ctags.d/velonar.ctags, indexes every native of natives.inc by its
               Java name, once, in the source file of its class, and none as VELONAR_JNI; the
               API's NativeCalls spans the subsystems, so its natives stand in a
               native_calls.cpp of the subsystem whose work each does
  steps        no function is longer than 60 lines

Calls are found in the code with its comments and string literals taken out, class names in
its string literals. Each exception stands in ALLOWED with its reason. Run from scripts/lint
(which also runs scripts/house_rules_test.py, planting a fault per rule); prints what breaks a
rule and exits 1. --root DIR checks another checkout (a git work tree) instead of this one.
"""
import argparse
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
    "utf16": {
        "where": set(),
        "names": ["GetStringUTFChars", "GetStringUTFLength", "GetStringUTFRegion", "NewStringUTF"],
    },
}

# String literals that name a class of java/ (or an array of one) stand only in the class table.
CLASS_RULE = "classes"
CLASS_TABLE = {"src/bridge/classes.cpp"}
CLASS_NAME = re.compile(r"^(\[+L)?java/")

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


def scan(text):
    """The text with comments and string and character literals blanked, lines kept, and the
    string literals as (line, contents)."""
    out, literals = [], []
    i, n = 0, len(text)

    def literal(start, body):
        literals.append((text.count("\n", 0, start) + 1, body))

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
            close = text.index(")" + delimiter + '"', i)
            end = close + len(delimiter) + 2
            literal(i, text[i + 3 + len(delimiter):close])
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            if c == '"':
                literal(i, text[i + 1:j])
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out), literals


def sources(root):
    listed = subprocess.run(["git", "ls-files", "src/*.cpp", "src/*.h", "src/*.inc"], cwd=root,
                            check=True, capture_output=True, text=True).stdout.split()
    return [path for path in listed if os.path.exists(os.path.join(root, path))]


def count_use(seen, path, name):
    """Counts one use of name in path; whether it is beyond what the allow-list grants."""
    seen[(path, name)] = seen.get((path, name), 0) + 1
    return seen[(path, name)] > ALLOWED.get((path, name), (0, ""))[0]


def check_calls(root, problems):
    seen = {}
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8") as f:
            code, literals = scan(f.read())
        lines = code.split("\n")
        for rule, checked in RULES.items():
            if path in checked["where"]:
                continue
            pattern = re.compile(r"\b(" + "|".join(checked["names"]) + r")\b")
            for number, line in enumerate(lines, 1):
                for match in pattern.finditer(line):
                    name = match.group(1)
                    if count_use(seen, path, name):
                        where = " or ".join(sorted(checked["where"])) or "the library"
                        verb = "outside" if checked["where"] else "in"
                        problems.append(f"{rule}: {path}:{number}: {name} {verb} {where}")
        if path not in CLASS_TABLE:
            for number, body in literals:
                name = f'"{body}"'
                if CLASS_NAME.match(body) and count_use(seen, path, name):
                    problems.append(f"{CLASS_RULE}: {path}:{number}: the class name {name} "
                                    f"outside the class table, {' or '.join(sorted(CLASS_TABLE))}")
    for (path, name), (uses, _) in ALLOWED.items():
        if seen.get((path, name), 0) < uses:
            problems.append(f"allowed: {path}: {name} is used {seen.get((path, name), 0)} "
                            f"times, the allow-list says {uses}: make the entry match")


def tags(root):
    # Universal-ctags (Debian names it ctags-universal beside any other ctags), with the
    # checkout's own options only, whatever the user's are.
    ctags = shutil.which("ctags-universal") or "ctags"
    result = subprocess.run(
        [ctags, "--options=NONE", "--options=.ctags.d/velonar.ctags", "-R",
         "--output-format=json", "--fields=+neK", "-f", "-", "src"],
        cwd=root, check=True, capture_output=True, text=True)
    return [json.loads(line) for line in result.stdout.splitlines() if line.startswith("{")]


def file_of_class(cls):
    """The source file name of a Java class: ACLHandling is acl_handling.cpp."""
    words = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", cls))
    return words.lower() + ".cpp"


def check_natives(root, all_tags, problems):
    with open(os.path.join(root, "src/bridge/natives.inc"), encoding="utf-8") as f:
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
    parser = argparse.ArgumentParser(description="Checks the house rules of src/.")
    parser.add_argument("--root", default=ROOT, help="the checkout to check (this one)")
    root = os.path.abspath(parser.parse_args().root)
    problems = []
    check_calls(root, problems)
    all_tags = tags(root)
    check_natives(root, all_tags, problems)
    check_steps(all_tags, problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
