#!/usr/bin/python3
"""End-to-end test of the web outputs: zub runs on tests/e2e/web/board.txt (hostile names and
descriptions) and on the demo board (demo/board.txt) at fixed times; headless Chromium loads the
pages from file://, and the checks read the rendered DOM, type into the search box and follow what
it finds; the Atom feeds are read with feedparser and checked against the Atom rules. Screenshots
of both index pages go to --out (the demo's as tools/demo-screenshot takes it for the README).

Chromium and python3-feedparser are Debian packages. Without them the test fails when CI is set
(CI installs them) and is skipped (exit code 77) otherwise."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cdp  # noqa: E402

ATOM = "{http://www.w3.org/2005/Atom}"
FAKE_NOW = "2026-06-15 12:00:00"
HOSTILE_AREA = "hostile<script>window.pwned=3</script>'&"

args = None


def run_zub(board, when=FAKE_NOW):
    """Runs zub in `board` on its zub.cfg with the clock at `when` (UTC); returns its output."""
    environment = dict(os.environ, TZ="UTC", NO_FAKE_STAT="1",
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    done = subprocess.run(["faketime", "-f", when, args.zub, "-c" + os.path.join(board, "zub.cfg")],
                          cwd=board, env=environment, capture_output=True, text=True,
                          errors="replace")
    if done.returncode != 0:
        raise AssertionError(f"zub ended with {done.returncode}:\n{done.stdout}{done.stderr}")
    return done.stdout


class WebOutputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="zub-web-")
        cls.board = os.path.join(cls.temp, "board")
        subprocess.run([args.mkboard, os.path.join(HERE, "board.txt"), cls.board], check=True,
                       env=dict(os.environ, TZ="UTC"), stdout=subprocess.DEVNULL)
        cls.www = os.path.join(cls.board, "www")
        # Left by an earlier run: a page of an area that is gone, and a file of the sysop's own.
        for name, text in (("a-gone.area.html", "old"), ("about.html", "mine")):
            with open(os.path.join(cls.www, name), "w") as out:
                out.write(text)
        cls.console = run_zub(cls.board)
        cls.browser = cdp.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.temp, ignore_errors=True)

    def url(self, name):
        return "file://" + os.path.join(self.www, name)

    def open(self, name, scripts=True, dark=False):
        b = self.browser
        b.page("Emulation.setScriptExecutionDisabled", {"value": not scripts})
        b.page("Emulation.setEmulatedMedia", {"features": [
            {"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})
        b.open(self.url(name))

    def texts(self, selector):
        return self.browser.evaluate(
            f"[...document.querySelectorAll({selector!r})].map(e => e.textContent)")

    def search(self, query):
        """Types `query` into a fresh search box; the status line and the results (name, area,
        link) once the search has answered."""
        b = self.browser
        self.open("index.html")
        b.evaluate("document.getElementById('q').focus()")
        b.type_text(query)
        status = b.wait_for("(s => /found/.test(s) && s)(document.getElementById('status')"
                            ".textContent)")
        self.assertTrue(status, f"the search for {query!r} never answered")
        results = b.evaluate("[...document.querySelectorAll('#results li')].map(li => "
                             "[li.querySelector('a').textContent, li.querySelector('.where')"
                             ".textContent, li.querySelector('a').getAttribute('href')])")
        return status, results

    def test_index_shows_the_areas_and_divisions_the_section_may_see(self):
        self.open("index.html")
        self.assertEqual(self.browser.evaluate("document.querySelector('h1').textContent"),
                         "Web & <Test> Board")
        self.assertEqual(self.texts(".areas tbody td.name a"), ["util.dos", "games", HOSTILE_AREA])
        self.assertEqual(self.texts(".division h2"), ["util"])
        self.assertEqual(self.texts(".division > p"), ["Utilities & <tools>"])
        rows = self.browser.evaluate("[...document.querySelectorAll('.areas tbody tr')].map(r => "
                                     "[...r.cells].slice(2).map(c => c.textContent))")
        self.assertEqual(rows, [["3", "514 KB", "1"], ["1", "\u2013", ""],
                                ["4", "1000 bytes", "3"]])
        self.assertIn("8 files in 3 areas", self.browser.evaluate(
            "document.querySelector('.summary').textContent"))
        # Every link of the index leads to a page of the run; nothing hidden has one.
        for href in self.browser.evaluate(
                "[...document.querySelectorAll('main a')].map(a => a.getAttribute('href'))"):
            self.assertTrue(os.path.isfile(os.path.join(self.www, href)), href)
        pages = sorted(n for n in os.listdir(self.www) if n.startswith("a-"))
        self.assertEqual(len(pages), 3, pages)
        for secret in ("SECRET.ZIP", "PRIVATE.ZIP", "uploads", "sys.private"):
            for name in os.listdir(self.www):
                with open(os.path.join(self.www, name), "rb") as page:
                    self.assertNotIn(secret.encode(), page.read(), name)
        # Self-contained: the page asked for nothing but its own file.
        self.assertEqual([u for u in self.browser.requested_urls()
                          if not u.startswith("file://")], [])

    def test_area_page_lists_entries_as_the_all_files_list(self):
        self.open("a-util.dos.html")
        rows = self.browser.evaluate("""[...document.querySelectorAll('table.files tbody tr')]
            .map(r => [r.id, r.className, ...[...r.cells].map(c => c.textContent)])""")
        self.assertEqual(rows, [
            ["", "comment", "- DOS utilities: archivers and viewers"],
            ["f1", "new", "PKZ204G.EXEnew", "202574", "06-10-26",
             "PKZIP 2.04g archiver\nself-extracting, with PKUNZIP"],
            ["f2", "", "LIST98.ZIP", "94221", "06-04-26", "LIST 9.8 text file viewer"],
            ["f3", "", "ARJ250.EXE", "229211", "09-15-95", "ARJ 2.50 archiver"],
            ["f4", "", "GONE.ZIP", "missing", "", "An old viewer that was deleted"],
        ])
        links = self.browser.evaluate(
            "[...document.querySelectorAll('.files td:first-child a')]"
            ".map(a => a.getAttribute('href'))")
        # Links name the files as the download directory spells them; a missing file has none.
        self.assertEqual(links, ["/dl/dos/PKZ204G.EXE", "/dl/dos/list98.zip", "/dl/dos/ARJ250.EXE"])
        self.assertEqual(self.texts(".crumbs"), ["Web & <Test> Board \u203a util"])
        self.open("a-games.html")
        self.assertEqual(self.texts(".files td:nth-child(2)"), ["\u2013"])
        self.assertEqual(self.texts(".files td:first-child a"), [])

    def test_hostile_names_and_descriptions_are_shown_as_text(self):
        hostile = [n for n in os.listdir(self.www) if n.startswith("a-hostile")]
        self.assertEqual(len(hostile), 1)
        self.assertRegex(hostile[0], r"^a-[A-Za-z0-9._~-]+\.html$")
        for name in ("index.html", hostile[0]):
            self.open(name)
            self.assertIsNone(self.browser.evaluate("window.pwned"), name)
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('script, img, h1').length"),
                         1)
        self.assertEqual(self.texts("h1"), [HOSTILE_AREA])
        self.assertEqual(self.texts(".lead"), ["<img src=x onerror=window.pwned=4> & 'quoted'"])
        self.assertEqual(self.texts("tr.comment td"),
                         [" <script>window.pwned=1</script> a comment line"])
        self.assertEqual(self.texts(".files tr:not(.comment) td:first-child"), [
            "<b>bold<b>.zipnew", "A&B'C.ZIPnew", "GROSSE.TXTnew", "OLD.TXT"])
        self.assertEqual(self.texts(".files td:nth-child(4)"), [
            "<script>window.pwned=2</script>",
            "\"quotes\" & 'apostrophes' &amp; </td></tr></table><h1>broken</h1>",
            "Gr\u00f6\u00dfe \u2554\u2550\u2557 Stra\u00dfe \u00a2ent \u00bbok\u00ab",
            "An old file; <!-- comment --> ]]> " + self.board,
        ])
        self.assertEqual(self.browser.evaluate("document.querySelector('.files td a').href"),
                         "https://files.example.org/hostile%3Cscript%3Ewindow.pwned%3D3%3C%2F"
                         "script%3E%27%26/%3Cb%3Ebold%3Cb%3E.zip")

    def test_search_finds_files_by_name_and_by_words_of_the_description(self):
        cases = [
            ("pkzip", ["PKZ204G.EXE"]),              # a word of the description
            ("list9", ["LIST98.ZIP"]),               # part of a name
            ("archiver", ["PKZ204G.EXE", "ARJ250.EXE"]),
            ("ARCHIVER arj", ["ARJ250.EXE"]),         # every word must match
            ("self-ex", []),                         # words of the index hold no hyphen
            ("self ext", ["PKZ204G.EXE"]),            # continuation lines are searched too
            ("gr\u00f6", ["GROSSE.TXT"]),            # code page 437 letters, in lower case
            ("<b>", ["<b>bold<b>.zip"]),
            ("doom", ["DOOM.ZIP"]),
            ("secret", []),                          # hidden areas are not in the index
            ("zzzzz", []),
        ]
        for query, names in cases:
            with self.subTest(query=query):
                status, results = self.search(query)
                self.assertEqual([r[0] for r in results], names)
                self.assertEqual(status, "No file found." if not names else
                                 "1 file found." if len(names) == 1 else
                                 f"{len(names)} files found.")
        # A result leads to its row on its area page.
        status, results = self.search("ARJ250")
        self.assertEqual(results, [["ARJ250.EXE", "util.dos", "a-util.dos.html#f3"]])
        self.browser.open(self.url(results[0][2]))
        self.assertEqual(self.browser.evaluate("document.querySelector(':target td').textContent"),
                         "ARJ250.EXE")
        # The fragment #search= fills the box when the page loads.
        self.browser.open(self.url("index.html#search=pkzip"))
        self.assertTrue(self.browser.wait_for(
            "document.querySelectorAll('#results li').length === 1"))
        self.search("arc")
        self.browser.screenshot(os.path.join(args.out, "web-index.png"))

    def test_pages_work_without_javascript_and_follow_the_colour_scheme(self):
        self.open("index.html", scripts=False)
        self.assertTrue(self.browser.evaluate("document.getElementById('search').hidden"))
        self.assertEqual(len(self.texts(".areas tbody tr")), 3)
        self.open("a-util.dos.html", scripts=False)
        self.assertEqual(len(self.texts("table.files tbody tr")), 5)
        background = "getComputedStyle(document.body).backgroundColor"
        light = self.browser.evaluate(background)
        self.open("a-util.dos.html", dark=True)
        self.assertNotEqual(self.browser.evaluate(background), light)
        self.open("a-util.dos.html")
        self.assertEqual(self.browser.evaluate(background), light)

    def test_files_are_published_whole_and_stale_pages_removed(self):
        names = os.listdir(self.www)
        self.assertEqual([n for n in names if n.endswith(".zub-new")], [])
        self.assertNotIn("a-gone.area.html", names)
        self.assertIn("about.html", names)
        self.assertIn("search-names.js", names)

    def test_feeds_follow_the_atom_rules_and_keep_their_ids(self):
        import feedparser
        path = os.path.join(self.www, "new.atom")
        feed = feedparser.parse(path)
        self.assertFalse(feed.bozo, feed.get("bozo_exception"))
        self.assertEqual(feed.feed.title, "Web & <Test> Board: new files")
        self.assertEqual([e.title for e in feed.entries],
                         ["<b>bold<b>.zip", "A&B'C.ZIP", "GROSSE.TXT", "PKZ204G.EXE"])
        self.assertEqual([e.updated for e in feed.entries],
                         ["2026-06-14T09:00:00Z", "2026-06-13T09:00:00Z", "2026-06-12T09:00:00Z",
                          "2026-06-10T08:00:00Z"])
        self.assertEqual(feed.entries[3].id,
                         "tag:files.example.org,2026-06-10:util.dos/PKZ204G.EXE")
        first = feed.entries[0]
        self.assertEqual(first.tags[0].term, HOSTILE_AREA)
        self.assertNotIn("<script", first.content[0].value)
        self.assertIn("&lt;script&gt;window.pwned=2", first.content[0].value)
        self.assertIn("Gr\u00f6\u00dfe \u2554\u2550\u2557", feed.entries[2].content[0].value)
        enclosure = [l.href for l in feed.entries[3].links if l.rel == "enclosure"]
        self.assertEqual(enclosure, ["/dl/dos/PKZ204G.EXE"])
        alternate = [l.href for l in feed.entries[3].links if l.rel == "alternate"]
        self.assertEqual(alternate, ["a-util.dos.html#f1"])

        # The Atom rules: the feed has id, title, updated and an author; every entry has id,
        # title and updated; ids are unique.
        sysop = os.path.join(self.board, "sysop.atom")
        for document in (path, sysop):
            root = ElementTree.parse(document).getroot()
            self.assertEqual(root.tag, ATOM + "feed")
            for child in ("id", "title", "updated", "author"):
                self.assertIsNotNone(root.find(ATOM + child), (document, child))
            ids = []
            for entry in root.findall(ATOM + "entry"):
                for child in ("id", "title", "updated"):
                    self.assertTrue(entry.findtext(ATOM + child), (document, child))
                ids.append(entry.findtext(ATOM + "id"))
            self.assertEqual(len(ids), len(set(ids)), document)
        sysop_feed = feedparser.parse(sysop)
        self.assertFalse(sysop_feed.bozo)
        # The sysop sees every area; without a web address the ids are made of the file's path.
        self.assertIn("SECRET.ZIP", [e.title for e in sysop_feed.entries])
        self.assertTrue(sysop_feed.feed.id.startswith("tag:zub.invalid,2026:"))

        # A later run keeps each file's entry id; files no longer new leave the feed.
        ids = [e.id for e in feed.entries]
        copy = os.path.join(self.temp, "rerun")
        shutil.copytree(self.board, copy, symlinks=True)
        with open(os.path.join(copy, "zub.cfg")) as config:
            text = config.read().replace(self.board, copy)
        with open(os.path.join(copy, "zub.cfg"), "w") as config:
            config.write(text)
        run_zub(copy, "2026-06-18 12:00:00")
        later = feedparser.parse(os.path.join(copy, "www", "new.atom"))
        self.assertEqual([e.id for e in later.entries], ids[:3])


class DemoBoard(unittest.TestCase):
    """The demo board's file section, as a new sysop first sees it."""

    @classmethod
    def setUpClass(cls):
        cls.temp = tempfile.mkdtemp(prefix="zub-web-demo-")
        cls.board = os.path.join(cls.temp, "board")
        subprocess.run([args.mkboard, os.path.join(HERE, "..", "..", "..", "demo", "board.txt"),
                        cls.board], check=True, env=dict(os.environ, TZ="UTC"),
                       stdout=subprocess.DEVNULL)
        run_zub(cls.board, "2026-12-01 12:00:00")
        cls.browser = cdp.Browser()
        cls.browser.page("Emulation.setDeviceMetricsOverride",
                         {"width": 1000, "height": 760, "deviceScaleFactor": 1, "mobile": False})

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.temp, ignore_errors=True)

    def test_index_and_search_of_the_demo_board(self):
        b = self.browser
        b.open("file://" + os.path.join(self.board, "www", "files", "index.html"))
        self.assertEqual(b.evaluate("document.querySelector('h1').textContent"), "The Demo Board")
        self.assertEqual(b.evaluate("[...document.querySelectorAll('.division h2')]"
                                    ".map(e => e.textContent)"), ["util", "games"])
        self.assertEqual(b.evaluate("[...document.querySelectorAll('.areas tbody td.name a')]"
                                    ".map(e => e.textContent)"),
                         ["util.dos", "util.linux", "games.arcade", "cdrom"])
        self.assertIn("14 files in 4 areas", b.evaluate(
            "document.querySelector('.summary').textContent"))
        b.evaluate("document.getElementById('q').focus()")
        b.type_text("arc")
        self.assertTrue(b.wait_for("document.querySelectorAll('#results li').length > 0"))
        self.assertEqual(b.evaluate("[...document.querySelectorAll('#results li a')]"
                                    ".map(a => a.textContent)"),
                         ["PKZ204G.EXE", "ARJ250.EXE", "QVIEW28.ZIP", "ZIP2EXE.ZIP"])
        b.evaluate("document.activeElement.blur()")
        shot = os.path.join(args.out, "demo-index.png")
        b.screenshot(shot, width=1000, height=760)
        # The README shows this page: its picture must be the page as the demo writes it now.
        if args.readme_png:
            with open(shot, "rb") as taken, open(args.readme_png, "rb") as shown:
                self.assertTrue(taken.read() == shown.read(),
                                f"{args.readme_png} is not the demo's index page as it is now "
                                f"({shot}): run tools/demo-screenshot")


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--zub", required=True)
    parser.add_argument("--mkboard", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--readme-png", help="the README's picture of the demo's index page")
    args, rest = parser.parse_known_args()
    args.zub, args.mkboard, args.out = map(os.path.abspath, (args.zub, args.mkboard, args.out))
    os.makedirs(args.out, exist_ok=True)
    missing = []
    if not os.access(cdp.CHROMIUM, os.X_OK):
        missing.append("chromium (" + cdp.CHROMIUM + ")")
    try:
        import feedparser  # noqa: F401
    except ImportError:
        missing.append("python3-feedparser")
    if shutil.which("faketime") is None:
        missing.append("faketime")
    if missing:
        print("web test: missing " + ", ".join(missing) + " (apt-get install chromium "
              "python3-feedparser faketime)")
        sys.exit(1 if os.environ.get("CI") else 77)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
