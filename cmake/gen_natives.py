#!/usr/bin/env python3
"""Reads the natives list (src/bridge/natives.inc) against what javac made of the Java
declarations, and writes what the build derives from the list.

Each row's signature is checked against the `Signature:` comment javac wrote for the method
into the class's JNI header, and gives the row's argument bytes; every native the Java classes
declare must have its row, and every row a declaration. Each row's argument kinds are counted
against its parameters and each kind against its parameter's type (the vocabulary is in
natives.inc's head comment).

The .def export list: on 32-bit Windows (x86) the decorated stdcall names, and the linker
checks each count against the function itself, since the .def names the internal stdcall
symbol with the same count; on 64-bit Windows (x64) there is one calling convention and no
decoration, so the exports are the plain JNI names.

The header (velonar/natives.h) includes javac's prototypes and gives the package path, the
natives' C names, argument bytes and export names, each native's typed pointer, and the
classes the natives make objects of with their constructors (checked against the class files
with javap), for the library, the host, the tool and the tests.

With --forward MODULE the .def is instead that of a module that forwards every entry to
MODULE, leaving out the native named by --omit Class.method, under the module name --module
(a fixture for registration failures).
"""
import argparse
import glob
import os
import re
import subprocess
import sys


class Fault(Exception):
    pass


ROW = re.compile(r'^VELONAR_NATIVE\(([A-Za-z0-9]+), ([A-Za-z0-9]+), "([^"]+)", ([01]), '
                 r'"([^"]*)", "([^"]+)"\)$')
API_ROW = re.compile(r'^VELONAR_API_NATIVE\(([A-Za-z0-9]+), ([A-Za-z0-9]+), "([^"]+)", '
                     r'"([^"]*)", "([^"]+)"\)$')

# The JNI type each argument kind fits.
KIND_TYPES = {
    "name": "Ljava/lang/String;", "text": "Ljava/lang/String;", "secret": "Ljava/lang/String;",
    "handle": "J", "process": "J", "long": "J",
    "pid": "I", "code": "I", "flags": "I", "int": "I", "bool": "Z",
    "bytes": "[B", "texts": "[Ljava/lang/String;", "ints": "[I", "bools": "[Z",
    "value": "Ljava/lang/Object;", "object": "Ljava/lang/Object;",
    "method": "Ljava/lang/reflect/Method;",
}

# The classes the natives make objects of, with the constructor the natives call, given to
# the library, the host and the tool as VELONAR_<name>_CLASS and VELONAR_<name>_CONSTRUCTOR and
# checked against the class files (javap): those of the Java declarations, and the JDK's own
# for java/lang. The picker's result lives in the package of the natives ({package}).
MADE = [
    ("PICKER_RESULT", "{package}/ObjectPicker$Result",
     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
     "Ljava/lang/String;)V",
     "the result of ObjectPicker.show0, one per selected object"),
    ("EXPAND_STRING", "com/vandrelix/api/windows/WinRegistry$ExpandString",
     "(Ljava/lang/String;)V",
     "a REG_EXPAND_SZ string, which getValue0 returns and setValue0 takes"),
    ("INTEGER", "java/lang/Integer", "(I)V",
     "a REG_DWORD value, which getValue0 returns and setValue0 takes"),
]


class Native:
    def __init__(self, cls, method, signature, registered, kinds, result, api):
        self.cls, self.method, self.signature = cls, method, signature
        self.registered, self.kinds, self.result, self.api = registered, kinds, result, api
        self.name = f"{cls}.{method}"

    def parameters(self):
        """The type descriptors of the signature's parameters."""
        inner = self.signature[1:self.signature.index(")")]
        return re.findall(r"\[*(?:L[^;]+;|.)", inner)

    def bytes(self):
        """The argument bytes of the stdcall name: 8 for the JNIEnv* and the jclass, then 4 for
        an object, an array or a primitive, 8 for a long or a double."""
        return 8 + sum(8 if p in ("J", "D") else 4 for p in self.parameters())


