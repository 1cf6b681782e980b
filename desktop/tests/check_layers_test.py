#!/usr/bin/env python3
"""check_layers.py against small trees, each compiled by the build's real
compilers through a compile_commands.json of its own: every include a layer
may make passes; every one it may not (a higher layer, the shell extension
taking more of the desktop than it links, a folder in no layer, two modules
that include each other) fails and names the file that makes it, however
the include is spelled and whatever kind of file holds it; an include the
compiler never carries out (#if 0, a comment) is not one.

  check_layers_test.py --work <empty folder> --cxx <C++ compiler> --cc <C compiler>
"""

import argparse
import json
import os
import shutil
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# Source, the header it includes (as written: in quotes, or in angle
# brackets when it starts with "<"), whether the check must refuse it, and
# the headers that stand at other places than the written name (a relative
# include). A tree of several sources lists them joined by "+", and their
# headers the same way, the n-th source including the n-th header; a refusal
# must name the first source. Each source also includes a system header and
# a header the build made, which are never looked at.
SHORT_CASES = [
    "catalogue/a.cpp|catalogue/translator.h|pass",
    "catalogue/a.cpp|engine/paths.h|fail",
    "engine/readers/a.cpp|engine/paths.h|pass",
    "engine/a.cpp|desktop/jobs/utf8.h|fail",
    "engine/a.h|shellext/bounded_copy.h|fail",
    "desktop/jobs/a.cpp|engine/entry_names.h|pass",
    "desktop/jobs/a.h|desktop/integration/system_integration.h|fail",
    "desktop/jobs/a.cpp|desktop/window/main_window.h|fail",
    "desktop/integration/a.cpp|desktop/jobs/utf8.h|pass",
    "desktop/integration/a_win32.cpp|desktop/window/updater_close_window.h|fail",
    "desktop/window/a.cpp|desktop/integration/updater_start.h|pass",
    "desktop/window/a.cpp|shellext/module_state.h|fail",
    "desktop/main.cpp|desktop/window/main_window.h|pass",
    "shellext/a.cpp|desktop/jobs/argument_quoting.h|pass",
    "shellext/a.cpp|desktop/jobs/win32_handles.h|pass",
    "shellext/a.cpp|desktop/jobs/archive_recognition.h|pass",
    "shellext/a.cpp|desktop/jobs/full_path.h|pass",
    "shellext/a.cpp|desktop/jobs/drop_list.h|pass",
    "shellext/a.cpp|desktop/jobs/drop_list_reader.h|fail",
    "shellext/a.cpp|desktop/jobs/full_path.hpp|fail",
    "shellext/a.cpp|desktop/jobs/utf8.h|fail",
    "shellext/a.cpp|desktop/integration/integration_paths.h|fail",
    "shellext/a.cpp|desktop/window/main_window.h|fail",
    "shellext/a.cpp|engine/paths.h|fail",
    "shellext/tests/a_test.cpp|desktop/jobs/win32_handles.h|pass",
    "desktop/tests/a_test.cpp|desktop/window/main_window.h|pass",
    "newfolder/a.cpp|catalogue/translator.h|fail",
    "desktop/a.cpp|desktop/jobs/utf8.h|pass",
    "desktop/newfolder/a.cpp|catalogue/translator.h|fail",
    "desktop/main.cpp|desktop/tests/engine_test_support.h|fail",
    "desktop/jobs/engine_runner.cpp|../window/main_window_run.h|fail|desktop/window/main_window_run.h",
    "engine/extract.cpp|../desktop/jobs/extract_journal.h|fail|desktop/jobs/extract_journal.h",
    "desktop/window/a.cpp|../jobs/utf8.h|pass|desktop/jobs/utf8.h",
    "engine/readers/a.cpp|../paths.h|pass|engine/paths.h",
    "engine/readers/a.cpp|../../desktop/jobs/utf8.h|fail|desktop/jobs/utf8.h",
    "catalogue/a.cpp|<engine/paths.h>|fail",
    "engine/a.hpp|desktop/jobs/utf8.h|fail",
    "engine/a.c|desktop/jobs/utf8.h|fail",
    "engine/a.cc|desktop/jobs/utf8.h|fail",
    "engine/a.cxx|desktop/jobs/utf8.h|fail",
    "engine/a.inl|desktop/jobs/utf8.h|fail",
    "scripts/win-deps/a.c|<stdio.h>|pass",
    "scripts/win-deps/a.c|engine/paths.h|fail",
    "desktop/jobs/a.cpp+desktop/jobs/b_win32.cpp|desktop/jobs/b.h+desktop/jobs/a.h|fail",
    "engine/a.h+engine/b_posix.cpp|engine/b.h+engine/a.h|fail",
    "engine/a.cpp+engine/b.cpp|b.h+a.h|fail|engine/a.h+engine/b.h",
    "shellext/a_windows.cpp+shellext/b.h|shellext/b.h+shellext/a.h|fail",
    "desktop/window/a_win32.cpp+desktop/window/b.cpp|desktop/window/b.h+desktop/window/c.h|pass",
    "engine/a.cpp+engine/a_win32.cpp|engine/a.h+engine/a.h|pass",
    "desktop/jobs/a_win32.cpp+desktop/jobs/a_state.h|desktop/jobs/a_state.h+desktop/jobs/a.h|pass",
    "engine/a.cpp+engine/b.cpp|engine/a_rules.h+engine/a.h|pass",
    "desktop/window/x.cpp+desktop/jobs/y.cpp|desktop/jobs/y.h+desktop/jobs/x.h|pass",
    "desktop/tests/a_test.cpp+desktop/tests/b.h|desktop/tests/b.h+desktop/tests/a_test.h|pass",
]

