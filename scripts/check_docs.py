#!/usr/bin/env python3
"""Checks that what the README and the manuals of docs/ name exists: every path of the
repository written in backticks (a file, a folder, a glob or a <placeholder> that matches one),
every file named by its bare name, every script a command runs, and every relative link with
its anchor. The integration guide is left out: it is the package's README, and its paths are
the package's entries.

    scripts/check_docs.py              checks README.md and docs/*.md; exit 1 on any problem
    scripts/check_docs.py --self-test  plants one fault per check and sees each reported
"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LEFT_OUT = {"docs/integration-guide.md"}

# Named on purpose though not in the repository, each with its reason.
ABSENT = {
    "tests/java/avian/": "the folder of Avian's build fixes, empty while none is needed",
}
# Files named by their bare name that the build makes, or that come from elsewhere.
MADE_OR_EXTERNAL = {
    "api_codes.inc": "written by HelpDoclet.java at build time",
    "docs.inc": "written by HelpDoclet.java at build time",
    "error_names.inc": "written by error_names.cmake from the platform's headers",
    "winerror.h": "the platform's header",
    "lmerr.h": "the platform's header",
    "jni.h": "the JDK's header",
    "README.md": "the package's README, the integration guide",
}
# Words that look like paths but are JNI class names.
CLASS_NAMES = ("java/lang",)
CHECKED_EXTENSIONS = ("h", "c", "cpp", "inc", "java", "cmake", "py", "sh", "awk", "rc",
                      "manifest", "md", "json", "ctags")


def tracked_files():
    out = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], check=True,
                         capture_output=True).stdout.decode()
    return [f for f in out.split("\0") if f]


class Repository:
    def __init__(self, files):
        self.files = set(files)
        self.dirs = set()
        for f in files:
            parts = f.split("/")
            for i in range(1, len(parts)):
                self.dirs.add("/".join(parts[:i]))
        self.top = {f.split("/")[0] for f in files}
        self.basenames = {os.path.basename(f) for f in files}

    def has(self, path):
        path = path.rstrip("/")
        if "*" in path or "<" in path:
            pattern = ""
            for part in re.split(r"(<[^>]*>|\*)", path):
                pattern += ("[^/]+" if part.startswith("<")
                            else "[^/]*" if part == "*" else re.escape(part))
            rx = re.compile(pattern + "(/.*)?$")
            return any(rx.match(p) for p in self.files | self.dirs)
        return path in self.files or path in self.dirs

    def executable(self, path):
        return path in self.files and os.access(os.path.join(ROOT, path), os.X_OK)


def slug(heading):
    text = re.sub(r"[`*_]", lambda m: "_" if m.group(0) == "_" else "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(text):
    seen, found = {}, set()
    fenced = False
    for line in text.splitlines():
        if line.startswith("```"):
            fenced = not fenced
            continue
        m = None if fenced else re.match(r"#+\s+(.*)", line)
        if m:
            s = slug(m.group(1))
            n = seen.get(s, 0)
            seen[s] = n + 1
            found.add(s if n == 0 else f"{s}-{n}")
    return found


def words_of_span(span):
    return [w.strip(".,;:()[]'\"") for w in span.split()]


def check_text(repo, name, text, read_other):
    """The problems of one document: (line number, message)."""
    problems = []
    fenced = None
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith("```"):
            fenced = None if fenced is not None else line[3:].strip()
            continue
        if fenced is not None:
            problems += [(number, p) for p in check_command_line(repo, fenced, line)]
            continue
        for span in re.findall(r"`([^`]+)`", line):
            problems += [(number, p) for p in check_span(repo, span)]
        for target in re.findall(r"\]\(([^)\s]+)\)", line):
            problems += [(number, p) for p in check_link(repo, name, target, text, read_other)]
    return problems


def check_span(repo, span):
    problems = []
    words = words_of_span(span)
    for i, word in enumerate(words):
        if "\\" in word or word.startswith(("-", "$", "%", "~", "..") + CLASS_NAMES):
            continue
        first = word.split("/")[0]
        if "/" in word and first in repo.top:
            if word not in ABSENT and not repo.has(word):
                problems.append(f"`{word}` is not in the repository")
            elif i == 0 and first == "scripts" and len(words) > 1 and not repo.executable(word):
                problems.append(f"`{word}` is run as a command but is not an executable script")
        elif "/" not in word and "." in word:
            ext = word.rsplit(".", 1)[1]
            if (ext in CHECKED_EXTENSIONS and "*" not in word and word not in repo.basenames
                    and word not in repo.top and word not in MADE_OR_EXTERNAL):
                problems.append(f"`{word}`: no file of the repository has that name")
    return problems


def check_command_line(repo, language, line):
    if language not in ("sh", "text"):
        return []
    if language == "text":
        if not line.startswith("$ "):
            return []
        line = line[2:]
    line = line.split(" #", 1)[0]
    problems = []
    for command in re.split(r"&&|\|\||\||;", line):
        words = command.split()
        while words and re.match(r"^[A-Z_][A-Z0-9_]*=", words[0]):
            words = words[1:]
        if not words:
            continue
        program = words[0]
        if program.startswith("../"):
            program = program[3:]
        if program.startswith("scripts/") and not repo.executable(program):
            problems.append(f"`{program}` is not an executable script of the repository")
    return problems


def check_link(repo, name, target, text, read_other):
    if re.match(r"^[a-z]+:", target):
        return []
    path, _, anchor = target.partition("#")
    here = os.path.dirname(name)
    if path:
        resolved = os.path.normpath(os.path.join(here, path))
        if not repo.has(resolved):
            return [f"link to {target}: {resolved} is not in the repository"]
        if not anchor:
            return []
        other = read_other(resolved)
        if other is None:
            return []
        found = anchors(other)
    else:
        found = anchors(text)
    if anchor and anchor not in found:
        return [f"link to {target}: no heading #{anchor}"]
    return []


def documents(repo):
    names = ["README.md"] + sorted(f for f in repo.files
                                   if f.startswith("docs/") and f.endswith(".md"))
    return [n for n in names if n not in LEFT_OUT]


def read(path):
    full = os.path.join(ROOT, path)
    if not os.path.isfile(full):
        return None
    with open(full, encoding="utf-8") as f:
        return f.read()


def self_test():
    repo = Repository(["README.md", "docs/a.md", "scripts/test", "scripts/lib/arch",
                       "src/bridge/owners.h"])
    os_access = os.access
    os.access = lambda path, mode: path.endswith("scripts/test")
    other = {"docs/a.md": "# A heading\n"}
    clean = ("`scripts/test --arch x64`, `scripts/lib/arch`, `src/bridge/`, `owners.h`,\n"
             "`src/<name>/owners.h`, `src/*/owners.h`, [a](docs/a.md#a-heading), `build/x.dll`\n"
             "```sh\nscripts/test -R x   # a comment\n```\n")
    planted = {
        "a missing path": "`src/bridge/gone.h`",
        "a missing folder": "`src/nowhere/`",
        "a bare name no file has": "`gone.cpp`",
        "a glob that matches nothing": "`src/*/gone.h`",
        "a sourced script run as a command": "`scripts/lib/arch --x`",
        "a command of a missing script": "```sh\nscripts/gone --x\n```",
        "a command of a sourced script": "```text\n$ scripts/lib/arch\n```",
        "a link to a missing file": "[x](docs/gone.md)",
        "a link to a missing heading": "[x](docs/a.md#gone)",
        "a link to a missing heading here": "[x](#gone)",
    }
    failed = 0
    try:
        problems = check_text(repo, "README.md", clean, other.get)
        if problems:
            print(f"FAIL: the clean text: {problems}")
            failed += 1
        for what, text in planted.items():
            problems = check_text(repo, "README.md", text, other.get)
            if len(problems) != 1:
                print(f"FAIL: {what}: {problems or 'not reported'}")
                failed += 1
            else:
                print(f"ok: {what}: {problems[0][1]}")
    finally:
        os.access = os_access
    return 1 if failed else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    repo = Repository(tracked_files())
    total = 0
    for name in documents(repo):
        for number, problem in check_text(repo, name, read(name), read):
            print(f"{name}:{number}: {problem}")
            total += 1
    if total:
        print(f"check_docs: {total} problems")
        return 1
    print(f"check_docs: {len(documents(repo))} documents, every path, command and link found")
    return 0


if __name__ == "__main__":
    sys.exit(main())