def read_rows(text):
    natives, interface_classes, api_classes = [], [], []
    for line in text.splitlines():
        if not line.startswith(("VELONAR_NATIVE(", "VELONAR_API_NATIVE(")):
            continue
        m, api = ROW.match(line), False
        if m:
            cls, method, sig, registered, kinds, result = m.groups()
        else:
            m, api = API_ROW.match(line), True
            if not m:
                raise Fault(f"malformed row: {line}")
            cls, method, sig, kinds, result = m.groups()
            registered = "0"
        n = Native(cls, method, sig, registered == "1", kinds, result, api)
        if any(o.name == n.name for o in natives):
            raise Fault(f"{n.name} has two rows")
        if api:
            if cls in interface_classes:
                raise Fault(f"{n.name}: the class {cls} has rows of the interface, not of the API")
            if cls not in api_classes:
                api_classes.append(cls)
        else:
            if api_classes:
                raise Fault(f"{n.name}: the interface's rows come before the API's")
            if cls not in interface_classes:
                interface_classes.append(cls)
        check_kinds(n)
        natives.append(n)
    return natives, interface_classes, api_classes


def check_kinds(n):
    params = n.parameters()
    kinds = n.kinds.split()
    if len(kinds) != len(params):
        raise Fault(f"{n.name}: {len(kinds)} kinds for the {len(params)} parameters of "
                    f"{n.signature}")
    for i, (kind, param) in enumerate(zip(kinds, params), 1):
        word = kind.rstrip("?").split(":")[0]
        if word not in KIND_TYPES:
            raise Fault(f"{n.name}: argument {i} has the kind {kind}, which natives.inc does "
                        f"not define")
        if KIND_TYPES[word] != param:
            raise Fault(f"{n.name}: argument {i} is a {param}, not the {KIND_TYPES[word]} of "
                        f"the kind {kind}")


def package_of(cls, jni, classes):
    """The package of a class of the rows: the one of its simple name for which javac wrote a
    JNI header (other packages may hold classes of the same name without natives)."""
    found = []
    for path in sorted(glob.glob(os.path.join(classes, "**", cls + ".class"), recursive=True)):
        package = os.path.dirname(os.path.relpath(path, classes)).replace(os.sep, "/")
        if os.path.exists(os.path.join(jni, package.replace("/", "_") + "_" + cls + ".h")):
            found.append(package)
    if len(found) != 1:
        raise Fault(f"class {cls} declares natives in {len(found)} packages "
                    f"({';'.join(found)}), not in one")
    return found[0]


def common_package(class_list, jni, classes):
    package = ""
    for cls in class_list:
        path = package_of(cls, jni, classes)
        if not package:
            package = path
        elif package != path:
            raise Fault(f"class {cls} is in {path}, the others in {package}: the natives "
                        f"share one package")
        # The C names paste the package in with '/' as '_'; a package that needs JNI's
        # escapes ('_' as _1, other characters as _0xxxx) would need them written out here.
        if not re.fullmatch(r"[A-Za-z][A-Za-z0-9]*(/[A-Za-z][A-Za-z0-9]*)*", path):
            raise Fault(f"the package {path} needs JNI name escapes, which this generator "
                        f"does not write")
    return package


def javac_declarations(jni):
    """Every native of every generated header: its C name, with javac's signature comment and
    the header."""
    declared = {}
    for header in sorted(glob.glob(os.path.join(jni, "*.h"))):
        sig = ""
        with open(header, encoding="utf-8") as f:
            for line in f.read().splitlines():
                m = re.match(r"^ \* Signature: (.+)$", line)
                if m:
                    sig = m.group(1)
                m = re.match(r"^JNIEXPORT .* JNICALL (Java_[A-Za-z0-9_]+)$", line)
                if m:
                    declared[m.group(1)] = (sig, header)
    return declared


def check_declarations(natives, declared, classes):
    declared = dict(declared)
    for n in natives:
        if n.c_name not in declared:
            raise Fault(f"{n.name} has a row, but no Java class declares it native (javac "
                        f"wrote no {n.c_name})")
        theirs, header = declared.pop(n.c_name)
        # javac's comment writes a nested class's '$' as '/'; that the row's names are the
        # classes themselves is checked against the class files.
        if n.signature.replace("$", "/") != theirs:
            raise Fault(f"{n.name}: the row's signature is {n.signature}, the Java "
                        f"declaration's {theirs} ({header})")
        for t in re.findall(r"L([^;]+);", n.signature):
            if not t.startswith("java/") and not os.path.exists(os.path.join(classes, t + ".class")):
                raise Fault(f"{n.name}: the signature {n.signature} names {t}, which is not a "
                            f"class of the Java declarations")
    if declared:
        name = sorted(declared)[0]
        raise Fault(f"{declared[name][1]} declares {name}, which has no row")


