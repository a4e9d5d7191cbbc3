"""Installing: make install into a staging directory lays out the programs,
the demo questions, the manual pages and the guides; the manual pages
render without warnings; a sysop's build needs no test framework."""
import glob
import gzip
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbterm  # noqa: E402

MAN_DIR = os.path.join(bbterm.SOURCE, "docs", "man")
PAGES = sorted(glob.glob(os.path.join(MAN_DIR, "*.[1-8]")))
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"]
QUESTION_FILES = ["TV.DAT", "SPORTS.DAT", "GEOG.DAT", "HIST.DAT", "MUSIC.DAT"]
GUIDES = ["sysop.md", "settings.md", "brainmaint.md", "brainq.md", "league.md"]


def expected_tree():
    """Every file an install puts under the prefix, with its mode."""
    files = {f"bin/{p}": 0o755 for p in ("brainbrawl", "brainmaint", "brainq", "brainleague")}
    files.update({f"share/brainbrawl/questions/{q}": 0o644 for q in QUESTION_FILES})
    files.update({f"share/man/man{p[-1]}/{p}.gz": 0o644
                  for p in ("brainbrawl.6", "brainleague.8", "brainmaint.8", "brainq.1")})
    for doc in ("README.md", "changelog.gz", "copyright"):
        files[f"share/doc/brainbrawl/{doc}"] = 0o644
    files.update({f"share/doc/brainbrawl/docs/{g}": 0o644 for g in GUIDES})
    return files


