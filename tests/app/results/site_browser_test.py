"""kestrel-results site, opened in headless Chromium and read from the DOM.

The fixtures under fixtures/site are three hosts: host-a holds two real
Benchmark All runs and a real Validate All of eight candidates on this
workbench's EPYC; host-b the same processor model on another host, its scores
scaled (1.6 times slower, Trim_QAB_Pas_25_c 1.9 and Trim_GYN_IA32_1_a 1.4, so
the leader changes) and Trim_MVT_IA32_5_a failing validation there alone;
host-c an Intel processor, scores scaled by 0.7 (Trim_MVT_IA32_5_a by 0.5).
Trim_HVN_IA32_1_a is measured on host-a only.

The expected ranking is worked out here from the files themselves, not by
the program under test.
"""

import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support", "browser"))
from cdp_browser import Browser  # noqa: E402

KESTREL_RESULTS = os.environ.get("KESTREL_RESULTS", "kestrel-results")
FIXTURES = os.path.join(HERE, "fixtures", "site")
REFERENCE = "Trim_RTL_Pas_1_a"


def benchmark_blocks(path):
    """Each block of a results file as {candidate: total}, first line of a name counting."""
    blocks, current = [], None
    with open(path, newline="") as f:
        for line in f.read().split("\r\n"):
            if line.startswith("["):
                current = {}
                blocks.append(current)
            elif current is not None and line.count("\t") == 4 and line.split("\t")[1] != "Failed":
                name, _, _, _, total = line.split("\t")
                current.setdefault(name, int(total))
    return blocks


def expected_ranking(folders):
    """[(candidate, geometric mean, [ratio per machine])], fastest first, of candidates on two or more."""
    per_machine = []
    for folder in folders:
        ratios = {}
        for name in sorted(os.listdir(folder)):
            if "_Benchmark_" not in name:
                continue
            for block in benchmark_blocks(os.path.join(folder, name)):
                for candidate, total in block.items():
                    ratios.setdefault(candidate, []).append(total / block[REFERENCE])
        per_machine.append({c: statistics.median(r) for c, r in ratios.items()})
    names = set().union(*per_machine)
    rows = []
    for name in names:
        ratios = [m.get(name) for m in per_machine]
        present = [r for r in ratios if r is not None]
        if len(present) >= 2:
            rows.append((name, math.exp(sum(map(math.log, present)) / len(present)), ratios))
    return sorted(rows, key=lambda row: row[1])


def make_site(inputs, output):
    done = subprocess.run([KESTREL_RESULTS, "site", *inputs, f"--output={output}"], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"kestrel-results site exited {done.returncode}: {done.stderr}")
    return done


def texts(browser, selector):
    return browser.evaluate(
        f"Array.from(document.querySelectorAll({selector!r})).map(e => e.textContent.trim())")


def column(browser, table, index, visible_only=False):
    rows = f"Array.from(document.querySelectorAll('#{table} tbody tr'))"
    if visible_only:
        rows += ".filter(r => !r.hidden)"
    return browser.evaluate(f"{rows}.map(r => r.cells[{index}].textContent.trim())")


class SiteInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kestrel-site-test-")
        cls.folders = [os.path.join(FIXTURES, h) for h in ("host-a", "host-b", "host-c")]
        make_site([FIXTURES], os.path.join(cls.work, "site"))
        cls.page = "file://" + os.path.join(cls.work, "site", "index.html")
        cls.browser = Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.browser.console_errors.clear()
        self.browser.open(self.page)

    def tearDown(self):
        self.assertEqual(self.browser.console_errors, [], "the browser console shows errors")

    def test_machines_table_has_one_row_per_folder_and_processor(self):
        b = self.browser
        self.assertEqual(column(b, "machines-table", 1), ["host-a", "host-b", "host-c"])
        self.assertEqual(column(b, "machines-table", 2),
                         ["Blended_SSE2_AMD_F26_M2", "Blended_SSE2_AMD_F26_M2", "Blended_SSE2_Intel_F6_M8E"])
        self.assertTrue(column(b, "machines-table", 3)[2].startswith("Intel(R) Xeon(R) Gold 6338"))
        self.assertEqual(column(b, "machines-table", 4), ["2596.1 MHz", "2596.1 MHz", "2000.0 MHz"])
        self.assertEqual(column(b, "machines-table", 5), ["15", "15", "8"])
        self.assertEqual(column(b, "machines-table", 7), ["1", "1", "1"])  # Validate All runs
        self.assertEqual(column(b, "machines-table", 8), ["2", "1", "1"])  # Benchmark All runs
        self.assertEqual(column(b, "machines-table", 9),
                         ["12/25/26 06:15:45", "12/25/26 07:01:10", "12/24/26 18:30:00"])
        trust = column(b, "machines-table", 10)
        # host-a's two runs: the median of the candidates' spreads between them.
        a = benchmark_blocks(os.path.join(FIXTURES, "host-a", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt"))
        spreads = [100 * abs(a[0][c] - a[1][c]) / ((a[0][c] + a[1][c]) / 2) for c in a[0]]
        self.assertEqual(trust, [f"{statistics.median(spreads):.1f} % over 2 runs", "one run", "one run"])

    def test_ranking_order_and_ratios_match_the_files(self):
        b = self.browser
        expected = expected_ranking(self.folders)
        self.assertEqual(column(b, "ranking-table", 1), [name for name, _, _ in expected])
        self.assertEqual(column(b, "ranking-table", 2), [f"{mean:.3f}" for _, mean, _ in expected])
        for m in range(3):
            order = sorted((r[m], name) for name, _, r in expected if r[m] is not None)
            rank = {name: i + 1 for i, (_, name) in enumerate(order)}
            cells = column(b, "ranking-table", 3 + m)
            self.assertEqual(cells, [f"{r[m]:.3f} #{rank[name]}" for name, _, r in expected], f"machine {m + 1}")
        # The leader differs between the two hosts of one processor model.
        self.assertEqual(texts(b, "#ranking-table tbody tr:first-child td:nth-child(2)"), ["Trim_QAB_Pas_25_b"])
        self.assertIn(REFERENCE, b.evaluate("document.querySelector('#ranking p.method').textContent"))

    def test_candidates_missing_somewhere_are_listed_apart_with_where_they_are_missing(self):
        rows = self.browser.evaluate(
            "Array.from(document.querySelectorAll('#apart-table tbody tr')).map(r => Array.from(r.cells).map(c => c.textContent))")
        self.assertEqual(rows, [["Trim_HVN_IA32_1_a", "M1 host-a", "M2 host-b, M3 host-c", "no: measured on one machine"]])
        self.assertNotIn("Trim_HVN_IA32_1_a", column(self.browser, "ranking-table", 1))

    def test_a_click_on_a_column_header_sorts_and_a_second_reverses(self):
        b = self.browser
        b.click("#ranking-table thead th:nth-child(2)")
        names = column(b, "ranking-table", 1)
        self.assertEqual(names, sorted(names))
        b.click("#ranking-table thead th:nth-child(2)")
        self.assertEqual(column(b, "ranking-table", 1), sorted(names, reverse=True))
        # A number column sorts by value, not as text: host-c's ratios.
        b.click("#ranking-table thead th:nth-child(6)")
        ratios = [float(cell.split()[0]) for cell in column(b, "ranking-table", 5)]
        self.assertEqual(ratios, sorted(ratios))
        self.assertEqual(column(b, "ranking-table", 1)[0], "Trim_QAB_Pas_25_c")

    def test_the_filter_box_hides_the_rows_without_its_text(self):
        b = self.browser
        b.type_into("input[data-table=ranking-table]", "qab_pas")
        self.assertEqual(sorted(column(b, "ranking-table", 1, visible_only=True)),
                         [f"Trim_QAB_Pas_25_{c}" for c in "abcd"])
        b.type_into("input[data-table=machines-table]", "Intel")
        self.assertEqual(column(b, "machines-table", 1, visible_only=True), ["host-c"])

    def test_validation_matrix_puts_the_candidate_failing_on_one_machine_first(self):
        b = self.browser
        first = b.evaluate("Array.from(document.querySelector('#validation-table tbody tr').cells)"
                           ".map(c => [c.textContent, c.className])")
        self.assertEqual(first, [["Trim_MVT_IA32_5_a", ""], ["Passed", "Passed"], ["Failed", "Failed"],
                                 ["Passed", "Passed"]])
        self.assertEqual(b.evaluate("document.querySelectorAll('#validation-table td.Failed').length"), 1)
        # Trim_HVN_IA32_1_a was not validated on host-c.
        self.assertIn(["Trim_HVN_IA32_1_a", "Passed", "Passed", ""],
                      b.evaluate("Array.from(document.querySelectorAll('#validation-table tbody tr'))"
                                 ".map(r => Array.from(r.cells).map(c => c.textContent))"))

    def test_machine_page_charts_the_latest_run_and_shows_the_copies_side_by_side(self):
        b = self.browser
        b.click("#machines-table tbody tr:first-child a")
        b.wait_for_event("Page.loadEventFired")
        self.assertTrue(b.evaluate("location.href").endswith("/machine-1.html"))
        bars = texts(b, "#machine-1 svg text[text-anchor=end]")
        latest = benchmark_blocks(os.path.join(FIXTURES, "host-a", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt"))[-1]
        self.assertEqual(bars, sorted(latest, key=latest.get))
        copies = b.evaluate("Array.from(document.querySelector('#machine-1-copies tbody').rows)"
                            ".map(r => Array.from(r.cells).map(c => c.textContent))")
        self.assertIn(["Trim_QAB_Pas_25", "86 [8]", "82 [4]", "79 [0]", "81 [C]", "8.5 %"], copies)

    def test_per_candidate_history_opens_in_date_order(self):
        b = self.browser
        summary = "#candidates details:nth-of-type(1) summary"
        self.assertEqual(texts(b, summary), ["Trim_GYN_IA32_1_a (4 runs)"])
        b.click(summary)
        b.wait_for("#candidates details:nth-of-type(1) table")
        rows = b.evaluate("Array.from(document.querySelectorAll('#candidates details:nth-of-type(1) tbody tr'))"
                          ".map(r => Array.from(r.cells).map(c => c.textContent))")
        self.assertEqual(b.evaluate("document.querySelector('#candidates details:nth-of-type(1) tbody a').href")
                         .rsplit("/", 1)[1], "machine-3.html")
        self.assertEqual(rows, [
            ["M3 host-c", "12/24/26", "18:30:00", "8", "52", "36", "88", f"{88 / 114:.3f}"],
            ["M1 host-a", "12/25/26", "06:14:12", "8", "75", "52", "127", f"{127 / 162:.3f}"],
            ["M1 host-a", "12/25/26", "06:15:45", "8", "84", "58", "142", f"{142 / 158:.3f}"],
            ["M2 host-b", "12/25/26", "07:01:10", "8", "105", "73", "178", f"{178 / 259:.3f}"],
        ])
        # The table made on opening sorts like the others.
        b.click("#candidates details:nth-of-type(1) thead th:nth-child(7)")
        self.assertEqual(column(b, "candidates details:nth-of-type(1) table", 6), ["88", "127", "142", "178"])


class MarkupInResultsFiles(unittest.TestCase):
    """Text from the files reaches the page as text: no element and no script of theirs."""

    def test_processor_os_candidate_and_damaged_line_show_as_text(self):
        work = tempfile.mkdtemp(prefix="kestrel-site-test-")
        try:
            host = os.path.join(work, "in", "<b>host</b>")
            os.makedirs(host)
            source = os.path.join(FIXTURES, "host-a", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt")
            with open(source, newline="") as f:
                text = f.read()
            text = text.replace("AMD EPYC (", "AMD <img src=x onerror=\"console.error('injected')\"> (")
            text = text.replace("Debian GNU/Linux", "<script>console.error('injected')</script>")
            text = text.replace("Trim_GYN_IA32_1_a", "Trim_GYN_<svg onload=console.error(1)>_1_a")
            text = text.replace("Trim_HVN_IA32_1_a\t4\t", "Trim_HVN_IA32_1_a\t<iframe>\t", 1)
            with open(os.path.join(host, "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt"), "w", newline="") as f:
                f.write(text)
            make_site([os.path.join(work, "in")], os.path.join(work, "site"))
            with Browser() as b:
                b.open("file://" + os.path.join(work, "site", "index.html"))
                self.assertEqual(b.evaluate("document.querySelectorAll('img, iframe, b, body svg svg').length"), 0)
                self.assertEqual(b.evaluate("Array.from(document.scripts).map(s => s.type)"), ["application/json", ""])
                self.assertIn("AMD <img src=x", b.evaluate("document.querySelector('#machines-table').textContent"))
                self.assertIn("<b>host</b>", b.evaluate("document.querySelector('#machines-table').textContent"))
                self.assertIn('the alignment digit "<iframe>"', b.evaluate("document.querySelector('#problems').textContent"))
                b.open("file://" + os.path.join(work, "site", "machine-1.html"))
                self.assertEqual(b.evaluate("document.querySelectorAll('img, iframe, b, body svg svg').length"), 0)
                self.assertIn("Trim_GYN_<svg onload=console.error(1)>_1_a",
                              b.evaluate("document.querySelector('#machine-1').textContent"))
                self.assertIn("AMD <img src=x", b.evaluate("document.querySelector('#machine-1 h2').textContent"))
                self.assertEqual(b.console_errors, [])
        finally:
            shutil.rmtree(work, ignore_errors=True)


class FullCatalogue(unittest.TestCase):
    """Two real Validate All runs of the whole catalogue, from two hosts of one processor model."""

    def test_every_candidate_in_the_matrix(self):
        full = os.path.join(HERE, "fixtures", "full")
        work = tempfile.mkdtemp(prefix="kestrel-site-test-")
        try:
            make_site([full], os.path.join(work, "site"))
            with Browser() as b:
                b.open("file://" + os.path.join(work, "site", "index.html"))
                rows = b.evaluate("Array.from(document.querySelectorAll('#validation-table tbody tr'))"
                                  ".map(r => Array.from(r.cells).map(c => c.textContent))")
                expected = []
                for host in sorted(os.listdir(full)):
                    for name in os.listdir(os.path.join(full, host)):
                        if "_Validation_" in name:
                            with open(os.path.join(full, host, name), newline="") as f:
                                expected.append({l.split("\t")[0]: l.split("\t")[2]
                                                 for l in f.read().split("\r\n") if l.count("\t") == 2})
                self.assertEqual(len(rows), 93)
                self.assertEqual({r[0]: r[1:] for r in rows},
                                 {n: [e.get(n, "") for e in expected] for n in set().union(*expected)})
                self.assertEqual(b.console_errors, [])
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
