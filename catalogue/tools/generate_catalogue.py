#!/usr/bin/env python3
"""Generates the catalogue's constant tables from the key list and the
translation sources, after checking that the sources keep the invariants the
translator relies on. Any violation fails with one line per problem
("file:line: message") and writes nothing.

Inputs
  keys file           one Korean source text per line, escaped: "\\n" line
                      feed, "\\t" tab, "\\\\" backslash; sorted by the UTF-8
                      bytes of the unescaped texts, each once.
  translations folder <code>.tsv per language (not Korean): UTF-8, one line
                      per key, "<key>\\t<translation>", both fields escaped like
                      the keys. A file that is absent or holds no pairs leaves
                      the language without translations (the translator then
                      shows the Korean text); otherwise it must hold every key.

Usage
  generate_catalogue.py --keys K --translations DIR --output FILE.cpp
  generate_catalogue.py --keys K --translations DIR --check   (no output)
"""

import argparse
import os
import re
import sys

# Row order is the language index used by the programs; row 0 is the
# language of the source texts.
LANGUAGES = [
    # code, primary LANGID, exact LANGIDs, UI font face, right to left
    ("ko", 0x12, (), "Malgun Gothic", False),
    ("en", 0x09, (), "Segoe UI", False),
    ("ja", 0x11, (), "Yu Gothic UI", False),
    ("zh-cn", 0x04, (), "Microsoft YaHei UI", False),
    ("zh-tw", 0x04, (0x0404, 0x0C04, 0x1404), "Microsoft JhengHei UI", False),
    ("de", 0x07, (), "Segoe UI", False),
    ("fr", 0x0C, (), "Segoe UI", False),
    ("es", 0x0A, (), "Segoe UI", False),
    ("nl", 0x13, (), "Segoe UI", False),
    ("ru", 0x19, (), "Segoe UI", False),
    ("ms", 0x3E, (), "Segoe UI", False),
    ("vi", 0x2A, (), "Segoe UI", False),
    ("nb", 0x14, (), "Segoe UI", False),
    ("sv", 0x1D, (), "Segoe UI", False),
    ("sk", 0x1B, (), "Segoe UI", False),
    ("ar", 0x01, (), "Segoe UI", True),
    ("uk", 0x22, (), "Segoe UI", False),
    ("it", 0x10, (), "Segoe UI", False),
    ("id", 0x21, (), "Segoe UI", False),
    ("cs", 0x05, (), "Segoe UI", False),
    ("th", 0x1E, (), "Leelawadee UI", False),
    ("tr", 0x1F, (), "Segoe UI", False),
    ("fa", 0x29, (), "Segoe UI", True),
    ("pt", 0x16, (), "Segoe UI", False),
    ("pl", 0x15, (), "Segoe UI", False),
    ("hi", 0x39, (), "Nirmala UI", False),
]
SOURCE_LANGUAGE = "ko"

# A printf conversion as the platforms' formatters read it: flags, width,
# precision, length modifier, conversion. "%%" is a literal percent sign.
CONVERSION = re.compile(
    r"%(?:%|(?P<spec>[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*)?)?"
    r"(?:hh|h|ll|l|L|j|z|t|q|I64|I32|I)?[diouxXeEfFgGaAcspn]))")
PRODUCT_WORDS = ("Quorbit Zip", "Quorbit")
# Engine messages start with the name of the program part that reports them
# ("egg: ", "extract: "); they are not translated.
PROGRAM_WORD = re.compile(r"^([a-z][a-z0-9]*): ")
MAX_REPORTED = 60


class Problems:
    def __init__(self):
        self.items = []

    def add(self, path, line, message):
        where = f"{path}:{line}" if line else path
        self.items.append(f"{where}: error: {message}")

    def __bool__(self):
        return bool(self.items)


