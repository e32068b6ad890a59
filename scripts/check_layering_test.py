#!/usr/bin/env python3
"""The layering check on scratch copies of src/: it passes on the tree as it is, and fails,
naming the file and the include, on each kind of fault put in on purpose."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_layering.py")
SOURCE = os.path.normpath(os.environ.get("QUILLET_SOURCE_DIR", os.path.join(HERE, "..", "src")))


class LayeringCheckTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="quillet-test-layering-")
        self.src = os.path.join(self.scratch, "src")
        shutil.copytree(SOURCE, self.src)

    def tearDown(self):
        shutil.rmtree(self.scratch, ignore_errors=True)

    def run_check(self):
        done = subprocess.run(
            [sys.executable, CHECK, "--source-dir", self.src], capture_output=True, text=True, check=False
        )
        return done.returncode, done.stdout + done.stderr

    def append(self, relative, text):
        with open(os.path.join(self.src, relative), "a", encoding="utf-8") as handle:
            handle.write(text)

    def replace(self, relative, old, new):
        path = os.path.join(self.src, relative)
        with open(path, encoding="utf-8") as handle:
            content = handle.read()
        self.assertIn(old, content)
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(content.replace(old, new, 1))

    def line_count(self, relative):
        with open(os.path.join(self.src, relative), encoding="utf-8") as handle:
            return sum(1 for _ in handle)

    def keep_the_storage_edge_for(self, named):
        """Turns the test-only edge preferences/urlcommands -> storage into a debt kept for one
        named file as well, the form the list gives such debts."""
        self.replace(
            "layering.txt",
            "preferences/urlcommands -> storage test\n",
            f"preferences/urlcommands -> storage test only {named}\n",
        )

    def assert_passes(self):
        code, output = self.run_check()
        self.assertEqual(code, 0, output)
        self.assertIn("no cycle", output)

    def test_an_upward_include_fails_naming_file_and_include_then_passes_once_removed(self):
        self.assert_passes()
        header = "foundation/bytes.h"
        line = self.line_count(header) + 1
        self.append(header, '#include "storage/database_manager.h"\n')
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn(f'src/{header}:{line}: #include "storage/database_manager.h" makes foundation -> storage', output)
        self.replace(header, '#include "storage/database_manager.h"\n', "")
        self.assert_passes()

    def test_an_include_relative_to_its_folder_counts_as_well(self):
        self.append("foundation/locked.h", '#include "../storage/database_manager.h"\n')
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("foundation -> storage", output)

    def test_an_edge_kept_for_tests_or_named_files_fails_elsewhere(self):
        named = "preferences/urlcommands/outside_preference_policy.cpp"
        self.keep_the_storage_edge_for(named)
        self.append(named, '#include "storage/storage_preference_keys.h"\n')
        self.append("foundation/text/english_spelling_variants.cpp", '#include "runtime/tokenized_string.h"\n')
        self.append("preferences/urlcommands/url_command.cpp", '#include "storage/storage_preference_keys.h"\n')
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("src/foundation/text/english_spelling_variants.cpp:", output)
        self.assertIn("foundation/text -> runtime/tokenized_string.h, an edge the allow-list keeps for: test", output)
        self.assertIn("src/preferences/urlcommands/url_command.cpp:", output)
        self.assertIn(f"keeps for: test only {named}", output)
        self.assertNotIn(f"src/{named}:", output)

    def test_the_foundation_includes_nothing_of_the_platform_even_in_tests(self):
        self.append("foundation/json/json_value_test.cpp", '#include "platform/net/url.h"\n')
        self.append("layering.txt", "foundation/json -> platform/net test\n")
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("foundation/json -> platform/net test crosses never foundation -> platform", output)
        self.replace("layering.txt", "foundation/json -> platform/net test\n", "")
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn(
            "makes foundation/json -> platform/net, which the allow-list forbids (never foundation -> platform)", output
        )

    def test_a_listed_edge_that_nothing_uses_fails(self):
        self.append("layering.txt", "foundation/json -> storage\n")
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("foundation/json -> storage is listed but no include uses it", output)

    def test_a_named_file_that_no_longer_uses_its_edge_fails(self):
        policy = "preferences/urlcommands/outside_preference_policy.cpp"
        self.keep_the_storage_edge_for(policy)
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn(f"preferences/urlcommands -> storage names {policy}, which does not use it", output)

    def test_a_cycle_of_allowed_edges_fails_and_is_named(self):
        self.append("layering.txt", "foundation -> foundation/json\n")
        self.append("foundation/error.h", '#include "foundation/json/coding_error.h"\n')
        code, output = self.run_check()
        self.assertEqual(code, 1, output)
        self.assertIn("the allowed edges form a cycle: foundation -> foundation/json -> foundation", output)

    def test_a_malformed_list_is_refused(self):
        for line in ("foundation => storage\n", "foundation -> storage sometimes\n", "foundation -> foundation\n",
                     "never foundation platform\n"):
            with self.subTest(line=line):
                shutil.copy(os.path.join(SOURCE, "layering.txt"), os.path.join(self.src, "layering.txt"))
                self.append("layering.txt", line)
                code, output = self.run_check()
                self.assertEqual(code, 2, output)
                self.assertIn("layering.txt:", output)


if __name__ == "__main__":
    unittest.main()
