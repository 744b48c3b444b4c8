#!/usr/bin/env python3
"""Checks that includes follow the library layering, from CMake's own view.

Usage: scripts/check-includes.py BUILD_DIR

Reads the codemodel of CMake's file API in BUILD_DIR (scripts/build.sh
writes the query before configuring) and the layers the root CMakeLists.txt
declares (BUILD_DIR/vardun-layers.json). Fails when a file includes a
header of a library its target does not link, a Qt header where its
library's layer has no Qt or a Qt Widgets header where it has no Widgets;
when a library links one of a layer above its own, or Qt its layer may not
use; and when docs/ARCHITECTURE.md's layer table disagrees with the
declaration. Prints `file:line: message` for each problem; exit status 1
when there is one.
"""

from __future__ import annotations

import argparse
import json
import os
import re
import sys
import time
from dataclasses import dataclass, field
from pathlib import Path, PurePosixPath

SOURCE_EXTENSIONS = {".c", ".cc", ".cpp", ".cxx", ".mm"}
HEADER_EXTENSIONS = {".h", ".hh", ".hpp", ".hxx", ".inc", ".inl", ".ipp"}
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "MODULE_LIBRARY", "OBJECT_LIBRARY", "INTERFACE_LIBRARY"}

# The engine is one library whose own includes are relative to engine/src;
# only engine/include is public, and only through OstraCore.
ENGINE_DIR = "engine"
ENGINE_PUBLIC_DIR = "engine/include"
ENGINE_INTERNAL_DIR = "engine/src"
ENGINE_TARGET = "OstraCore"
ENGINE_INTERNALS_TARGET = "OstraCoreInternals"
# Where the engine's C interface may be used: the core binds it for the rest.
ENGINE_PUBLIC_USERS = ("core", "tests", "bench", "engine")

# Programs under these folders may share the tests' support headers.
TEST_DIRS = ("tests", "bench")

# Headers that belong to no library yet are accepted here (folder prefixes).
ALLOWED_WITHOUT_LIBRARY: tuple[str, ...] = ()

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SKIPPED_DIRS = {".git", "node_modules", "__pycache__"}


@dataclass
class Layer:
    name: str
    rank: int  # 0 at the bottom
    qt: str  # "none", "core" or "widgets"


@dataclass
class Target:
    name: str
    type: str
    folder: str = ""  # its CMakeLists.txt's folder, relative to the source root
    sources: list[str] = field(default_factory=list)  # relative to the source root
    include_dirs: list[str] = field(default_factory=list)  # absolute
    defines: set[str] = field(default_factory=set)
    dependencies: list[str] = field(default_factory=list)
    link_fragments: list[str] = field(default_factory=list)
    closure: set[str] = field(default_factory=set)

    @property
    def uses_widgets(self) -> bool:
        return ("QT_WIDGETS_LIB" in self.defines
                or any(os.path.basename(d) == "QtWidgets" for d in self.include_dirs)
                or any("libQt6Widgets" in f for f in self.link_fragments))

    @property
    def uses_qt(self) -> bool:
        return (any(d.startswith("QT_") and d.endswith("_LIB") for d in self.defines)
                or any("libQt6" in f or "Qt6::" in f for f in self.link_fragments))

    @property
    def is_test(self) -> bool:
        return any(_under(s, d) for s in self.sources for d in TEST_DIRS)


def _under(path: str, folder: str) -> bool:
    return path == folder or path.startswith(folder + "/")


class Problem(Exception):
    pass