def unescape(text, path, line, problems):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            nxt = text[i + 1] if i + 1 < len(text) else ""
            if nxt == "n":
                out.append("\n")
            elif nxt == "t":
                out.append("\t")
            elif nxt == "\\":
                out.append("\\")
            else:
                problems.add(path, line, f"unknown escape '\\{nxt}' (only \\n, \\t and \\\\ exist)")
                return None
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_lines(path, problems):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        problems.add(path, 0, f"cannot read: {e.strerror}")
        return None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        line = data[: e.start].count(b"\n") + 1
        problems.add(path, line, "not valid UTF-8")
        return None
    if text.startswith("\ufeff"):
        problems.add(path, 1, "starts with a byte order mark")
        return None
    if "\r" in text:
        problems.add(path, text[: text.index("\r")].count("\n") + 1, "carriage return (use LF line ends)")
        return None
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def conversions(text):
    """The conversion specifications in order, or None when a '%' starts none."""
    specs = []
    i = 0
    while True:
        i = text.find("%", i)
        if i < 0:
            return specs
        m = CONVERSION.match(text, i)
        if not m:
            return None
        if m.group("spec") is not None:
            specs.append(m.group(0))
        i = m.end()


def read_keys(path, problems):
    lines = read_lines(path, problems)
    if lines is None:
        return None
    keys = []
    for number, raw in enumerate(lines, 1):
        if raw == "":
            problems.add(path, number, "empty key")
            continue
        key = unescape(raw, path, number, problems)
        if key is None:
            continue
        if conversions(key) is None:
            problems.add(path, number, "a '%' that starts no printf conversion (write %% for a percent sign)")
        if keys and key.encode() <= keys[-1][1].encode():
            what = "repeats the key" if key == keys[-1][1] else "sorts before the key"
            problems.add(path, number, f"{what} on line {keys[-1][0]} (keys are kept in byte order: LC_ALL=C)")
        keys.append((number, key))
    return [key for _, key in keys]


def check_translation(key, translation, path, line, problems):
    def fail(message):
        problems.add(path, line, message)

    if translation == "":
        fail("empty translation")
        return
    key_specs = conversions(key)
    specs = conversions(translation)
    if specs is None:
        fail("a '%' that starts no printf conversion (write %% for a percent sign)")
    elif specs != key_specs:
        fail(f"printf conversions {specs} differ from the key's {key_specs} (same ones, same order)")
    for word in PRODUCT_WORDS:
        if translation.count(word) != key.count(word):
            fail(f"'{word}' appears {translation.count(word)} times, the key has it {key.count(word)} times")
    prefix = PROGRAM_WORD.match(key)
    if prefix and not translation.startswith(prefix.group(0)):
        fail(f"must start with '{prefix.group(0)}' like the key")
    if translation.count("\n") != key.count("\n"):
        fail(f"{translation.count(chr(10))} line feeds, the key has {key.count(chr(10))}")
    if translation.count("\t") != key.count("\t"):
        fail(f"{translation.count(chr(9))} tabs, the key has {key.count(chr(9))}")
    elif "\t" in key:
        shortcut = key.rsplit("\t", 1)[1]
        if translation.rsplit("\t", 1)[1] != shortcut:
            fail(f"the shortcut after the tab must stay '{shortcut}'")


def read_translations(path, keys, key_set, problems):
    """Pairs (key, translation) in key order, [] for no pairs, None on failure."""
    if not os.path.exists(path):
        return []
    lines = read_lines(path, problems)
    if lines is None:
        return None
    found = {}
    before = len(problems.items)
    for number, raw in enumerate(lines, 1):
        if raw.strip() == "":
            continue
        if raw.count("\t") != 1:
            problems.add(path, number, f"expected '<key><TAB><translation>', found {raw.count(chr(9))} tabs")
            continue
        raw_key, raw_translation = raw.split("\t")
        key = unescape(raw_key, path, number, problems)
        translation = unescape(raw_translation, path, number, problems)
        if key is None or translation is None:
            continue
        if key not in key_set:
            problems.add(path, number, f"unknown key {escape_for_message(key)}")
            continue
        if key in found:
            problems.add(path, number, f"key repeated from line {found[key][0]}")
            continue
        found[key] = (number, translation)
        check_translation(key, translation, path, number, problems)
    if not found and len(problems.items) == before:
        return []
    missing = [key for key in keys if key not in found]
    for key in missing[:MAX_REPORTED]:
        problems.add(path, 0, f"missing key {escape_for_message(key)} (a translated language needs a line "
                              "for every key of the key list)")
    if len(problems.items) != before:
        return None
    return [(key, found[key][1]) for key in keys]


