#!/usr/bin/env python3
"""Checks that every text the code passes to the translator is a catalogue key.

Scans the C++ sources under the given folders for calls whose first argument
is a string literal (adjacent literals are joined, escapes decoded):
    TranslateUtf8("…")   FormatTranslatedUtf8("…", …)
    Translate(L"…")      FormatTranslated(L"…", …)
    TranslateStatic(L"…")  FormatTranslatedStatic(L"…", …)
    TextKey(L"…")        TextKeyUtf8("…")        (keys kept in static tables)
and fails, naming file and line, when such a literal is not a line of the key
list. Calls with a non-literal first argument are not checked. Sources in
folders named "tests" are skipped: tests pass texts that are not keys on
purpose. (Product files may well be called "list_test.cpp".)

Usage: check_keys_used.py --keys catalogue/keys.txt --root REPO DIR...
"""

import argparse
import os
import re
import sys

CALLS = {
    "TranslateUtf8", "FormatTranslatedUtf8", "Translate", "FormatTranslated",
    "TranslateStatic", "FormatTranslatedStatic", "TextKey", "TextKeyUtf8",
}
SOURCE_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh", ".inl", ".ipp")
SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v", "?": "?"}
IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
STRING_PREFIX = re.compile(r"(?:u8|u|U|L)?\"")


def unescape_key(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in "nt\\":
            out.append({"n": "\n", "t": "\t", "\\": "\\"}[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def decode_literal(body):
    """The characters of a C++ string literal's body (between the quotes)."""
    out, i = [], 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = body[i + 1]
        if nxt in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        elif nxt == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif nxt in "uU":
            digits = 4 if nxt == "u" else 8
            out.append(chr(int(body[i + 2:i + 2 + digits], 16)))
            i += 2 + digits
        else:
            out.append(SIMPLE_ESCAPES.get(nxt, nxt))
            i += 2
    return "".join(out)


def tokens(source):
    """(kind, value, line) for identifiers, string literals and single
    punctuation characters; comments, character literals and raw strings are
    stepped over."""
    i, line, n = 0, 1, len(source)
    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            i += 1
        elif c in " \t\r\f\v\\":
            i += 1
        elif source.startswith("//", i):
            end = source.find("\n", i)
            i = n if end < 0 else end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += source.count("\n", i, end)
            i = end
        elif re.match(r"(?:u8|u|U|L)?R\"", source[i:i + 4]):
            m = re.match(r"(?:u8|u|U|L)?R\"([^(\s]*)\(", source[i:])
            if not m:
                i += 1
                continue
            end = source.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            line += source.count("\n", i, end)
            yield ("raw", None, line)
            i = end
        elif STRING_PREFIX.match(source, i) and (i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")):
            m = STRING_PREFIX.match(source, i)
            start_line = line
            j = m.end()
            while j < n and source[j] != '"':
                if source[j] == "\\":
                    j += 1
                if j < n and source[j] == "\n":
                    line += 1
                j += 1
            yield ("string", source[m.end():j], start_line)
            i = j + 1
        elif c == "'":
            j = i + 1
            while j < n and source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
        elif c.isalpha() or c == "_":
            m = IDENTIFIER.match(source, i)
            yield ("identifier", m.group(0), line)
            i = m.end()
        elif c.isdigit():
            m = re.match(r"[0-9A-Za-z_.']+", source[i:])
            i += len(m.group(0))
        else:
            yield ("punct", c, line)
            i += 1


def literal_calls(source):
    """(function, text, line) for each translator call with a literal first argument."""
    toks = list(tokens(source))
    for k, (kind, value, line) in enumerate(toks):
        if kind != "identifier" or value not in CALLS:
            continue
        if k > 0 and toks[k - 1][:2] == ("punct", "."):
            continue  # a member of something else
        if k > 1 and toks[k - 1][:2] == ("punct", ">") and toks[k - 2][:2] == ("punct", "-"):
            continue
        if k + 1 >= len(toks) or toks[k + 1] != ("punct", "(", toks[k + 1][2]):
            continue
        parts = []
        j = k + 2
        while j < len(toks) and toks[j][0] == "string":
            parts.append(decode_literal(toks[j][1]))
            j += 1
        if not parts:
            continue
        if j < len(toks) and toks[j][0] == "punct" and toks[j][1] in ",)":
            yield value, "".join(parts), line


def is_test_source(relative):
    parts = relative.replace("\\", "/").split("/")
    return "tests" in parts[:-1]


def escape_for_message(text):
    return '"' + text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t") + '"'


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()

    with open(args.keys, encoding="utf-8") as f:
        keys = {unescape_key(line.rstrip("\n")) for line in f if line.rstrip("\n")}

    unknown = []
    checked = 0
    for folder in args.folders:
        top = os.path.join(args.root, folder)
        for directory, subdirs, files in os.walk(top):
            subdirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, args.root)
                if is_test_source(relative):
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    source = f.read()
                for function, text, line in literal_calls(source):
                    checked += 1
                    if text not in keys:
                        unknown.append(f"{relative}:{line}: error: {function}({escape_for_message(text)}) "
                                       "is not a key of catalogue/keys.txt")
    for item in unknown:
        print(item, file=sys.stderr)
    if unknown:
        print(f"{len(unknown)} translated literals are not catalogue keys: use the key's exact text, or add a "
              "new Korean text to catalogue/keys.txt (kept in LC_ALL=C order)", file=sys.stderr)
        return 1
    print(f"{checked} translated literals checked, all are catalogue keys")
    return 0


if __name__ == "__main__":
    sys.exit(main())
