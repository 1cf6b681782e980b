#!/usr/bin/env python3
"""Fails when a file includes a header of a folder its layer may not use.

The layers, from the bottom up: the command-line words shared by all the
programs; the catalogue; the engine; the desktop's jobs, then its Explorer
integration, then its window; the files directly in desktop/ (main.cpp) on
top, wiring them. A layer takes only from itself and the layers below it.
The shell extension stands beside the desktop program: it takes the
command-line words, the catalogue and, of the desktop, only the jobs'
argument quoting, handle wrappers, archive recognition, full-path test and
drop-list reader, which it links. Tests and benchmarks drive every layer and
take from any; the scripts' build checks take nothing of the repository. A
file in a folder no layer names fails too, so a new folder is given its
place here. Within the layers, no two modules include each other: a module
is a header with its sources (foo.h, foo.cpp, foo_win32.cpp, foo_posix.cpp,
foo_windows.cpp) and the record its split sources share (foo_state.h).

What a file includes is what the compiler includes, not what the text seems
to say: every translation unit of a build's compile_commands.json is run
through its own compiler's preprocessor, with its own flags, asked to write
out each include directive it carries out (-dI) beside its line markers and
the files it opens (-H). So an include spelled any way (continued on the
next line, with a comment inside, through a macro, as a digraph, #import,
#include_next) and made from any kind of file is seen, and one the compiler
never reads (#if 0, a comment) is not. Each directive counts for the file
that holds it, headers included: a header's own includes are read where the
compiler first opens it; a header the build made (configured) counts as
part of the source that includes it. A directive the compiler passes over
because it opened that file before (#pragma once, an include guard) is
resolved through the same search path and must name a file already opened,
or the check fails. Every unit is read quickly first (-fdirectives-only,
which leaves the text between directives as it is); a unit that any finding
rests on, or whose own text could hide an include the quick reading does
not carry out (a digraph, a comment), is read again in full, and only full
readings refuse.

Run after the build (generated headers must exist):
  check_layers.py --source <repository> --build <build folder>...
"""

import argparse
import contextlib
import functools
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ProcessPoolExecutor

# Folder, then what its files may include: whole folders (ending in "/") and
# exact files; "*" takes any. A folder holds its subfolders' files unless it
# ends in "/*", which holds only the files directly in it (so a new folder
# of the desktop has no row until it is given one); the longest row that
# holds a file decides. An empty allowance takes nothing of the repository.
LAYERS = [
    ("command_words", ["command_words/"]),
    ("catalogue", ["command_words/", "catalogue/"]),
    ("engine", ["command_words/", "catalogue/", "engine/"]),
    ("desktop/jobs", ["command_words/", "catalogue/", "engine/", "desktop/jobs/"]),
    ("desktop/integration", ["command_words/", "catalogue/", "engine/", "desktop/jobs/", "desktop/integration/"]),
    ("desktop/window",
     ["command_words/", "catalogue/", "engine/", "desktop/jobs/", "desktop/integration/", "desktop/window/"]),
    ("desktop/*",
     ["command_words/", "catalogue/", "engine/", "desktop/jobs/", "desktop/integration/", "desktop/window/"]),
    ("shellext",
     ["command_words/", "catalogue/", "shellext/", "desktop/jobs/argument_quoting.h", "desktop/jobs/win32_handles.h",
      "desktop/jobs/archive_recognition.h", "desktop/jobs/full_path.h", "desktop/jobs/drop_list.h"]),
    ("desktop/tests", ["*"]),
    ("shellext/tests", ["*"]),
    ("tests", ["*"]),
    ("bench", ["*"]),
    ("scripts", []),
]
# A generated file (in a build folder) is one of the repository's when its
# place there starts with one of these.
PROJECT_PREFIXES = ("command_words/", "catalogue/", "engine/", "desktop/", "shellext/")
# Top folders of the tree that hold no sources of the repository.
NOT_SOURCES = re.compile(r"^(\.|build|dist)")