def load_codemodel(build_dir: Path) -> tuple[Path, Path, dict[str, Target]]:
    reply = build_dir / ".cmake" / "api" / "v1" / "reply"
    indexes = sorted(reply.glob("index-*.json"))
    if not indexes:
        raise Problem(f"{build_dir}: no CMake file API reply; create "
                      f"{build_dir}/.cmake/api/v1/query/codemodel-v2 and run cmake {build_dir}")
    index = json.loads(indexes[-1].read_text())
    entry = index.get("reply", {}).get("codemodel-v2")
    if not entry or "jsonFile" not in entry:
        raise Problem(f"{build_dir}: the file API reply has no codemodel-v2")
    codemodel = json.loads((reply / entry["jsonFile"]).read_text())
    source_root = Path(codemodel["paths"]["source"])
    build_root = Path(codemodel["paths"]["build"])

    targets: dict[str, Target] = {}
    ids: dict[str, str] = {}
    # Multi-configuration generators repeat the targets per configuration;
    # their layering is the same, so the first one is enough.
    for ref in codemodel["configurations"][0]["targets"]:
        data = json.loads((reply / ref["jsonFile"]).read_text())
        target = Target(data["name"], data["type"], data.get("paths", {}).get("source", "."))
        ids[data["id"]] = data["name"]
        for source in data.get("sources", []):
            if source.get("isGenerated"):
                continue
            path = _relative(source["path"], source_root, build_root)
            if path is not None:
                target.sources.append(path)
        for group in data.get("compileGroups", []):
            for include in group.get("includes", []):
                if include["path"] not in target.include_dirs:
                    target.include_dirs.append(include["path"])
            target.defines.update(d["define"].split("=", 1)[0] for d in group.get("defines", []))
        target.dependencies = [d["id"] for d in data.get("dependencies", [])]
        target.link_fragments = [f["fragment"] for f in data.get("link", {}).get("commandFragments", [])]
        targets[target.name] = target
    for target in targets.values():
        target.dependencies = [ids[d] for d in target.dependencies if d in ids]
    for target in targets.values():
        target.closure = _closure(target, targets)
    return source_root, build_root, targets


def load_layers(build_dir: Path) -> dict[str, Layer]:
    """The layer of each library, as the root CMakeLists.txt declares them."""
    path = build_dir / "vardun-layers.json"
    try:
        declared = json.loads(path.read_text())
    except (OSError, ValueError) as error:
        raise Problem(f"{path}: cannot read the declared layers ({error}); configure {build_dir} again")
    layers: dict[str, Layer] = {}
    for rank, entry in enumerate(declared):
        layer = Layer(entry["layer"], rank, entry["qt"])
        for library in entry["libraries"]:
            layers[library] = layer
    return layers


def _relative(path: str, source_root: Path, build_root: Path) -> str | None:
    absolute = Path(path) if os.path.isabs(path) else source_root / path
    if build_root == absolute or build_root in absolute.parents:
        return None
    try:
        return absolute.relative_to(source_root).as_posix()
    except ValueError:
        return None


def _closure(target: Target, targets: dict[str, Target]) -> set[str]:
    # CMake's dependencies already hold the link closure; walking them again
    # only adds what an added dependency on another library brings. Programs
    # and custom targets are not linked, so nothing comes through them.
    seen = {target.name}
    stack = list(target.dependencies)
    while stack:
        name = stack.pop()
        dependency = targets.get(name)
        if name in seen or dependency is None or dependency.type not in LIBRARY_TYPES:
            continue
        seen.add(name)
        stack.extend(dependency.dependencies)
    return seen