FORBIDDEN = '"desktop/jobs/utf8.h"'
# Trees written out whole: what each file holds, and the file a refusal
# must name (None: the check must pass). The first nine are spellings of a
# forbidden include that a reading of the text alone misses.
SPELLED_CASES = [
    ("continued on the next line", {"engine/a.cpp": "#include \\\n" + FORBIDDEN + "\n"}, "engine/a.cpp"),
    ("a comment inside", {"engine/a.cpp": "#include /* the jobs' */ " + FORBIDDEN + "\n"}, "engine/a.cpp"),
    ("through a macro", {"engine/a.cpp": "#define QB_THE_HEADER " + FORBIDDEN + "\n#include QB_THE_HEADER\n"},
     "engine/a.cpp"),
    ("a digraph", {"engine/a.cpp": "%:include " + FORBIDDEN + "\n"}, "engine/a.cpp"),
    ("#import", {"engine/a.cpp": "#import " + FORBIDDEN + "\n"}, "engine/a.cpp"),
    ("#include_next", {"engine/a.cpp": "#include_next " + FORBIDDEN + "\n"}, "engine/a.cpp"),
    (".hh", {"engine/a.cpp": '#include "engine/b.hh"\n', "engine/b.hh": "#include " + FORBIDDEN + "\n"},
     "engine/b.hh"),
    (".hxx", {"engine/a.cpp": '#include "engine/b.hxx"\n', "engine/b.hxx": "#include " + FORBIDDEN + "\n"},
     "engine/b.hxx"),
    (".ipp", {"engine/a.cpp": '#include "engine/b.ipp"\n', "engine/b.ipp": "#include " + FORBIDDEN + "\n"},
     "engine/b.ipp"),
    # The compiler passes over a header it opened before (#pragma once, an
    # include guard): the second include still counts, for its own file.
    ("a header opened before, through an allowed one",
     {"shellext/a.cpp": '#include "desktop/jobs/win32_handles.h"\n#include ' + FORBIDDEN + "\n",
      "desktop/jobs/win32_handles.h": "#include " + FORBIDDEN + "\n"}, "shellext/a.cpp"),
    ("two modules, one include passed over for its guard",
     {"engine/a.cpp": '#include "engine/c.h"\n#include "engine/b.h"\n',
      "engine/c.h": '#include "engine/b.h"\n',
      "engine/b.h": "#ifndef QB_B_H\n#define QB_B_H\n#endif\n",
      "engine/b.cpp": '#include "engine/a.h"\n', "engine/a.h": ""}, "engine/a.cpp"),
    ("in a header included by a header",
     {"desktop/jobs/a.cpp": '#include "desktop/jobs/b.h"\n',
      "desktop/jobs/b.h": '#include "desktop/jobs/c.h"\n',
      "desktop/jobs/c.h": '#include "desktop/window/main_window.h"\n', "desktop/window/main_window.h": ""},
     "desktop/jobs/c.h"),
    # What the compiler never carries out is no include.
    ("under #if 0", {"engine/a.cpp": "#if 0\n#include " + FORBIDDEN + "\n#endif\n"}, None),
    ("in a comment", {"engine/a.cpp": "/* as the jobs do it:\n#include " + FORBIDDEN + "\n*/\n"}, None),
    ("in a comment, naming a header the unit opens",
     {"desktop/window/w.cpp": '#include "desktop/jobs/j.h"\n#include "engine/e.h"\n', "desktop/jobs/j.h": "",
      "engine/e.h": '/* as the jobs do it:\n#include "desktop/jobs/j.h"\n*/\n'}, None),
]