def escape_for_message(text):
    return '"' + text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t") + '"'


def c_literal(text):
    """A C++ string literal of `text`; non-ASCII stays raw UTF-8 so the file reads."""
    out = ['"']
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == '"':
            out.append('\\"')
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20 or ord(c) == 0x7F:
            out.append(f"\\{ord(c):03o}")
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def generate(keys, translations):
    out = []
    out.append("// Generated by catalogue/tools/generate_catalogue.py from the key list and the")
    out.append("// translation sources. Do not edit; edit the sources instead.")
    out.append('#include "catalogue/catalogue.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    for index, key in enumerate(keys):
        out.append(f"constexpr char kKey{index}[] = {c_literal(key)};")
    out.append("")
    for code, _, _, _, _ in LANGUAGES:
        pairs = translations.get(code) or []
        if not pairs:
            continue
        out.append(f"constexpr TranslationPair kPairs_{code.replace('-', '_')}[] = {{")
        for index, (_, translation) in enumerate(pairs):
            out.append(f"    {{kKey{index}, {c_literal(translation)}}},")
        out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const char* const CatalogueKeys[] = {")
    for index in range(len(keys)):
        out.append(f"    kKey{index},")
    if not keys:
        out.append("    nullptr,")
    out.append("};")
    out.append(f"const int CatalogueKeyCount = {len(keys)};")
    out.append("")
    out.append("const LanguageRow LanguageTable[LanguageCount] = {")
    for code, primary, exact, face, rtl in LANGUAGES:
        ids = list(exact) + [0] * (4 - len(exact))
        ids_text = ", ".join(f"0x{i:04X}" for i in ids)
        pairs = translations.get(code) or []
        if pairs:
            name = f"kPairs_{code.replace('-', '_')}"
            pair_text = f"{name}, {len(pairs)}"
        else:
            pair_text = "nullptr, 0"
        out.append(f'    {{"{code}", 0x{primary:02X}, {{{ids_text}}}, L"{face}", {1 if rtl else 0}, {pair_text}}},')
    out.append("};")
    out.append("")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--translations", required=True)
    parser.add_argument("--output")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if not args.check and not args.output:
        parser.error("--output or --check is required")

    problems = Problems()
    keys = read_keys(args.keys, problems)
    translations = {}
    known = {code for code, *_ in LANGUAGES}
    if os.path.isdir(args.translations):
        for name in sorted(os.listdir(args.translations)):
            if name.endswith(".tsv") and name[:-4] not in known - {SOURCE_LANGUAGE}:
                problems.add(os.path.join(args.translations, name), 0,
                             "not a translation language of the table (Korean is the source)")
    if keys is not None and not problems:
        key_set = set(keys)
        for code, *_ in LANGUAGES:
            if code == SOURCE_LANGUAGE:
                continue
            path = os.path.join(args.translations, f"{code}.tsv")
            translations[code] = read_translations(path, keys, key_set, problems)

    if problems:
        shown = problems.items[:MAX_REPORTED]
        for item in shown:
            print(item, file=sys.stderr)
        if len(problems.items) > len(shown):
            print(f"... and {len(problems.items) - len(shown)} more", file=sys.stderr)
        print("catalogue check failed: fix the key list or translations above", file=sys.stderr)
        return 1
    if args.check:
        return 0

    text = generate(keys, translations)
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    temporary = args.output + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(temporary, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