class Layering:
    """Which library each file of the source tree belongs to."""

    def __init__(self, source_root: Path, build_root: Path, targets: dict[str, Target],
                 layers: dict[str, Layer] | None = None):
        self.root = source_root
        self.build_root = build_root
        self.targets = targets
        self.layers = layers or {}
        self.compiled_by: dict[str, set[str]] = {}
        self.folder_targets: dict[str, set[str]] = {}
        for target in targets.values():
            if target.type == "UTILITY":
                continue
            for source in target.sources:
                self.compiled_by.setdefault(source, set()).add(target.name)
                if PurePosixPath(source).suffix in SOURCE_EXTENSIONS:
                    self.folder_targets.setdefault(_folder(source), set()).add(target.name)
        self.files = list(self._walk(build_root))
        self.unbuilt_folders = {_folder(f) for f in self.files
                                if PurePosixPath(f).suffix in SOURCE_EXTENSIONS and f not in self.compiled_by}
        self.target_include_dirs = {name: self._project_dirs(t) for name, t in targets.items()}
        self.project_include_dirs: list[Path] = []
        for dirs in self.target_include_dirs.values():
            for directory in dirs:
                if directory not in self.project_include_dirs:
                    self.project_include_dirs.append(directory)
        self.widgets_headers, self.qt_headers = _qt_headers(targets)

    def _walk(self, build_root: Path):
        for directory, subdirs, names in os.walk(self.root):
            here = Path(directory)
            # Build trees (this one and any other, e.g. build-sanitize) hold
            # generated sources only.
            subdirs[:] = sorted(d for d in subdirs
                                if d not in SKIPPED_DIRS and not d.startswith(".")
                                and here / d != build_root and not (here / d / "CMakeCache.txt").exists())
            for name in sorted(names):
                suffix = os.path.splitext(name)[1]
                if suffix in SOURCE_EXTENSIONS or suffix in HEADER_EXTENSIONS:
                    yield (here / name).relative_to(self.root).as_posix()

    def _project_dirs(self, target: Target) -> list[Path]:
        dirs = []
        for include in target.include_dirs:
            path = Path(include)
            if _relative(include, self.root, self.build_root) is not None and path.is_dir():
                dirs.append(path)
        return dirs

    def owners(self, path: str) -> tuple[set[str], str]:
        """The targets a file belongs to, and how that was decided: 'compiled',
        'folder', 'unbuilt' (its folder is not built in this configuration)
        or 'none'."""
        if path in self.compiled_by:
            return set(self.compiled_by[path]), "compiled"
        if PurePosixPath(path).suffix in SOURCE_EXTENSIONS:
            return set(), "unbuilt"
        if _under(path, ENGINE_PUBLIC_DIR) and ENGINE_TARGET in self.targets:
            return {ENGINE_TARGET}, "folder"
        folder = _folder(path)
        while True:
            if folder in self.folder_targets:
                return self._by_name(path, folder), "folder"
            if folder in self.unbuilt_folders:
                return set(), "unbuilt"
            if folder == "":
                return set(), "none"
            folder = _folder(folder)

    def _by_name(self, header: str, folder: str) -> set[str]:
        # Two libraries built from one folder (platform/): a header goes with
        # the library compiling its namesake (or a file named after it, as
        # SecretStoreFile.cpp is after SecretStore.h), else with any of them.
        candidates = self.folder_targets[folder]
        if len(candidates) == 1:
            return set(candidates)
        stem = PurePosixPath(header).stem
        exact, prefixed = set(), set()
        for name in candidates:
            for source in self.targets[name].sources:
                if _folder(source) == folder and PurePosixPath(source).stem == stem:
                    exact.add(name)
        if exact:
            return exact
        # A program beside a library (app/main.cpp) owns no headers:
        # nothing links a program.
        libraries = {n for n in candidates if self.targets[n].type in LIBRARY_TYPES}
        candidates = libraries or candidates
        for name in candidates:
            for source in self.targets[name].sources:
                if _folder(source) != folder:
                    continue
                if PurePosixPath(source).stem.startswith(stem):
                    prefixed.add(name)
        return prefixed or set(candidates)

    def resolve(self, including: str, kind: str, name: str, owners: set[str]) -> str | None:
        """The project file an include names, or None for one outside the
        project (system, Qt, generated into the build tree)."""
        candidates: list[Path] = []
        if kind == '"':
            candidates.append(self.root / _folder(including))
        for owner in sorted(owners):
            candidates.extend(self.target_include_dirs[owner])
        # Also what no owner sees, so that a header reached only through a
        # library not linked is still recognised.
        candidates.extend(self.project_include_dirs)
        for directory in candidates:
            path = directory / name
            if path.is_file():
                relative = os.path.normpath(path.relative_to(self.root).as_posix())
                return relative if not relative.startswith("..") else None
        return None


def _folder(path: str) -> str:
    parent = PurePosixPath(path).parent.as_posix()
    return "" if parent == "." else parent


def _qt_headers(targets: dict[str, Target]) -> tuple[set[str], set[str]]:
    """Header names only a Qt Widgets module provides (QWidget, qwidget.h),
    and those of every Qt module."""
    qt_roots = {os.path.dirname(d) for t in targets.values() for d in t.include_dirs
                if os.path.basename(d) == "QtCore"}
    widgets, others = set(), set()
    for qt_root in qt_roots:
        try:
            modules = os.listdir(qt_root)
        except OSError:
            continue
        for module in modules:
            module_dir = os.path.join(qt_root, module)
            if not os.path.isdir(module_dir):
                continue
            names = set(os.listdir(module_dir))
            (widgets if _is_widgets_module(module) else others).update(names)
    # Qt 6 keeps a few forwarding headers (qaction.h) in QtWidgets too.
    return widgets - others, widgets | others


def _is_widgets_module(module: str) -> bool:
    return module.startswith("Qt") and module.endswith("Widgets")


def is_widgets_include(name: str, widgets_headers: set[str]) -> bool:
    first = name.split("/", 1)[0]
    if "/" in name:
        return _is_widgets_module(first)
    return name in widgets_headers or _is_widgets_module(name)


def is_qt_include(name: str, qt_headers: set[str]) -> bool:
    first = name.split("/", 1)[0]
    if "/" in name:
        return first.startswith("Qt")
    return name in qt_headers


def _describe(names: set[str]) -> str:
    return " or ".join(sorted(names))


@dataclass
class Findings:
    errors: list[str] = field(default_factory=list)
    warnings: list[str] = field(default_factory=list)
    checked: int = 0


