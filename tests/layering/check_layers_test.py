#!/usr/bin/python3
"""The layering check on small trees: what it accepts and what it reports."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parent / "check_layers.py"
LAYERS = "top: mid low\nmid: low\nlow:\n"
INCLUDES = {"top/app.cpp": '#include "mid/m.h"\n#include "low/l.h"\n',
            "mid/m.h": '#include "low/l.h"\n', "low/l.h": "int l();\n"}
MODULES = """file(GLOB top_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/top/*.cpp)
add_library(app STATIC ${top_srcs})
tessarin_module(low)
"""


class LinksAgainstLayers(unittest.TestCase):
    def check(self, cmake):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            for name, text in INCLUDES.items():
                (root / "src" / name).parent.mkdir(parents=True, exist_ok=True)
                (root / "src" / name).write_text(text)
            (root / "layers.txt").write_text(LAYERS)
            (root / "CMakeLists.txt").write_text(MODULES + cmake)
            done = subprocess.run([sys.executable, str(CHECK), str(root / "src"),
                                   str(root / "layers.txt")], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_cases(self):
        cases = [
            ("links that follow the includes, one of them reached through another",
             "tessarin_module(mid DEPS tessarin_low)\ntarget_link_libraries(app PUBLIC\n"
             "  tessarin_mid)\n", 0, ["keep their layers"]),
            ("a link that runs upward",
             "tessarin_module(mid DEPS tessarin_low)\n"
             "target_link_libraries(app PUBLIC tessarin_mid)\n"
             "target_link_libraries(tessarin_low PUBLIC app)\n",
             1, ["CMakeLists.txt:6: tessarin_low links app, but low -> top is not an allowed arrow"]),
            ("an include whose library is not linked",
             "tessarin_module(mid)\ntarget_link_libraries(app PRIVATE tessarin_mid)\n",
             1, ["src/mid/m.h:1: mid includes low, but no target of mid links tessarin_low"]),
            ("a folder built by no library",
             "target_link_libraries(app PRIVATE tessarin_low)\n",
             1, ["src/mid has no library built from its sources"]),
        ]
        for what, cmake, rc, lines in cases:
            with self.subTest(what):
                got_rc, out = self.check(cmake)
                self.assertEqual(got_rc, rc, out)
                for line in lines:
                    self.assertIn(line, out)


class SubFoldersAgainstTheirLines(unittest.TestCase):
    """A folder whose sub-folders have lines of their own: one page of
    components may include common/ but not another page."""

    def check(self, includes):
        with tempfile.TemporaryDirectory() as tmp:
            root = Path(tmp)
            files = {"ui/u.h": "int u();\n", "ui/u.cpp": '#include "ui/u.h"\n'}
            files.update(includes)
            for name, text in files.items():
                (root / "src" / name).parent.mkdir(parents=True, exist_ok=True)
                (root / "src" / name).write_text(text)
            (root / "layers.txt").write_text(
                "components: ui\nui:\ncomponents/page: common\ncomponents/common:\n")
            (root / "CMakeLists.txt").write_text(
                "tessarin_module(ui)\ntessarin_module(components DEPS tessarin_ui)\n")
            done = subprocess.run([sys.executable, str(CHECK), str(root / "src"),
                                   str(root / "layers.txt")], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_cases(self):
        common = {"components/common/c.h": '#include "ui/u.h"\n',
                  "components/common/c.cpp": '#include "components/common/c.h"\n'}
        cases = [
            ("a page that includes common/ and itself",
             {"components/page/p.cpp": '#include "components/page/p.h"\n'
                                       '#include "components/common/c.h"\n',
              "components/page/p.h": "int p();\n"}, 0, ["keep their layers"]),
            ("common/ that includes a page",
             {"components/page/p.h": "int p();\n",
              "components/page/p.cpp": '#include "components/page/p.h"\n',
              "components/common/d.cpp": '#include "components/page/p.h"\n'},
             1, ["src/components/common/d.cpp:1: components/common -> components/page is not an "
                 "allowed arrow"]),
            ("a sub-folder with no line",
             {"components/other/o.cpp": '#include "components/common/c.h"\n'},
             1, ["src/components/other: no line in the layers"]),
        ]
        for what, includes, rc, lines in cases:
            with self.subTest(what):
                got_rc, out = self.check({**common, **includes})
                self.assertEqual(got_rc, rc, out)
                for line in lines:
                    self.assertIn(line, out)


if __name__ == "__main__":
    unittest.main()