SOURCE_KINDS = (".c", ".cc", ".cpp", ".cxx")


def short_case_files(case):
    """The files of a SHORT_CASES row: {path: content}, and the file a
    refusal must name (None when it must pass)."""
    parts = case.split("|")
    sources, headers, expected = parts[0].split("+"), parts[1].split("+"), parts[2]
    present = parts[3].split("+") if len(parts) > 3 else []
    files = {}
    for path in present:
        files[path] = ""
    for header in headers:
        if not header.startswith("<") and not present:
            files.setdefault(header, "")
    for source, header in zip(sources, headers):
        written = header if header.startswith("<") else f'"{header}"'
        files[source] = f'#include <stddef.h>\n#include "generated.h"\n  #  include {written}\n'
    return files, (sources[0] if expected == "fail" else None)


def run_case(work, number, label, files, named, cxx, cc):
    tree = os.path.join(work, f"case{number}")
    shutil.rmtree(tree, ignore_errors=True)
    build = os.path.join(tree, "build")
    os.makedirs(build)
    with open(os.path.join(build, "generated.h"), "w") as f:
        f.write("#pragma once\n")
    units = []
    for path, text in files.items():
        full = os.path.join(tree, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            # GCC takes two files of one content and time for one under
            # #pragma once: each header says its own name.
            f.write(text if path.endswith(SOURCE_KINDS) else f"#pragma once\n// {path}\n{text}")
        if path.endswith(SOURCE_KINDS):
            units.append(path)
    # A header of the case that no source includes is opened by a test.
    os.makedirs(os.path.join(tree, "tests"), exist_ok=True)
    for k, path in enumerate(p for p in files if not p.endswith(SOURCE_KINDS)):
        unit = f"tests/opens_{k}.cpp"
        with open(os.path.join(tree, unit), "w") as f:
            f.write(f'#include "{path}"\n')
        units.append(unit)
    commands = []
    for unit in units:
        compiler, standard = (cc, "-std=c11") if unit.endswith(".c") else (cxx, "-std=c++20")
        commands.append({"directory": build, "file": os.path.join(tree, unit),
                         "command": f"{compiler} -I{tree} -I{build} {standard} -o {unit}.o -c {tree}/{unit}"})
    with open(os.path.join(build, "compile_commands.json"), "w") as f:
        json.dump(commands, f)
    passed, text = check_layers.check(tree, [build], jobs=1)
    if named is None and not passed:
        return f"{label}: refused:\n{text}"
    if named is not None and (passed or f"{named} (" not in text and f"{named}," not in text
                              and f"{named}:" not in text):
        return f"{label}: not refused by name ({named}):\n{text}"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--work", required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--cc", required=True)
    args = parser.parse_args()
    cases = [(case, *short_case_files(case)) for case in SHORT_CASES]
    cases += [(label, {FORBIDDEN.strip('"'): "", **files}, named) for label, files, named in SPELLED_CASES]
    with ThreadPoolExecutor(max_workers=4) as pool:
        wrong = [w for w in pool.map(lambda n: run_case(args.work, n, *cases[n], args.cxx, args.cc),
                                     range(len(cases))) if w]
    if wrong:
        sys.stdout.write("\n".join(wrong) + "\n")
        return 1
    sys.stdout.write(f"The layer check passes and refuses what it should ({len(cases)} trees)\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