def make_env():
    # This test may run under make test: its jobserver is not ours.
    return {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


def render(page, *options):
    return subprocess.run(["groff", "-man", "-Tutf8", *options, page], capture_output=True, text=True)


class ManualPages(unittest.TestCase):
    def test_the_four_pages_are_there(self):
        self.assertEqual([os.path.basename(p) for p in PAGES], ["brainbrawl.6", "brainleague.8", "brainmaint.8", "brainq.1"])

    def test_pages_render_without_warnings(self):
        for page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                r = render(page, "-ww", "-z")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")

    def test_pages_have_the_usual_sections_in_order(self):
        for page in PAGES:
            with self.subTest(page=os.path.basename(page)):
                text = re.sub(r".\x08", "", render(page, "-P-c").stdout)
                headings = [line for line in text.splitlines() if re.fullmatch(r"[A-Z][A-Z ]+", line)]
                self.assertEqual([h for h in headings if h in SECTIONS], SECTIONS)

    @unittest.skipUnless(shutil.which("lexgrog"), "man-db's lexgrog is not installed")
    def test_name_lines_are_what_whatis_reads(self):
        for page in PAGES:
            name = os.path.basename(page).rsplit(".", 1)[0]
            with self.subTest(page=name):
                r = subprocess.run(["lexgrog", page], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertRegex(r.stdout, rf': "{name} - \S')

    def test_brainq_page_names_every_command_of_its_usage(self):
        usage = subprocess.run([bbterm.program("brainq"), "--help"], capture_output=True, text=True, check=True).stdout
        commands = set(re.findall(r"\b((?:import|export|check)-(?:questions|players))\b", usage))
        self.assertEqual(len(commands), 6, usage)
        synopsis = render(os.path.join(MAN_DIR, "brainq.1"), "-P-c").stdout.split("DESCRIPTION")[0]
        for c in sorted(commands):
            self.assertIn(c, re.sub(r".\x08", "", synopsis))


class Install(unittest.TestCase):
    def setUp(self):
        self.dest = tempfile.mkdtemp(prefix="bb-install-")

    def tearDown(self):
        shutil.rmtree(self.dest, ignore_errors=True)

    def make_install(self, *variables):
        r = subprocess.run(["make", "-C", bbterm.SOURCE, "install", f"RELEASE={bbterm.BUILD}",
                            f"DESTDIR={self.dest}", *variables],
                           capture_output=True, text=True, env=make_env())
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def installed(self):
        found = {}
        for root, _, files in os.walk(self.dest):
            for f in files:
                path = os.path.join(root, f)
                found[os.path.relpath(path, self.dest)] = os.stat(path).st_mode & 0o777
        return found

    def test_make_install_lays_out_the_files_under_the_prefix(self):
        for prefix, variables in (("usr", ["PREFIX=/usr"]), ("usr/local", []), ("opt/bb", ["PREFIX=/opt/bb"])):
            with self.subTest(prefix=prefix):
                shutil.rmtree(self.dest)
                os.mkdir(self.dest)
                self.make_install(*variables)
                want = {f"{prefix}/{k}": mode for k, mode in expected_tree().items()}
                self.assertEqual(self.installed(), want)

    def test_installed_data_and_pages_are_the_built_and_written_ones(self):
        self.make_install("PREFIX=/usr")
        usr = os.path.join(self.dest, "usr")
        pairs = [(os.path.join(bbterm.BUILD, "demo", "game", q), f"share/brainbrawl/questions/{q}")
                 for q in QUESTION_FILES]
        pairs += [(os.path.join(bbterm.SOURCE, "docs", g), f"share/doc/brainbrawl/docs/{g}") for g in GUIDES]
        pairs += [(os.path.join(bbterm.SOURCE, "packaging", "deb", "copyright"), "share/doc/brainbrawl/copyright")]
        for src, rel in pairs:
            with self.subTest(file=rel), open(src, "rb") as a, open(os.path.join(usr, rel), "rb") as b:
                self.assertTrue(a.read() == b.read(), f"{rel} differs from {src}")
        # The pages as Debian wants them: gzip -9n, so no name or time inside.
        for p in PAGES:
            rel = f"share/man/man{p[-1]}/{os.path.basename(p)}.gz"
            with self.subTest(file=rel), open(p, "rb") as a, open(os.path.join(usr, rel), "rb") as b:
                packed = b.read()
                self.assertEqual(gzip.decompress(packed), a.read())
                self.assertEqual(packed[3:8], b"\0\0\0\0\0", "a name or a time in the gzip header")
        with gzip.open(os.path.join(usr, "share/doc/brainbrawl/changelog.gz"), "rt") as f:
            self.assertRegex(f.readline(), r"^brainbrawl \(2\.0\) \w+; urgency=\w+$")

    def test_installed_brainq_reads_the_installed_demo_questions(self):
        self.make_install("PREFIX=/usr")
        usr = os.path.join(self.dest, "usr")
        for q in QUESTION_FILES:
            with self.subTest(file=q):
                text = subprocess.run([os.path.join(usr, "bin", "brainq"), "export-questions",
                                       os.path.join(usr, "share", "brainbrawl", "questions", q)],
                                      capture_output=True, check=True).stdout
                r = subprocess.run([os.path.join(usr, "bin", "brainq"), "--strict", "check-questions", "-"],
                                   input=text, capture_output=True)
                self.assertEqual(r.returncode, 0, r.stderr)

    @unittest.skipUnless(shutil.which("man"), "man-db is not installed")
    def test_man_finds_each_page_in_its_section(self):
        self.make_install("PREFIX=/usr")
        manpath = os.path.join(self.dest, "usr", "share", "man")
        for name, section in (("brainbrawl", "6"), ("brainleague", "8"), ("brainmaint", "8"), ("brainq", "1")):
            with self.subTest(page=name):
                r = subprocess.run(["man", "-M", manpath, "-w", name], capture_output=True, text=True)
                self.assertEqual(r.stdout.strip(), os.path.join(manpath, f"man{section}", f"{name}.{section}.gz"),
                                 r.stderr)


@unittest.skipUnless(shutil.which("dpkg-deb"), "dpkg-deb is not installed")
class DebianPackage(unittest.TestCase):
    def test_package_holds_the_install_tree_under_usr(self):
        out = tempfile.mkdtemp(prefix="bb-deb-")
        try:
            r = subprocess.run(["cpack", "-G", "DEB", "-B", out, "--config",
                                os.path.join(bbterm.BUILD, "CPackConfig.cmake")], capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            debs = glob.glob(os.path.join(out, "*.deb"))
            self.assertEqual(len(debs), 1, os.listdir(out))
            listing = subprocess.run(["dpkg-deb", "-c", debs[0]], capture_output=True, text=True, check=True).stdout
            files = {}
            for line in listing.splitlines():
                perms, *_, path = line.split()
                if perms.startswith("-"):
                    files[path.removeprefix("./")] = perms
            want = {f"usr/{k}": "-rwxr-xr-x" if mode == 0o755 else "-rw-r--r--" for k, mode in expected_tree().items()}
            self.assertEqual(files, want)
            fields = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Section", "Depends"],
                                    capture_output=True, text=True, check=True).stdout
            self.assertIn("Package: brainbrawl", fields)
            self.assertIn("Section: misc", fields)
            self.assertIn("libncursesw", fields)
            if shutil.which("lintian"):
                # Debian's own checks: no error and no warning.
                r = subprocess.run(["lintian", "--fail-on", "error,warning", debs[0]], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertNotRegex(r.stdout, r"(?m)^[EW]: ")
        finally:
            shutil.rmtree(out, ignore_errors=True)


class SysopBuild(unittest.TestCase):
    """A plain cmake configure, as a sysop runs it, without GoogleTest or
    Google Benchmark to be found."""

    def test_make_install_and_deb_configure_a_tree_of_their_own_plainly(self):
        tree = os.path.join(tempfile.mkdtemp(prefix="bb-release-"), "build-release")
        try:
            for target in ("install", "deb"):
                with self.subTest(target=target):
                    r = subprocess.run(["make", "-n", "-C", bbterm.SOURCE, target, f"RELEASE={tree}"],
                                       capture_output=True, text=True, env=make_env())
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    configure = [ln for ln in r.stdout.splitlines() if re.search(r"cmake -S \. -B ", ln)]
                    self.assertEqual(len(configure), 1, r.stdout)
                    self.assertIn(f"-B {tree} ", configure[0])
                    self.assertNotRegex(configure[0], r"BB_TESTS|BB_WERROR|BB_SANITIZE")
                    self.assertNotIn("ctest", r.stdout)
        finally:
            shutil.rmtree(os.path.dirname(tree), ignore_errors=True)

    def test_configures_without_test_frameworks_and_without_werror(self):
        tree = tempfile.mkdtemp(prefix="bb-sysop-")
        try:
            r = subprocess.run(["cmake", "-S", bbterm.SOURCE, "-B", tree,
                                "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                                "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            with open(os.path.join(tree, "compile_commands.json")) as f:
                commands = json.load(f)
            sources = [os.path.relpath(c["file"], bbterm.SOURCE) for c in commands]
            self.assertIn(os.path.join("game", "brainbrawl_main.cpp"), sources)
            self.assertEqual([s for s in sources if s.startswith(("tests", "bench"))], [])
            self.assertEqual([c["file"] for c in commands if "-Werror" in c["command"]], [])
        finally:
            shutil.rmtree(tree, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
