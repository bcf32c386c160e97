"""The ABI check itself: it passes a library whose interface is the
baseline's, and fails, naming the change, on deliberately changed copies of
the header. Each library is a stand-in with the operations of the header
(empty bodies, the same version script and compiler), built in a scratch
folder that is removed afterwards.

Usage: abi_check_test.py CHECK_SCRIPT BASELINE HEADER_DIR VERSION_SCRIPT CXX"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

CHECK, BASELINE, HEADERS, MAP, CXX = sys.argv[1:6]
del sys.argv[1:6]


def stand_in(header_text):
    """C++ source defining every operation declared in the header."""
    body = ['#include "uVek.h"']
    for result, name, arguments in re.findall(r"VEK_API\s+([^;(]*?)\s*\b(VEK[A-Za-z]+)\(([^;]*?)\);",
                                              header_text, re.S):
        returned = "" if result.strip() == "void" else " return 0;"
        body.append('extern "C" %s %s(%s) {%s}' % (result, name, arguments, returned))
    return "\n".join(body) + "\n"


# Changed copies of the header: (what, replace, by, what the report names).
BREAKING = [
    ("a wider member of TTableRec", "int32_t RecordCount;", "int64_t RecordCount;", "RecordCount"),
    ("a wider parameter", "VEKDel(TTableRec* table, int32_t index, int32_t position)",
     "VEKDel(TTableRec* table, int32_t index, int64_t position)", "VEKDel"),
    ("a removed operation", "VEK_API uint8_t VEKCheck(TTableRec* table);", "", "VEKCheck"),
    ("a longer name slot", "#define VEK_NAME_SIZE 256", "#define VEK_NAME_SIZE 300", "TFieldDefRec"),
]


class AbiCheckTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        with open(os.path.join(HEADERS, "uVek.h"), encoding="utf-8") as f:
            self.header = f.read()
        with open(os.path.join(HEADERS, "VekTypes.h"), encoding="utf-8") as f:
            self.types = f.read()
        with open(MAP, encoding="utf-8") as f:
            self.map = f.read()

    def check(self, header, types, version_script):
        """Builds the stand-in library from these texts; the check's exit
        status and output."""
        folder = tempfile.mkdtemp(dir=self.scratch.name)
        files = {"uVek.h": header, "VekTypes.h": types, "vek.map": version_script, "stand_in.cpp": stand_in(header)}
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        library = os.path.join(folder, "libvek.so.1")
        subprocess.run([CXX, "-std=c++20", "-g", "-O2", "-fPIC", "-shared", "-fvisibility=hidden",
                        "-DVEK_BUILDING_LIBRARY", "-I", folder, os.path.join(folder, "stand_in.cpp"),
                        "-Wl,--version-script=" + os.path.join(folder, "vek.map"), "-Wl,-soname,libvek.so.1",
                        "-o", library], check=True)
        result = subprocess.run(["bash", CHECK, BASELINE, library], capture_output=True, text=True)
        return result.returncode, result.stdout + result.stderr

    def test_the_baselines_interface_passes(self):
        status, output = self.check(self.header, self.types, self.map)
        self.assertEqual(status, 0, output)

    def test_an_added_operation_in_a_new_node_passes(self):
        header = self.header.replace("VEK_API void VEKClose", "VEK_API uint8_t VEKNewCall(TTableRec* table);\n"
                                     "VEK_API void VEKClose")
        version_script = self.map + "\nVEK_NEXT {\n  global:\n    VEKNewCall;\n} VEK_1.0;\n"
        status, output = self.check(header, self.types, version_script)
        self.assertEqual(status, 0, output)
        self.assertIn("VEKNewCall", output)

    def test_incompatible_changes_fail_and_say_what_changed(self):
        for what, old, new, named in BREAKING:
            with self.subTest(what):
                header, types = self.header, self.types
                if old in header:
                    header = header.replace(old, new)
                else:
                    self.assertIn(old, types)
                    types = types.replace(old, new)
                # The layout asserts would stop such a header compiling;
                # the check must catch the change on its own.
                types = "\n".join(line for line in types.split("\n") if not line.startswith("VEK_STATIC_ASSERT"))
                status, output = self.check(header, types, self.map)
                self.assertNotEqual(status, 0, output)
                self.assertIn("breaks the interface", output)
                self.assertIn(named, output)


if __name__ == "__main__":
    unittest.main()
