#!/usr/bin/env python3
"""The house rules checked themselves: in scratch copies of the checkout's sources (src/ and
.ctags.d/, as they stand in the work tree), the clean copy passes scripts/house_rules.py, and a
copy with one fault planted fails with that rule alone, naming the file the fault is in. Each
rule gets its fault; so does the allow-list, both ways (a use beyond an entry's count, and an
entry that counts more uses than the file has). Run from scripts/lint; exits 1 when a rule
passes its fault, or the clean copy fails.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import house_rules  # noqa: E402  (beside this file)

PLANTED = "src/planted/planted.cpp"


def long_function():
    body = "".join(f"  total += {n};\n" for n in range(house_rules.MAX_FUNCTION_LINES))
    return "int planted() {\n  int total = 0;\n" + body + "  return total;\n}\n"


def first_allowed_call():
    """The first allow-list entry that grants calls (not a class name): (path, name, uses)."""
    for (path, name), (uses, _) in house_rules.ALLOWED.items():
        if re.fullmatch(r"\w+", name):
            return path, name, uses
    raise SystemExit("house_rules_test: the allow-list grants no call to plant against")


def rule_of(name):
    return next(rule for rule, checked in house_rules.RULES.items() if name in checked["names"])


def faults():
    """(what, rule, file, change): change(text) gives the file's planted text ("" if new)."""
    path, name, _ = first_allowed_call()
    return [
        ("a handle closed by hand", "owners", PLANTED,
         lambda _: "void planted(HANDLE h) { CloseHandle(h); }\n"),
        ("standard output written outside diag.cpp", "diagnostics", PLANTED,
         lambda _: 'void planted() { printf("planted\\n"); }\n'),
        ("a function looked up outside the loader", "loaders", PLANTED,
         lambda _: 'FARPROC planted(HMODULE m) { return GetProcAddress(m, "planted"); }\n'),
        ("Java text taken as modified UTF-8", "utf16", PLANTED,
         lambda _: "const char* planted(JNIEnv* env, jstring s) {\n"
                   "  return env->GetStringUTFChars(s, nullptr);\n}\n"),
        ("a class named outside the class table", house_rules.CLASS_RULE, PLANTED,
         lambda _: 'jclass planted(JNIEnv* env) { return env->FindClass("java/lang/Object"); }\n'),
        ("a native without its row", "natives", PLANTED,
         lambda _: 'extern "C" void JNICALL VELONAR_JNI(Planted, planted)(JNIEnv*, jclass) {}\n'),
        ("a function without named steps", "steps", PLANTED, lambda _: long_function()),
        (f"{name} used once more than the allow-list's count", rule_of(name), path,
         lambda text: text + f"\nvoid planted() {{ {name}(nullptr); }}\n"),
        (f"the allow-list counting {name} where it is no longer used", "allowed", path,
         lambda text: re.sub(rf"\b{name}\b", name + "Planted", text)),
    ]


def copy_sources(into):
    listed = subprocess.run(["git", "ls-files", "src", ".ctags.d"], cwd=ROOT, check=True,
                            capture_output=True, text=True).stdout.splitlines()
    for path in listed:
        if os.path.exists(os.path.join(ROOT, path)):
            os.makedirs(os.path.dirname(os.path.join(into, path)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, path), os.path.join(into, path))
    git(into, "init", "-q")
    git(into, "add", "-A")


def git(where, *arguments):
    subprocess.run(["git", *arguments], cwd=where, check=True, capture_output=True)


def house_rules_of(root):
    """Exit status and the lines of problems of scripts/house_rules.py over root."""
    result = subprocess.run([sys.executable, os.path.join(HERE, "house_rules.py"), "--root", root],
                            capture_output=True, text=True)
    return result.returncode, (result.stdout + result.stderr).splitlines()


def check_fault(clean, scratch, fault):
    what, rule, path, change = fault
    shutil.rmtree(scratch, ignore_errors=True)
    shutil.copytree(clean, scratch, symlinks=True)
    target = os.path.join(scratch, path)
    text = ""
    if os.path.exists(target):
        with open(target, encoding="utf-8") as f:
            text = f.read()
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as f:
        f.write(change(text))
    git(scratch, "add", "-A")
    status, lines = house_rules_of(scratch)
    others = [line for line in lines if not line.startswith(f"{rule}: ")]
    if status == 1 and lines and not others and all(path in line for line in lines):
        print(f"ok    {rule}: {what} ({path}) fails it: {lines[0]}")
        return True
    print(f"FAIL  {rule}: {what} ({path}): exit {status}, expected 1 with lines of {rule} "
          f"naming {path} alone; it printed:")
    for line in lines or ["(nothing)"]:
        print(f"        {line}")
    return False


def main():
    work = tempfile.mkdtemp(prefix="velonar-house-rules.")
    try:
        clean = os.path.join(work, "clean")
        copy_sources(clean)
        status, lines = house_rules_of(clean)
        ok = status == 0 and not lines
        print(("ok    " if ok else "FAIL  ") + f"the clean copy: exit {status}"
              + "".join(f"\n        {line}" for line in lines))
        planted = [check_fault(clean, os.path.join(work, "planted"), f) for f in faults()]
        ok = ok and all(planted)
        rules = sorted({fault[1] for fault in faults()})
        unplanted = sorted((set(house_rules.RULES) | {house_rules.CLASS_RULE}) - set(rules))
        if unplanted:
            print(f"FAIL  no fault is planted for the rules {', '.join(unplanted)}: add one")
            ok = False
        print(f"house rules self-test: {'passed' if ok else 'FAILED'} ({len(planted)} planted "
              f"faults, rules {', '.join(rules)})")
        return 0 if ok else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