def def_text(natives, arch, module, forward, omit):
    out = f'LIBRARY "{module}"\nEXPORTS\n'
    for n in natives:
        if arch == "x64":
            exported = internal = n.c_name
        else:
            exported, internal = f"_{n.c_name}@{n.bytes()}", f"{n.c_name}@{n.bytes()}"
        if forward:
            if n.name != omit:
                out += f"  {exported} = {forward}.{exported}\n"
        elif arch == "x64":
            out += f"  {exported}\n"
        else:
            out += f"  {exported} = {internal}\n"
    if forward:
        out += f"  registerNatives = {forward}.registerNatives\n"
    else:
        out += "  registerNatives\n"
    return out


def constructors(javap_output):
    """Each constructor javap lists, as (binary name, descriptor)."""
    found, current, member = set(), "", ""
    for line in javap_output.splitlines():
        m = re.match(r"^[a-z ]*(class|interface) ([^ ]+)", line)
        if m:
            current = m.group(2)
        elif re.match(r"^  [^ ]", line):
            member = re.sub(r"^  ([a-z]+ )*", "", line)
        else:
            m = re.match(r"^    descriptor: (.+)$", line)
            if m and current:
                if member.startswith(current + "("):
                    found.add((current, m.group(1)))
                member = ""
    return found


def check_made(made, javap, classes):
    where = "the classes the natives make objects of (cmake/gen_natives.py)"
    names = [path.replace("/", ".") for _, path, _, _ in made]
    run = subprocess.run([javap, "-s", "-p", "-cp", classes] + names, capture_output=True,
                         text=True)
    if run.returncode != 0:
        raise Fault(f"{where}: javap cannot read them: {run.stderr}")
    have = constructors(run.stdout)
    for _, path, ctor, _ in made:
        if (path.replace("/", "."), ctor) not in have:
            raise Fault(f"{where}: {path} has no constructor {ctor}")