# What the preprocessor's output says, line by line: a line marker (# line
# "file" flags); an include directive it carried out (-dI; the quick reading
# keeps its indentation); or text where a directive could start that the
# quick reading left as text (a digraph or trigraph hash, or an include
# after comments).
EVENT = re.compile(
    rb'^(?:(# \d+ "((?:[^"\\\n]|\\.)*)"((?: \d+)*))'
    rb"|[ \t]*#(include|include_next|import) ([^\n]*)"
    rb"|[ \t]*(?:/\*.*?\*/[ \t]*)*(?:%:|\?\?=|#[ \t]*(?:/\*.*?\*/[ \t]*)*(?:include|import))[^\n]*)$",
    re.MULTILINE)
OPENED = re.compile(rb"^\.+ (.*)$", re.MULTILINE)


def layer_of(path):
    """The row that holds a repository path, or None."""
    folder = os.path.dirname(path)
    best = None
    for row, allowed in LAYERS:
        if row.endswith("/*"):
            holds = folder == row[:-2]
        else:
            holds = path.startswith(row + "/")
        if holds and (best is None or len(row) > len(best[0])):
            best = (row, allowed)
    return best


def allowed_by(path, allowed):
    return path in allowed or any(a.endswith("/") and path.startswith(a) for a in allowed)


def module_of(path):
    """A file's module: its folder and name without the extension, a
    platform suffix and a shared record's "_state"."""
    folder, name = os.path.split(path)
    name = os.path.splitext(name)[0]
    name = re.sub(r"_(win32|posix|windows)$", "", name)
    name = re.sub(r"_state$", "", name)
    return folder + "/" + name


class Tree:
    """Where files lie: the repository and the build folders."""

    def __init__(self, source, builds):
        self.source = os.path.realpath(source)
        self.builds = [os.path.realpath(b) for b in builds]

    @functools.lru_cache(maxsize=None)
    def generated(self, path):
        """The place of a file in a build folder (made by the build), or None."""
        path = os.path.realpath(path)
        for build in self.builds:
            if path.startswith(build + os.sep):
                return os.path.relpath(path, build).replace(os.sep, "/")
        return None

    @functools.lru_cache(maxsize=None)
    def ours(self, path):
        """The repository path of a source file the compiler read, or None
        for a system or library header and for a file the build made."""
        if path.startswith("<") or self.generated(path) is not None:
            return None
        path = os.path.realpath(path)
        if not path.startswith(self.source + os.sep):
            return None
        place = os.path.relpath(path, self.source).replace(os.sep, "/")
        if "/" not in place or NOT_SOURCES.match(place):
            return None
        return place

    @functools.lru_cache(maxsize=None)
    def holder(self, stack):
        """The repository file a directive counts for: the file that holds
        it, or for a file the build made (a configured header) the nearest
        source file that includes it; a translation unit the build made
        counts by its place in the build folder."""
        for path in reversed(stack):
            place = self.ours(path)
            if place is not None:
                return place
            if path.startswith("<") or self.generated(path) is None:
                return None  # a system or library header's own includes
        place = self.generated(stack[0]) if stack else None
        return place if place is not None and place.startswith(PROJECT_PREFIXES) else None