def check(layering: Layering) -> Findings:
    findings = Findings()
    targets = layering.targets

    findings.errors.extend(_library_faults(layering))
    for path in layering.files:
        owners, how = layering.owners(path)
        if how == "unbuilt":
            continue
        if how == "none":
            if not any(_under(path, p) for p in ALLOWED_WITHOUT_LIBRARY):
                findings.errors.append(f"{path}:1: belongs to no library (no target compiles a file in its folder "
                                       f"or a folder above it)")
            continue
        findings.checked += 1
        # A file compiled by several targets must suit each; a header whose
        # folder holds several libraries is taken as any one of them.
        strict = how == "compiled"
        try:
            text = (layering.root / path).read_text(errors="replace")
        except OSError as error:
            findings.errors.append(f"{path}:1: cannot be read: {error}")
            continue
        for line_number, kind, name, for_qt in _includes(text):
            where = f"{path}:{line_number}"
            if kind == "<" and is_qt_include(name, layering.qt_headers):
                message = None if for_qt else _qt_fault(layering, name, owners)
                if message:
                    findings.errors.append(f"{where}: {message}")
                continue
            included = layering.resolve(path, kind, name, owners)
            if included is None:
                continue
            message = _layering_fault(layering, path, included, name, kind, owners, strict)
            if message is None:
                continue
            if message.startswith("warning: "):
                findings.warnings.append(f"{where}: {message}")
            else:
                findings.errors.append(f"{where}: {message}")
    return findings


def _qt_fault(layering: Layering, name: str, owners: set[str]) -> str | None:
    """Why a file of these libraries may not include this Qt header, if it may not."""
    widgets = is_widgets_include(name, layering.widgets_headers)
    for owner in sorted(owners):
        layer = layering.layers.get(owner)
        if layer is None:
            continue
        if layer.qt == "none":
            return f"includes Qt header <{name}>, but {owner} is in the {layer.name} layer, which has no Qt"
        if widgets and layer.qt != "widgets":
            return (f"includes Qt Widgets header <{name}>, but {owner} is in the {layer.name} layer, which has no "
                    f"Qt Widgets")
    if widgets and not any(layering.targets[o].uses_widgets for o in owners):
        return f"includes Qt Widgets header <{name}>, but {_describe(owners)} does not link Qt6::Widgets"
    return None


def _library_faults(layering: Layering) -> list[str]:
    """Libraries without a layer, linking upwards, or using Qt their layer has not."""
    errors = []
    for name, target in sorted(layering.targets.items()):
        if target.type not in LIBRARY_TYPES or target.is_test:
            continue
        where = (PurePosixPath(target.folder) / "CMakeLists.txt").as_posix()
        layer = layering.layers.get(name)
        if layer is None:
            if target.sources:
                errors.append(f"{where}:1: {name} is in no layer (the root CMakeLists.txt's vardun_layer calls)")
            continue
        for dependency in sorted(target.dependencies):
            above = layering.layers.get(dependency)
            if above is not None and above.rank > layer.rank:
                errors.append(f"{where}:1: {name} of the {layer.name} layer links {dependency} of the "
                              f"{above.name} layer above it")
        if layer.qt == "none" and target.uses_qt:
            errors.append(f"{where}:1: {name} is in the {layer.name} layer, which has no Qt, but links Qt")
        elif layer.qt == "core" and target.uses_widgets:
            errors.append(f"{where}:1: {name} is in the {layer.name} layer, which has no Qt Widgets, but links "
                          f"Qt6::Widgets")
    return errors


TABLE_ROW_RE = re.compile(r"^\|\s*([a-z]+)\s*\|([^|]*)\|")


def check_table(layering: Layering, document: str = "docs/ARCHITECTURE.md") -> list[str]:
    """docs/ARCHITECTURE.md's layer table against the declared layers: each
    library of the tree is listed once, in its layer's row."""
    path = layering.root / document
    try:
        lines = path.read_text().splitlines()
    except OSError as error:
        return [f"{document}:1: cannot be read: {error}"]
    listed: dict[str, int] = {}
    errors = []
    layer_names = {layer.name for layer in layering.layers.values()}
    for number, line in enumerate(lines, 1):
        match = TABLE_ROW_RE.match(line)
        if not match or match.group(1) not in layer_names:
            continue
        for library in re.findall(r"`([^`]+)`", match.group(2)):
            layer = layering.layers.get(library)
            if layer is None:
                continue
            listed[library] = number
            if layer.name != match.group(1):
                errors.append(f"{document}:{number}: lists {library} in the {match.group(1)} layer; "
                              f"CMakeLists.txt declares it in the {layer.name} layer")
    for library, layer in sorted(layering.layers.items()):
        target = layering.targets.get(library)
        # Libraries of generated files only (Qt's resources) are no folder of the tree.
        if library not in listed and (target is None or target.sources):
            errors.append(f"{document}:1: the layer table does not list {library} ({layer.name} layer)")
    return errors


