#!/usr/bin/env python3
"""The natives generator against small scratch lists and javac outputs: what it writes for a
sound list, and the fault it reports for each way a list can be wrong."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_natives  # noqa: E402

PACKAGE = "com/example/platform"
API_PACKAGE = "com/example/api"

ROWS = [
    'VELONAR_NATIVE(Registry, keyExists0, "(ILjava/lang/String;I)Z", 1, '
    '"code:Registry.Root name? code:Registry.View", "answer")',
    'VELONAR_NATIVE(Pipes, readDataBlock0, "(J)[B", 1, "handle", "null")',
    'VELONAR_NATIVE(Pipes, closeHandle0, "()V", 0, "", "void")',
    'VELONAR_API_NATIVE(NativeCalls, processId0, "(J)I", "process", "value 0")',
]

# What javac writes: per class, its natives with their signature comments.
DECLARED = {
    (PACKAGE, "Registry"): [("keyExists0", "(ILjava/lang/String;I)Z")],
    (PACKAGE, "Pipes"): [("readDataBlock0", "(J)[B"), ("closeHandle0", "()V")],
    (API_PACKAGE, "NativeCalls"): [("processId0", "(J)I")],
}

JAVAP = """Compiled from "Example.java"
public class java.lang.Integer {
  public java.lang.Integer(int);
    descriptor: (I)V
  public int intValue();
    descriptor: ()I
}
"""


class Scratch:
    def __init__(self, root, rows, declared):
        self.root = root
        self.list = os.path.join(root, "natives.inc")
        self.jni = os.path.join(root, "jni")
        self.classes = os.path.join(root, "classes")
        os.makedirs(self.jni)
        with open(self.list, "w", encoding="utf-8") as f:
            f.write("// a comment naming VELONAR_NATIVE(cls, ...)\n" + "\n".join(rows) + "\n")
        for (package, cls), methods in declared.items():
            os.makedirs(os.path.join(self.classes, package), exist_ok=True)
            open(os.path.join(self.classes, package, cls + ".class"), "w").close()
            mangled = package.replace("/", "_")
            with open(os.path.join(self.jni, f"{mangled}_{cls}.h"), "w") as f:
                for method, sig in methods:
                    f.write(f" * Signature: {sig}\n */\n"
                            f"JNIEXPORT jint JNICALL Java_{mangled}_{cls}_{method}\n")

    def run(self, *extra, arch="x86"):
        out = os.path.join(self.root, "out.def")
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            rc = gen_natives.main(["--list", self.list, "--jni", self.jni, "--classes",
                                   self.classes, "--arch", arch, "--def", out, *extra])
        text = ""
        if rc == 0:
            with open(out, encoding="utf-8") as f:
                text = f.read()
        return rc, text, err.getvalue()


class GenNatives(unittest.TestCase):
    def scratch(self, rows=ROWS, declared=DECLARED):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        return Scratch(tmp.name, rows, declared)

    def test_writes_the_decorated_exports_on_x86_and_the_plain_ones_on_x64(self):
        s = self.scratch()
        rc, text, err = s.run()
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(text.splitlines(), [
            'LIBRARY "velonar.dll"', "EXPORTS",
            "  _Java_com_example_platform_Registry_keyExists0@20 = "
            "Java_com_example_platform_Registry_keyExists0@20",
            "  _Java_com_example_platform_Pipes_readDataBlock0@16 = "
            "Java_com_example_platform_Pipes_readDataBlock0@16",
            "  _Java_com_example_platform_Pipes_closeHandle0@8 = "
            "Java_com_example_platform_Pipes_closeHandle0@8",
            "  _Java_com_example_api_NativeCalls_processId0@16 = "
            "Java_com_example_api_NativeCalls_processId0@16",
            "  registerNatives"])
        rc, text, err = s.run(arch="x64")
        self.assertEqual(rc, 0, err)
        self.assertIn("  Java_com_example_platform_Pipes_readDataBlock0\n", text)

    def test_a_forwarding_def_leaves_out_the_native_omitted(self):
        rc, text, err = self.scratch().run("--forward", "velonar", "--omit", "Pipes.closeHandle0",
                                           "--module", "partial.dll")
        self.assertEqual(rc, 0, err)
        self.assertTrue(text.startswith('LIBRARY "partial.dll"\n'))
        self.assertIn("  _Java_com_example_platform_Pipes_readDataBlock0@16 = "
                      "velonar._Java_com_example_platform_Pipes_readDataBlock0@16\n", text)
        self.assertNotIn("closeHandle0", text)
        self.assertTrue(text.endswith("  registerNatives = velonar.registerNatives\n"))

    def test_reports_each_fault_of_the_list(self):
        declared_other = dict(DECLARED)
        declared_other[(PACKAGE, "Pipes")] = [("readDataBlock0", "(I)[B"), ("closeHandle0", "()V")]
        declared_more = dict(DECLARED)
        declared_more[(PACKAGE, "Pipes")] = DECLARED[(PACKAGE, "Pipes")] + [("extra0", "()V")]
        api_first = [ROWS[3]] + ROWS[:3]
        cases = [
            ("malformed row", ROWS + ['VELONAR_NATIVE(Pipes, x0, "()V", 1)'], DECLARED),
            ("has two rows", ROWS + [ROWS[1]], DECLARED),
            ("the interface's rows come before the API's", api_first, DECLARED),
            ("the row's signature is (J)[B, the Java declaration's (I)[B", ROWS, declared_other),
            ("declares Java_com_example_platform_Pipes_extra0, which has no row", ROWS,
             declared_more),
            ("Pipes.gone0 has a row, but no Java class declares it",
             ROWS[:3] + ['VELONAR_NATIVE(Pipes, gone0, "()V", 1, "", "void")'] + ROWS[3:],
             DECLARED),
            ("2 kinds for the 1 parameters",
             [ROWS[0], ROWS[1].replace('"handle"', '"handle int"')] + ROWS[2:], DECLARED),
            ("argument 1 is a J, not the Ljava/lang/String; of the kind name",
             [ROWS[0], ROWS[1].replace('"handle"', '"name"')] + ROWS[2:], DECLARED),
            ("argument 2 has the kind word?",
             [ROWS[0].replace("name?", "word?")] + ROWS[1:], DECLARED),
            ("the class Pipes has rows of the interface, not of the API",
             ROWS + ['VELONAR_API_NATIVE(Pipes, more0, "()V", "", "void")'], DECLARED),
        ]
        for fault, rows, declared in cases:
            with self.subTest(fault=fault):
                rc, _, err = self.scratch(rows, declared).run()
                self.assertEqual(rc, 1)
                self.assertIn(fault, err)

    def test_a_class_in_two_packages_is_refused(self):
        declared = dict(DECLARED)
        declared[("com/example/other", "Pipes")] = DECLARED[(PACKAGE, "Pipes")]
        rc, _, err = self.scratch(ROWS, declared).run()
        self.assertEqual(rc, 1)
        self.assertIn("class Pipes declares natives in 2 packages", err)

    def test_reads_the_constructors_javap_lists(self):
        self.assertEqual(gen_natives.constructors(JAVAP), {("java.lang.Integer", "(I)V")})


if __name__ == "__main__":
    unittest.main()
