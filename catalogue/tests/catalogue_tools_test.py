#!/usr/bin/env python3
"""The catalogue's build-time tools: the generator must refuse every broken
translation source with a message that names the problem, and the key scanner
must find exactly the literals passed to the translator."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(os.path.dirname(HERE), "tools")
GENERATOR = os.path.join(TOOLS, "generate_catalogue.py")
SCANNER = os.path.join(TOOLS, "check_keys_used.py")

KEYS = [
    "%d개 중 %s",
    "%llu바이트",
    "100%% 완료",
    "Quorbit Zip 정보",
    "Quorbit 의 서명",
    "egg: 손상된 항목 %s",
    "열기(&O)\tCtrl+O",
    "첫 줄\n둘째 줄",
]
GOOD = {
    "%d개 중 %s": "%d of %s",
    "%llu바이트": "%llu bytes",
    "100%% 완료": "100%% done",
    "Quorbit Zip 정보": "About Quorbit Zip",
    "Quorbit 의 서명": "Signature of Quorbit",
    "egg: 손상된 항목 %s": "egg: damaged entry %s",
    "열기(&O)\tCtrl+O": "&Open\tCtrl+O",
    "첫 줄\n둘째 줄": "First line\nSecond line",
}


def escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def tsv(pairs):
    return "".join(f"{escape(k)}\t{escape(v)}\n" for k, v in pairs.items())


class Generator(unittest.TestCase):
    def run_generator(self, keys_text, files):
        with tempfile.TemporaryDirectory() as folder:
            keys = os.path.join(folder, "keys.txt")
            with open(keys, "wb") as f:
                f.write(keys_text.encode("utf-8") if isinstance(keys_text, str) else keys_text)
            translations = os.path.join(folder, "translations")
            os.mkdir(translations)
            for name, content in files.items():
                with open(os.path.join(translations, name), "wb") as f:
                    f.write(content.encode("utf-8") if isinstance(content, str) else content)
            output = os.path.join(folder, "out", "data.cpp")
            result = subprocess.run([sys.executable, GENERATOR, "--keys", keys, "--translations", translations,
                                     "--output", output], capture_output=True, text=True)
            generated = None
            if os.path.exists(output):
                with open(output, encoding="utf-8") as f:
                    generated = f.read()
            return result, generated

    def keys_text(self, keys=None):
        return "".join(escape(k) + "\n" for k in (keys or KEYS))

    def assert_refused(self, translation_of, message, key=None):
        pairs = dict(GOOD)
        pairs[key] = translation_of
        result, generated = self.run_generator(self.keys_text(), {"de.tsv": tsv(pairs)})
        self.assertEqual(result.returncode, 1, f"accepted {translation_of!r} for {key!r}")
        self.assertIn(message, result.stderr)
        self.assertIn("de.tsv:", result.stderr)
        self.assertIsNone(generated, "nothing is written when a check fails")

    def test_complete_empty_and_absent_languages(self):
        result, generated = self.run_generator(self.keys_text(), {"de.tsv": tsv(GOOD), "fr.tsv": ""})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn('{kKey0, "%d of %s"}', generated)
        self.assertIn('{kKey6, "&Open\\tCtrl+O"}', generated)
        self.assertIn('{"de", 0x07, {0x0000, 0x0000, 0x0000, 0x0000}, L"Segoe UI", 0, kPairs_de, 8}', generated)
        self.assertIn('{"fr", 0x0C, {0x0000, 0x0000, 0x0000, 0x0000}, L"Segoe UI", 0, nullptr, 0}', generated)
        self.assertIn('{"zh-tw", 0x04, {0x0404, 0x0C04, 0x1404, 0x0000}, L"Microsoft JhengHei UI", 0, nullptr, 0}',
                      generated)
        self.assertIn('{"fa", 0x29, {0x0000, 0x0000, 0x0000, 0x0000}, L"Segoe UI", 1, nullptr, 0}', generated)

    def test_key_list_must_be_byte_sorted_and_unique(self):
        unsorted = self.run_generator(self.keys_text(list(reversed(KEYS))), {})[0]
        self.assertEqual(unsorted.returncode, 1)
        self.assertIn("sorts before", unsorted.stderr)
        # A line feed (0x0A) sorts before a space although "\\" (0x5C) sorts after it.
        escaped_order = self.run_generator(self.keys_text([" 가", "\n가"]), {})[0]
        self.assertEqual(escaped_order.returncode, 1)
        self.assertEqual(self.run_generator(self.keys_text(["\n가", " 가"]), {})[0].returncode, 0)
        repeated = self.run_generator(self.keys_text(KEYS[:2] + KEYS[1:]), {})[0]
        self.assertEqual(repeated.returncode, 1)
        self.assertIn("repeats the key", repeated.stderr)
        stray = self.run_generator(self.keys_text(["50% 완료"]), {})[0]
        self.assertEqual(stray.returncode, 1)
        self.assertIn("starts no printf conversion", stray.stderr)

    def test_every_key_once(self):
        missing = dict(GOOD)
        del missing["%llu바이트"]
        result = self.run_generator(self.keys_text(), {"de.tsv": tsv(missing)})[0]
        self.assertEqual(result.returncode, 1)
        self.assertIn('missing key "%llu바이트"', result.stderr)
        result = self.run_generator(self.keys_text(), {"de.tsv": tsv(GOOD) + tsv({"확인": "OK"})})[0]
        self.assertEqual(result.returncode, 1)
        self.assertIn('unknown key "확인"', result.stderr)
        result = self.run_generator(self.keys_text(), {"de.tsv": tsv(GOOD) + tsv({"%llu바이트": "%llu Byte"})})[0]
        self.assertEqual(result.returncode, 1)
        self.assertIn("key repeated from line 2", result.stderr)

    def test_printf_conversions_same_and_in_order(self):
        key = "%d개 중 %s"
        self.assert_refused("%s of %d", "printf conversions", key)
        self.assert_refused("%d of %ls", "printf conversions", key)
        self.assert_refused("%d of", "printf conversions", key)
        self.assert_refused("%d of %s %s", "printf conversions", key)
        self.assert_refused("%lu bytes", "printf conversions", "%llu바이트")
        self.assert_refused("100% done", "printf conversions", "100%% 완료")  # "% d" is a conversion
        self.assert_refused("100%", "starts no printf conversion", "100%% 완료")
        pairs = dict(GOOD)
        pairs["%d개 중 %s"] = "%d von %s (100%%)"
        self.assertEqual(self.run_generator(self.keys_text(), {"de.tsv": tsv(pairs)})[0].returncode, 0)

    def test_product_words_kept(self):
        self.assert_refused("About Quorbit-Zip", "'Quorbit Zip' appears 0 times", "Quorbit Zip 정보")
        self.assert_refused("About Quorbit", "'Quorbit Zip' appears 0 times", "Quorbit Zip 정보")
        self.assert_refused("Signature of the program", "'Quorbit' appears 0 times", "Quorbit 의 서명")
        self.assert_refused("Quorbit: signature of Quorbit", "'Quorbit' appears 2 times", "Quorbit 의 서명")

    def test_program_words_kept(self):
        self.assert_refused("Egg: damaged entry %s", "must start with 'egg: '", "egg: 손상된 항목 %s")
        self.assert_refused("damaged entry %s (egg: )", "must start with 'egg: '", "egg: 손상된 항목 %s")

    def test_line_feeds_tabs_and_shortcuts_kept(self):
        self.assert_refused("First line, second line", "0 line feeds, the key has 1", "첫 줄\n둘째 줄")
        self.assert_refused("&Open Ctrl+O", "0 tabs, the key has 1", "열기(&O)\tCtrl+O")
        self.assert_refused("&Öffnen\tStrg+O", "the shortcut after the tab must stay 'Ctrl+O'", "열기(&O)\tCtrl+O")

    def test_malformed_files(self):
        cases = [
            ({"de.tsv": tsv(GOOD).replace("&Open\\tCtrl+O", "&Open\tCtrl+O")}, "expected '<key><TAB><translation>'"),
            ({"de.tsv": tsv(GOOD).replace("&Open", "\\x&Open")}, "unknown escape '\\x'"),
            ({"de.tsv": tsv(GOOD).replace("%llu bytes", "")}, "empty translation"),
            ({"de.tsv": tsv(GOOD).encode("utf-8") + b"\xff\n"}, "not valid UTF-8"),
            ({"de.tsv": tsv(GOOD).replace("\n", "\r\n")}, "carriage return"),
            ({"xx.tsv": ""}, "not a translation language"),
            ({"ko.tsv": ""}, "not a translation language"),
        ]
        for files, message in cases:
            result = self.run_generator(self.keys_text(), files)[0]
            self.assertEqual(result.returncode, 1, message)
            self.assertIn(message, result.stderr)

    def test_project_fixture_and_key_list_pass(self):
        for keys, translations in [(os.path.join(HERE, "fixture", "keys.txt"),
                                    os.path.join(HERE, "fixture", "translations")),
                                   (os.path.join(os.path.dirname(HERE), "keys.txt"),
                                    os.path.join(os.path.dirname(HERE), "translations"))]:
            result = subprocess.run([sys.executable, GENERATOR, "--keys", keys, "--translations", translations,
                                     "--check"], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)


class Scanner(unittest.TestCase):
    def scan(self, files, keys):
        with tempfile.TemporaryDirectory() as root:
            for relative, text in files.items():
                path = os.path.join(root, relative)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            keys_path = os.path.join(root, "keys.txt")
            with open(keys_path, "w", encoding="utf-8") as f:
                f.write("".join(escape(k) + "\n" for k in keys))
            return subprocess.run([sys.executable, SCANNER, "--keys", keys_path, "--root", root, "engine", "desktop"],
                                  capture_output=True, text=True)

    def test_finds_every_form_of_literal(self):
        source = r'''
#include "catalogue/translator.h"
// TranslateUtf8("not checked in a comment")
/* Translate(L"nor in a block
   comment") */
static const wchar_t* const kNames[] = {TextKey(L"이름"), TextKey(L"크기")};
static const char* const kNarrow[] = {TextKeyUtf8("열기(&O)\tCtrl+O")};
void f(const char* message, int n) {
  TranslateUtf8(message);
  TranslateUtf8("첫 줄\n"
                "둘째 줄");
  FormatTranslatedUtf8("%s \"따옴표\" %d", message, n);
  Translate(L"경로 \\ 구분");
  FormatTranslated(L"%ls 파일", L"not a key, an argument");
  const char* s = "TranslateUtf8(\"inside a string\")";
  char c = '"'; (void)c; (void)s;
  TranslateStatic(kNames[0]);
  auto raw = R"(Translate(L"raw"))";
  menu.Translate(L"a member of something else");
  menu->TranslateUtf8("nor is this");
}
'''
        keys = ["이름", "크기", "열기(&O)\tCtrl+O", "첫 줄\n둘째 줄", '%s "따옴표" %d', "경로 \\ 구분", "%ls 파일"]
        result = self.scan({"engine/a.cpp": source}, keys)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("7 translated literals checked", result.stdout)
        result = self.scan({"engine/a.cpp": source}, keys[1:])
        self.assertEqual(result.returncode, 1)
        self.assertIn('engine/a.cpp:6: error: TextKey("이름") is not a key', result.stderr)

    def test_reports_unknown_literals_and_skips_tests(self):
        files = {
            "desktop/window/menu.cpp": 'void g() {\n  Translate(L"열기");\n  Translate(L"닫기 ");\n}\n',
            "desktop/window/tests/menu_test.cpp": 'void t() { Translate(L"아무 글"); }\n',
            "engine/list_test.cpp": 'void t() { TranslateUtf8("검사 글"); }\n',
        }
        result = self.scan(files, ["열기"])
        self.assertEqual(result.returncode, 1)
        self.assertIn('desktop/window/menu.cpp:3: error: Translate("닫기 ") is not a key', result.stderr)
        self.assertNotIn("아무 글", result.stderr)
        self.assertNotIn('menu.cpp:2', result.stderr)
        self.assertIn('engine/list_test.cpp:1: error: TranslateUtf8("검사 글")', result.stderr)


if __name__ == "__main__":
    unittest.main()