def header_text(natives, classes, api_classes, package, api_package, made):
    mangled = {n.cls: n.prefix[len("Java_"):-1] for n in natives}
    prefix_of = {n.cls: n.prefix for n in natives}
    h = ("// Generated by cmake/gen_natives.py from src/bridge/natives.inc and the JNI headers\n"
         "// javac writes for the Java declarations; edit those instead.\n"
         "#ifndef VELONAR_NATIVES_H\n#define VELONAR_NATIVES_H\n\n#include <jni.h>\n\n"
         "// javac's prototypes: a native whose definition differs from its Java declaration "
         "does\n// not compile.\n")
    for cls in classes + api_classes:
        h += f'#include "{mangled[cls]}_{cls}.h"\n'
    h += f'''
// The package of the interface's classes, as a class path prefix: VELONAR_PACKAGE_PATH
// "Registry" is the path of the class Registry. The public API's own natives are declared in
// VELONAR_API_PACKAGE_PATH "NativeCalls".
#define VELONAR_PACKAGE_PATH "{package}/"
#define VELONAR_API_PACKAGE_PATH "{api_package}/"

// A native's C name, VELONAR_JNI(Registry, keyExists0), and the same name as text, each with
// the package of its class.
#define VELONAR_PASTE_OF(a, b) a##b
#define VELONAR_PASTE(a, b) VELONAR_PASTE_OF(a, b)
#define VELONAR_JNI(cls, method) VELONAR_PASTE(VELONAR_PREFIX_##cls, cls##_##method)
#define VELONAR_JNI_NAME(cls, method) VELONAR_PREFIX_TEXT_##cls #cls "_" #method
// The JNI names' prefix of the interface's classes, "Java_<package>_".
#define VELONAR_JNI_PREFIX_TEXT "Java_{package.replace("/", "_")}_"
'''
    for cls in classes + api_classes:
        h += f"#define VELONAR_PREFIX_{cls} {prefix_of[cls]}\n"
        h += f'#define VELONAR_PREFIX_TEXT_{cls} "{prefix_of[cls]}"\n'
    h += '''
// A native's argument bytes, which its decorated 32-bit name carries:
// VELONAR_ARGUMENT_BYTES(Registry, keyExists0).
#define VELONAR_ARGUMENT_BYTES(cls, method) VELONAR_ARGUMENT_BYTES_##cls##_##method
'''
    for n in natives:
        h += f"#define VELONAR_ARGUMENT_BYTES_{n.cls}_{n.method} {n.bytes()}\n"
    h += '''
// A native's export name: the decorated stdcall name on 32-bit Windows, the plain JNI name on
// 64-bit Windows, where there is one calling convention.
#define VELONAR_TEXT_OF(x) #x
#define VELONAR_TEXT(x) VELONAR_TEXT_OF(x)
#ifdef _WIN64
#define VELONAR_EXPORT_NAME(cls, method) VELONAR_JNI_NAME(cls, method)
#else
#define VELONAR_EXPORT_NAME(cls, method) \\
  "_" VELONAR_JNI_NAME(cls, method) "@" VELONAR_TEXT(VELONAR_ARGUMENT_BYTES(cls, method))
#endif

// The classes the natives make objects of, and the constructor each is made with.
'''
    for name, path, ctor, doc in made:
        h += f"// {doc}\n"
        h += f'#define VELONAR_{name}_CLASS "{path}"\n'
        h += f'#define VELONAR_{name}_CONSTRUCTOR "{ctor}"\n'
    h += '''
#ifdef __cplusplus
namespace velonar::native {
// Those of the Java declarations (the JDK declares its own), for a host to declare.
struct MadeClass {
  const char* path;
  const char* constructor;
};
inline constexpr MadeClass kDeclaredMadeClasses[] = {
'''
    for name, path, _, _ in made:
        if not path.startswith("java/"):
            h += f"    {{VELONAR_{name}_CLASS, VELONAR_{name}_CONSTRUCTOR}},\n"
    h += '''};
}  // namespace velonar::native
#endif

#ifdef __cplusplus
// Each native's typed pointer: velonar::native::Registry::keyExists0 is the type of
// &VELONAR_JNI(Registry, keyExists0).
namespace velonar::native {
'''
    for cls in classes + api_classes:
        h += f"namespace {cls} {{\n"
        for n in natives:
            if n.cls == cls:
                h += f"using {n.method} = decltype(&{n.prefix}{cls}_{n.method});\n"
        h += f"}}  // namespace {cls}\n"
    h += "}  // namespace velonar::native\n#endif\n\n#endif\n"
    return h


def write_if_different(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def generate(args):
    with open(args.list, encoding="utf-8") as f:
        natives, classes, api_classes = read_rows(f.read())
    package = common_package(classes, args.jni, args.classes)
    api_package = common_package(api_classes, args.jni, args.classes)
    if api_classes and package == api_package:
        raise Fault(f"the API's natives share the package of the interface's ({package})")
    for n in natives:
        n.prefix = "Java_" + (api_package if n.api else package).replace("/", "_") + "_"
        n.c_name = f"{n.prefix}{n.cls}_{n.method}"
    check_declarations(natives, javac_declarations(args.jni), args.classes)
    write_if_different(args.def_file, def_text(natives, args.arch, args.module, args.forward,
                                               args.omit))
    if not args.header:
        return
    made = [(name, path.format(package=package), ctor, doc) for name, path, ctor, doc in MADE]
    check_made(made, args.javap, args.classes)
    write_if_different(args.header, header_text(natives, classes, api_classes, package,
                                                api_package, made))


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--list", required=True, help="natives.inc")
    p.add_argument("--jni", required=True, help="javac -h directory")
    p.add_argument("--classes", required=True, help="javac -d directory")
    p.add_argument("--arch", required=True, choices=["x86", "x64"])
    p.add_argument("--def", dest="def_file", required=True, help="the .def to write")
    p.add_argument("--header", help="the header to write")
    p.add_argument("--javap", help="javap, to read the made classes (with --header)")
    p.add_argument("--forward", help="the module every entry forwards to")
    p.add_argument("--omit", help="Class.method left out of a forwarding .def")
    p.add_argument("--module", default="velonar.dll", help="the .def's module name")
    args = p.parse_args(argv)
    try:
        generate(args)
    except Fault as fault:
        print(f"{args.list}: {fault}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