def _layering_fault(layering: Layering, path: str, included: str, name: str, kind: str,
                    owners: set[str], strict: bool) -> str | None:
    targets = layering.targets
    shown = f'{kind}{name}{">" if kind == "<" else kind}'

    def fails(test) -> set[str]:
        failing = {o for o in owners if not test(targets[o])}
        return failing if (strict and failing) or failing == owners else set()

    # The engine is one library: its fuzz helpers are as internal as its sources.
    if _under(included, ENGINE_DIR) and not _under(included, ENGINE_PUBLIC_DIR):
        internal = str(layering.root / ENGINE_INTERNAL_DIR)
        failing = fails(lambda t: internal in t.include_dirs)
        if failing:
            return (f"includes {shown}, engine internals ({included}), but {_describe(failing)} does not link "
                    f"{ENGINE_INTERNALS_TARGET}; outside the engine only {ENGINE_PUBLIC_DIR}/ is public")
        return None
    if _under(included, ENGINE_PUBLIC_DIR):
        failing = fails(lambda t: ENGINE_TARGET in t.closure)
        if failing:
            return f"includes {shown} of {ENGINE_TARGET}, which {_describe(failing)} does not link"
        if not any(_under(path, d) for d in ENGINE_PUBLIC_USERS):
            return (f"warning: includes {shown}, the engine's C interface, outside "
                    f"{', '.join(d + '/' for d in ENGINE_PUBLIC_USERS)}")
        return None
    if any(_under(included, d) for d in TEST_DIRS):
        failing = fails(lambda t: t.is_test)
        if failing:
            return f"includes {shown}, a test support header, into {_describe(failing)}, which is no test program"
        return None
    header_owners, how = layering.owners(included)
    if how in ("none", "unbuilt"):
        # The header's own line already says it belongs to no library.
        return None
    failing = fails(lambda t: bool(header_owners & t.closure))
    if failing:
        return f"includes {shown} of {_describe(header_owners)}, which {_describe(failing)} does not link"
    return None


CONDITION_RE = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)")


def _includes(text: str):
    """(line, '<' or '"', name, under a Qt condition) for each include; an
    include under `#ifdef QT_CORE_LIB` is for Qt users of a header only."""
    in_comment = False
    # For each open #if: whether its branch now read holds only with Qt.
    conditions: list[bool] = []
    for number, line in enumerate(text.splitlines(), 1):
        if in_comment:
            end = line.find("*/")
            if end < 0:
                continue
            line = line[end + 2:]
            in_comment = False
        condition = CONDITION_RE.match(line)
        if condition:
            directive, expression = condition.groups()
            if directive in ("if", "ifdef"):
                conditions.append("QT_" in expression)
            elif directive == "ifndef":
                conditions.append(False)
            elif directive in ("elif", "else") and conditions:
                conditions[-1] = directive == "elif" and "QT_" in expression
            elif directive == "endif" and conditions:
                conditions.pop()
            continue
        match = INCLUDE_RE.match(line)
        if match:
            yield number, match.group(1), match.group(2).strip(), any(conditions)
            continue
        start = line.find("/*")
        if start >= 0 and "*/" not in line[start + 2:] and "//" not in line[:start]:
            in_comment = True


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", type=Path, help="a configured build tree with a codemodel-v2 reply")
    args = parser.parse_args(argv)
    started = time.monotonic()
    try:
        source_root, build_root, targets = load_codemodel(args.build_dir.resolve())
        layers = load_layers(args.build_dir.resolve())
    except Problem as problem:
        print(f"check-includes: {problem}", file=sys.stderr)
        return 2
    layering = Layering(source_root, build_root, targets, layers)
    findings = check(layering)
    findings.errors.extend(check_table(layering))
    for line in findings.warnings + findings.errors:
        print(line)
    elapsed = time.monotonic() - started
    print(f"check-includes: {len(findings.errors)} problems, {len(findings.warnings)} warnings in "
          f"{findings.checked} files of {len(targets)} targets ({elapsed:.1f} s)", file=sys.stderr)
    return 1 if findings.errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
