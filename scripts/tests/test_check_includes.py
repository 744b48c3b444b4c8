#!/usr/bin/env python3
"""scripts/check-includes.py on a small made-up tree and file API reply."""

import contextlib
import importlib.util
import io
import json
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[1] / "check-includes.py"
spec = importlib.util.spec_from_file_location("check_includes", SCRIPT)
check_includes = importlib.util.module_from_spec(spec)
sys.modules["check_includes"] = check_includes
spec.loader.exec_module(check_includes)

# lib_top -> lib_mid -> lib_base; lib_other beside them; lib_list_model has
# no Qt Widgets; lib_top has.
TARGETS = {
    "lib_base": {"sources": ["base/Base.cpp"], "deps": []},
    "lib_mid": {"sources": ["mid/Mid.cpp"], "deps": ["lib_base"]},
    "lib_top": {"sources": ["top/Top.cpp"], "deps": ["lib_mid"], "widgets": True},
    "lib_other": {"sources": ["other/Other.cpp"], "deps": []},
    "lib_list_model": {"sources": ["list/model/Rows.cpp"], "deps": ["lib_base"]},
}

FILES = {
    "base/Base.h": "#pragma once\n",
    "base/Base.cpp": '#include "base/Base.h"\n',
    "mid/Mid.h": '#pragma once\n#include "base/Base.h"\n',
    "mid/Mid.cpp": '#include "mid/Mid.h"\n',
    "top/Top.cpp": '#include "mid/Mid.h"\n#include <QWidget>\n',
    "top/detail/Detail.h": "#pragma once\n",
    "other/Other.h": "#pragma once\n",
    "other/Other.cpp": '#include "other/Other.h"\n',
    "list/model/Rows.cpp": '#include "base/Base.h"\n#include <QString>\n',
}


def write_fixture(root: Path, files: dict[str, str]) -> Path:
    source, build = root / "src", root / "src" / "build"
    for path, text in files.items():
        (source / path).parent.mkdir(parents=True, exist_ok=True)
        (source / path).write_text(text)
    for module, header in (("QtCore", "QString"), ("QtWidgets", "QWidget")):
        (root / "qt" / module).mkdir(parents=True)
        (root / "qt" / module / header).write_text("")
    reply = build / ".cmake" / "api" / "v1" / "reply"
    reply.mkdir(parents=True)
    refs = []
    for name, target in TARGETS.items():
        includes = [str(source), str(root / "qt" / "QtCore")]
        defines = ["QT_CORE_LIB"]
        if target.get("widgets"):
            includes.append(str(root / "qt" / "QtWidgets"))
            defines.append("QT_WIDGETS_LIB")
        data = {
            "name": name, "id": name + "::@1", "type": "STATIC_LIBRARY",
            "sources": [{"path": s, "compileGroupIndex": 0} for s in target["sources"]],
            "compileGroups": [{"includes": [{"path": i} for i in includes],
                               "defines": [{"define": d} for d in defines], "sourceIndexes": [0]}],
            "dependencies": [{"id": d + "::@1"} for d in target["deps"]],
        }
        (reply / f"target-{name}.json").write_text(json.dumps(data))
        refs.append({"name": name, "id": data["id"], "jsonFile": f"target-{name}.json"})
    codemodel = {"paths": {"source": str(source), "build": str(build)},
                 "configurations": [{"name": "", "targets": refs}]}
    (reply / "codemodel-v2-1.json").write_text(json.dumps(codemodel))
    (reply / "index-1.json").write_text(json.dumps({"reply": {"codemodel-v2": {"jsonFile": "codemodel-v2-1.json"}}}))
    return build


def run(files: dict[str, str]) -> tuple[int, str]:
    with tempfile.TemporaryDirectory() as temp:
        build = write_fixture(Path(temp), files)
        out = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            status = check_includes.main([str(build)])
        return status, out.getvalue()


class CheckIncludesTest(unittest.TestCase):
    def test_a_tree_that_follows_the_layering_passes(self):
        self.assertEqual(run(FILES), (0, ""))

    def test_planted_includes(self):
        cases = [
            ("a library not linked", "top/Top.cpp", '#include "mid/Mid.h"\n#include "other/Other.h"\n',
             'top/Top.cpp:2: includes "other/Other.h" of lib_other, which lib_top does not link'),
            ("linked only through another library", "top/Top.cpp", '#include "base/Base.h"\n', None),
            ("a header against its folder's library", "base/Base.h", '#pragma once\n#include "mid/Mid.h"\n',
             'base/Base.h:2: includes "mid/Mid.h" of lib_mid, which lib_base does not link'),
            ("a folder without sources takes the one above", "top/detail/Detail.h", '#include "other/Other.h"\n',
             'top/detail/Detail.h:1: includes "other/Other.h" of lib_other, which lib_top does not link'),
            ("Qt Widgets in a models library", "list/model/Rows.cpp", "#include <QString>\n#include <QWidget>\n",
             "list/model/Rows.cpp:2: includes Qt Widgets header <QWidget>, but lib_list_model does not link "
             "Qt6::Widgets"),
            ("Qt Widgets by module path", "list/model/Rows.cpp", "#include <QtWidgets/QLabel>\n",
             "list/model/Rows.cpp:1: includes Qt Widgets header <QtWidgets/QLabel>"),
            ("a header in no library's folder", "stray/Stray.h", "#pragma once\n",
             "stray/Stray.h:1: belongs to no library"),
        ]
        for name, path, text, expected in cases:
            with self.subTest(name):
                status, output = run({**FILES, path: text})
                if expected is None:
                    self.assertEqual((status, output), (0, ""))
                else:
                    self.assertEqual(status, 1, output)
                    self.assertIn(expected, output)
                    self.assertEqual(len(output.splitlines()), 1, output)


if __name__ == "__main__":
    unittest.main()