def preprocessor_command(entry):
    """The compile command of a compile_commands.json entry turned into one
    that preprocesses the same file with the same flags, and the include
    search path it uses: (command, quote dirs, bracket dirs)."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    directory = entry["directory"]
    source = os.path.normpath(os.path.join(directory, entry["file"]))
    program = words[0]
    rc = os.path.basename(program).endswith("windres")
    if rc:
        # windres runs the C preprocessor of its own target over the script.
        program = os.path.join(os.path.dirname(program), os.path.basename(program)[: -len("windres")] + "gcc")
    command = [program]
    quote, bracket, system = [], [], []
    i = 1
    while i < len(words):
        word = words[i]
        value = None
        for flag in ("-I", "-iquote", "-isystem", "-D", "-U", "-include", "-o", "-MF", "-MT", "-MQ", "-x") + (
                ("-O", "-J", "--include-dir", "--define") if rc else ()):
            if word == flag:
                value = words[i + 1] if i + 1 < len(words) else ""
                i += 2
                break
            if flag in ("-I", "-D", "-U") and word.startswith(flag) and len(word) > 2:
                value = word[2:]
                word = flag
                i += 1
                break
        else:
            i += 1
        if value is None:
            if word in ("-c", "-MD", "-MMD") or os.path.normpath(os.path.join(directory, word)) == source:
                continue
            if rc:
                continue  # windres' own options and its output file
            command.append(word)
            continue
        if word in ("-I", "--include-dir"):
            bracket.append(os.path.normpath(os.path.join(directory, value)))
            command += ["-I", value]
        elif word == "-iquote":
            quote.append(os.path.normpath(os.path.join(directory, value)))
            command += [word, value]
        elif word == "-isystem":
            system.append(os.path.normpath(os.path.join(directory, value)))
            command += [word, value]
        elif word in ("-D", "--define"):
            command += ["-D", value]
        elif word in ("-U", "-include") or (word == "-x" and not rc):
            command += [word, value]
    if rc:
        command += ["-x", "c", "-DRC_INVOKED"]
    command += ["-E", "-dI", "-H", source, "-o", "-"]
    return command, directory, source, quote, bracket + system


def unquote(name):
    return re.sub(rb"\\(.)", rb"\1", name).decode("utf-8", "surrogateescape")


def resolve_skipped(spelled, kind, current, quote, bracket):
    """The file a directive names that the compiler did not open again:
    searched as the compiler searches (the including file's folder first for
    a quoted name, then the quote and bracket folders; #include_next from
    the folder after the one that held the including file)."""
    name = spelled[1:-1]
    if spelled.startswith('"'):
        folders = [os.path.dirname(current)] + quote + bracket
    else:
        folders = list(bracket)
    if kind == "include_next":
        chain = quote + bracket
        after = [i for i, f in enumerate(chain) if current.startswith(f + os.sep)]
        if after:
            folders = chain[after[0] + 1:]
    for folder in folders:
        candidate = os.path.normpath(os.path.join(folder, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def includes_of(entry, tree, full):
    """(edges, files opened, problems) of one translation unit as its
    compiler preprocesses it; each edge is (including file's repository
    path, included file, directive, whether the compiler passed it over).
    The quick reading (full False) leaves the text between the directives
    unlexed (-fdirectives-only), which copies comments through: a line of a
    block comment that reads as an include then looks like one passed over.
    The full reading has only what the compiler carries out."""
    command, directory, source, quote, bracket = preprocessor_command(entry)
    if not full:
        command = command[:1] + ["-fdirectives-only"] + command[1:]
    run = subprocess.run(command, cwd=directory, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if run.returncode != 0:
        return [], set(), [f"{source}: the preprocessor failed ({shlex.join(command)}):\n"
                           + run.stderr.decode("utf-8", "replace")[:2000]]
    edges, problems = [], []
    stack = []
    # Every file the compiler opened (-H, one line each, dots for depth): a
    # line marker is written only once more output follows, so a last
    # header that gives none has no marker of its own.
    opened = {source} | {os.path.normpath(os.path.join(directory, unquote(m.group(1))))
                         for m in OPENED.finditer(run.stderr)}
    pending = None  # (file, its repository holder, kind, spelled) of the last directive

    def settle_skipped():
        nonlocal pending
        if pending is None:
            return
        current, holder, kind, spelled = pending
        pending = None
        if holder is None:
            return  # a system or library header's own includes
        target = resolve_skipped(spelled, kind, current, quote, bracket)
        if target is None:
            if not spelled.startswith("<"):
                problems.append(f"{current}: cannot tell which file #{kind} {spelled} names")
            # else a system header met again: none of ours
        elif target not in opened:
            problems.append(f"{current}: #{kind} {spelled} names {target}, which the compiler did not open")
        else:
            edges.append((holder, target, f"#{kind} {spelled}", True))

    in_ours = False  # whether the text at hand is a repository file's
    for event in EVENT.finditer(run.stdout):
        line_marker, name, flags, kind, spelled = event.group(1, 2, 3, 4, 5)
        if line_marker is not None:
            flags = flags.split()
            name = unquote(name)
            if not stack:
                stack.append(source)
            elif b"1" in flags:
                path = name if name.startswith("<") else os.path.normpath(os.path.join(directory, name))
                if pending is not None:
                    if pending[1] is not None:
                        edges.append((pending[1], path, f"#{pending[2]} {pending[3]}", False))
                    pending = None
                opened.add(path)
                stack.append(path)
            elif b"2" in flags:
                settle_skipped()
                if len(stack) > 1:
                    stack.pop()
            holder = tree.holder(tuple(stack))
            in_ours = holder is not None and "*" not in (layer_of(holder) or ("", []))[1]
        elif kind is not None:
            settle_skipped()
            current = stack[-1] if stack else source
            pending = (current, tree.holder(tuple(stack or [source])), kind.decode(),
                       spelled.decode("utf-8", "surrogateescape").strip())
        elif not full and in_ours:
            # The quick reading copies through as text what it does not take
            # for a directive (a digraph or trigraph spelling, a comment):
            # text of ours that may name an include sends the unit to the
            # full reading.
            problems.append(f"{stack[-1]}: text that may hold an include, for the full reading")
    settle_skipped()
    return edges, opened, problems


def evaluate(tree, results):
    """(problems, failures, circles, the translation units they rest on) of
    the readings of every translation unit."""
    problems, failed, read = [], {}, set()
    uses, via = {}, {}
    for unit, (edges, opened, found) in enumerate(results):
        problems += [(unit, text) for text in found]
        read.update(p for p in map(tree.ours, opened) if p is not None)
        for holder, target, directive, _ in edges:
            target_place = tree.ours(target)
            if target_place is None:
                continue
            layer = layer_of(holder)
            if layer is None or "*" in layer[1]:
                continue
            module, included = module_of(holder), module_of(target_place)
            if module != included:
                uses.setdefault(module, set()).add(included)
                via.setdefault((module, included), (holder, unit))
            if not allowed_by(target_place, layer[1]):
                written = directive if directive[:-1].endswith(target_place) else f"{directive} ({target_place})"
                failed.setdefault(f"{holder} ({layer[0]}): {written}", unit)
    for place in sorted(read):
        if layer_of(place) is None:
            failed.setdefault(f"{place}: in no layer", None)
    circles = {}
    for module in sorted(uses):
        for included in sorted(uses[module]):
            if module < included and module in uses.get(included, ()):
                (one, at_one), (other, at_other) = via[(module, included)], via[(included, module)]
                circles[f"{module} and {included} include each other ({one}, {other})"] = (at_one, at_other)
    units = {u for u, _ in problems} | {u for u in failed.values() if u is not None}
    units |= {u for pair in circles.values() for u in pair}
    return sorted({t for _, t in problems}), sorted(failed), list(circles), units


def check(source_dir, build_dirs, jobs=4):
    """(passed, report text) for the builds' compile commands: every unit is
    read quickly, and a unit that a finding rests on again in full."""
    tree = Tree(source_dir, build_dirs)
    entries = []
    for build in build_dirs:
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            for entry in json.load(f):
                path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
                if tree.ours(path) is not None or tree.holder((path,)) is not None:
                    entries.append(entry)
    if not entries:
        return False, f"No translation unit of the repository in {', '.join(build_dirs)}\n"
    # Processes, not threads: reading the preprocessor's output takes as
    # long as writing it.
    with ProcessPoolExecutor(max_workers=jobs) if jobs > 1 else contextlib.nullcontext() as pool:
        each = pool.map if pool is not None else map
        results = list(each(functools.partial(includes_of, tree=tree, full=False), entries))
        problems, failed, circles, units = evaluate(tree, results)
        # Only full readings decide: a unit any finding rests on is read again.
        again = sorted(units)
        for unit, result in zip(again, each(functools.partial(includes_of, tree=tree, full=True),
                                            [entries[u] for u in again])):
            results[unit] = result
        if again:
            problems, failed, circles, _ = evaluate(tree, results)
    text = ""
    if problems:
        text += "The compiler's includes could not be read:\n  " + "\n  ".join(problems) + "\n"
    if failed:
        text += "A file includes what its layer may not use:\n  " + "\n  ".join(failed) + "\n"
    if circles:
        text += "Two modules take names from each other:\n  " + "\n  ".join(circles) + "\n"
    if text:
        return False, text
    return True, ("Every layer keeps to its includes, and no two modules include each other "
                  f"({len(entries)} translation units read by their compilers)\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", action="append", required=True)
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args()
    passed, text = check(args.source, args.build, args.jobs)
    sys.stdout.write(text)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
