"""The build backend of the module vek (PEP 517, and PEP 660 for editable
installs), in Python's standard library alone, so that ``pip install`` of
this folder needs no build tool fetched from an index.

The wheel holds the package vek/ (its .py files and py.typed), pure Python
for every platform; its metadata comes from pyproject.toml's [project]
table, its version from vek/__init__.py's __version__."""

from __future__ import annotations

import base64
import hashlib
import io
import os
import re
import tarfile
import tomllib
import zipfile
from typing import Any

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = "vek"
_EPOCH = (1980, 1, 1, 0, 0, 0)  # every member's time, so that a build gives the same bytes


def _project() -> dict[str, Any]:
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as file:
        project: dict[str, Any] = tomllib.load(file)["project"]
    return project


def _version() -> str:
    with open(os.path.join(ROOT, PACKAGE, "__init__.py"), encoding="utf-8") as file:
        found = re.search(r'^__version__ = "([^"]+)"$', file.read(), re.MULTILINE)
    if not found:
        raise RuntimeError("%s/__init__.py sets no __version__" % PACKAGE)
    return found.group(1)


def _metadata() -> str:
    project = _project()
    lines = ["Metadata-Version: 2.1", "Name: " + project["name"], "Version: " + _version(),
             "Summary: " + project["description"], "Requires-Python: " + project["requires-python"],
             "License: " + project["license"]["text"]]
    lines += ["Classifier: " + c for c in project.get("classifiers", [])]
    for extra, requirements in project.get("optional-dependencies", {}).items():
        lines.append("Provides-Extra: " + extra)
        lines += ['Requires-Dist: %s; extra == "%s"' % (r, extra) for r in requirements]
    return "\n".join(lines) + "\n"


def _dist_info() -> str:
    return "%s-%s.dist-info" % (_project()["name"], _version())


def _wheel_name() -> str:
    return "%s-%s-py3-none-any.whl" % (_project()["name"], _version())


_WHEEL = "Wheel-Version: 1.0\nGenerator: vek_backend\nRoot-Is-Purelib: true\nTag: py3-none-any\n"


def _package_files() -> list[str]:
    """The package's files, relative to ROOT: every .py file and py.typed."""
    names = sorted(n for n in os.listdir(os.path.join(ROOT, PACKAGE)) if n.endswith(".py") or n == "py.typed")
    return [PACKAGE + "/" + n for n in names]


def _read(relative: str) -> bytes:
    with open(os.path.join(ROOT, relative), "rb") as file:
        return file.read()


def _write_wheel(directory: str, members: list[tuple[str, bytes]]) -> str:
    """Writes the wheel of members (name in the wheel, content) and the
    metadata, with its RECORD; returns its file name."""
    info = _dist_info()
    members = members + [(info + "/METADATA", _metadata().encode()), (info + "/WHEEL", _WHEEL.encode())]
    record = []
    for name, data in members:
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        record.append("%s,sha256=%s,%d" % (name, digest, len(data)))
    record.append(info + "/RECORD,,")
    members.append((info + "/RECORD", ("\n".join(record) + "\n").encode()))
    name = _wheel_name()
    with zipfile.ZipFile(os.path.join(directory, name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for member, data in members:
            entry = zipfile.ZipInfo(member, _EPOCH)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return name


def _prepare_metadata(metadata_directory: str) -> str:
    info = _dist_info()
    os.makedirs(os.path.join(metadata_directory, info), exist_ok=True)
    for name, text in (("METADATA", _metadata()), ("WHEEL", _WHEEL)):
        with open(os.path.join(metadata_directory, info, name), "w", encoding="utf-8") as file:
            file.write(text)
    return info


def get_requires_for_build_wheel(config_settings: dict[str, Any] | None = None) -> list[str]:
    return []


def get_requires_for_build_sdist(config_settings: dict[str, Any] | None = None) -> list[str]:
    return []


def get_requires_for_build_editable(config_settings: dict[str, Any] | None = None) -> list[str]:
    return []


def prepare_metadata_for_build_wheel(metadata_directory: str, config_settings: dict[str, Any] | None = None) -> str:
    return _prepare_metadata(metadata_directory)


def prepare_metadata_for_build_editable(metadata_directory: str, config_settings: dict[str, Any] | None = None) -> str:
    return _prepare_metadata(metadata_directory)


def build_wheel(wheel_directory: str, config_settings: dict[str, Any] | None = None,
                metadata_directory: str | None = None) -> str:
    return _write_wheel(wheel_directory, [(name, _read(name)) for name in _package_files()])


# An editable install: a finder, started from a .pth file, that imports the
# package from this folder (only the package: nothing else of the folder
# comes onto sys.path).
_EDITABLE = '''"""Imports the package %(package)s from its source folder (pip install -e)."""
import importlib.util
import sys

_PATH = %(path)r


class _Finder:
    @classmethod
    def find_spec(cls, name, path=None, target=None):
        if name != %(package)r:
            return None
        return importlib.util.spec_from_file_location(name, _PATH + "/__init__.py",
                                                      submodule_search_locations=[_PATH])


sys.meta_path.append(_Finder)
'''


def build_editable(wheel_directory: str, config_settings: dict[str, Any] | None = None,
                   metadata_directory: str | None = None) -> str:
    finder = "_%s_editable" % PACKAGE
    source = _EDITABLE % {"package": PACKAGE, "path": os.path.join(ROOT, PACKAGE)}
    return _write_wheel(wheel_directory, [(finder + ".py", source.encode()),
                                          ("%s-editable.pth" % PACKAGE, ("import %s\n" % finder).encode())])


def build_sdist(sdist_directory: str, config_settings: dict[str, Any] | None = None) -> str:
    base = "%s-%s" % (_project()["name"], _version())
    members = ["pyproject.toml", "backend/vek_backend.py"] + _package_files()
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz", format=tarfile.PAX_FORMAT) as sdist:
        for member, data in [(m, _read(m)) for m in members] + [("PKG-INFO", _metadata().encode())]:
            entry = tarfile.TarInfo(base + "/" + member)
            entry.size, entry.mode, entry.mtime = len(data), 0o644, 315532800
            sdist.addfile(entry, io.BytesIO(data))
    return name
