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
# no Qt Widgets; lib_top has; lib_base has no Qt.
LAYERS = [
    {"layer": "base", "qt": "none", "libraries": ["lib_base"]},
    {"layer": "models", "qt": "core", "libraries": ["lib_mid", "lib_other", "lib_list_model"]},
    {"layer": "windows", "qt": "widgets", "libraries": ["lib_top"]},
]
TABLE = """| layer | library (folder) | what it is | links |
|---|---|---|---|
| base | `lib_base` (`base/`) | the bottom | C++ |
| models | `lib_mid` (`mid/`), `lib_other` (`other/`) | | `lib_base` |
| models | `lib_list_model` (`list/model/`) | rows | `lib_base` |
| windows | `lib_top` (`top/`) | a window | `lib_mid` |
"""
TARGETS = {
    "lib_base": {"sources": ["base/Base.cpp"], "deps": [], "no_qt": True},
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
    "docs/ARCHITECTURE.md": TABLE,
}


def write_fixture(root: Path, files: dict[str, str], targets: dict, layers: list) -> Path:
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
    for name, target in targets.items():
        includes = [str(source)]
        defines = []
        if not target.get("no_qt"):
            includes.append(str(root / "qt" / "QtCore"))
            defines.append("QT_CORE_LIB")
        if target.get("widgets"):
            includes.append(str(root / "qt" / "QtWidgets"))
            defines.append("QT_WIDGETS_LIB")
        data = {
            "name": name, "id": name + "::@1", "type": "STATIC_LIBRARY",
            "paths": {"source": target["sources"][0].rsplit("/", 1)[0], "build": "."},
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
    (build / "vardun-layers.json").write_text(json.dumps(layers))
    (reply / "index-1.json").write_text(json.dumps({"reply": {"codemodel-v2": {"jsonFile": "codemodel-v2-1.json"}}}))
    return build


def run(files: dict[str, str], targets: dict | None = None, layers: list | None = None) -> tuple[int, str]:
    with tempfile.TemporaryDirectory() as temp:
        build = write_fixture(Path(temp), files, targets or TARGETS, layers or LAYERS)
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
             "list/model/Rows.cpp:2: includes Qt Widgets header <QWidget>, but lib_list_model is in the models "
             "layer, which has no Qt Widgets"),
            ("Qt in a layer without Qt", "base/Base.cpp", '#include "base/Base.h"\n#include <QString>\n',
             "base/Base.cpp:2: includes Qt header <QString>, but lib_base is in the base layer, which has no Qt"),
            ("Qt for the Qt users of a header only", "base/Base.h",
             "#pragma once\n#ifdef QT_CORE_LIB\n#include <QString>\n#else\n#include <string>\n#endif\n", None),
            ("Qt outside the Qt condition", "base/Base.h",
             "#pragma once\n#ifdef QT_CORE_LIB\n#include <string>\n#else\n#include <QString>\n#endif\n",
             "base/Base.h:5: includes Qt header <QString>"),
            ("Qt Widgets by module path", "list/model/Rows.cpp", "#include <QtWidgets/QLabel>\n",
             "list/model/Rows.cpp:1: includes Qt Widgets header <QtWidgets/QLabel>"),
            ("a header in no library's folder", "stray/Stray.h", "#pragma once\n",
             "stray/Stray.h:1: belongs to no library"),
            ("a table row in another layer than declared", "docs/ARCHITECTURE.md",
             TABLE.replace("| windows | `lib_top`", "| models | `lib_top`"),
             "docs/ARCHITECTURE.md:6: lists lib_top in the models layer; CMakeLists.txt declares it in the windows "
             "layer"),
            ("a library the table leaves out", "docs/ARCHITECTURE.md",
             TABLE.replace(", `lib_other` (`other/`)", ""),
             "docs/ARCHITECTURE.md:1: the layer table does not list lib_other (models layer)"),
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

    def test_planted_libraries(self):
        layers_without_other = [dict(entry, libraries=[n for n in entry["libraries"] if n != "lib_other"])
                                for entry in LAYERS]
        cases = [
            ("a link to a layer above", {"lib_base": {**TARGETS["lib_base"], "deps": ["lib_mid"]}}, LAYERS,
             ["base/CMakeLists.txt:1: lib_base of the base layer links lib_mid of the models layer above it"]),
            ("Qt Widgets linked by a models library", {"lib_other": {**TARGETS["lib_other"], "widgets": True}},
             LAYERS, ["other/CMakeLists.txt:1: lib_other is in the models layer, which has no Qt Widgets, but links "
                      "Qt6::Widgets"]),
            ("a library in no layer", {}, layers_without_other,
             ["other/CMakeLists.txt:1: lib_other is in no layer"]),
        ]
        for name, changed, layers, expected in cases:
            with self.subTest(name):
                status, output = run(FILES, {**TARGETS, **changed}, layers)
                self.assertEqual(status, 1, output)
                for line in expected:
                    self.assertIn(line, output)
                self.assertEqual(len(output.splitlines()), len(expected), output)


if __name__ == "__main__":
    unittest.main()
