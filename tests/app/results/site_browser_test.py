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

import csv
import json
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


def verdicts(folder):
    """{candidate: "Passed" or "Failed"} of the last Validate All in the folder, its last line of a name counting."""
    found = {}
    for name in sorted(os.listdir(folder)):
        if "_Validation_" in name:
            with open(os.path.join(folder, name), newline="") as f:
                blocks = f.read().split("\r\n[")
            for line in blocks[-1].split("\r\n"):
                if line.count("\t") == 2:
                    found[line.split("\t")[0]] = line.split("\t")[2]
    return found


def expected_ranking(folders):
    """[(candidate, geometric mean, [ratio per machine])], fastest first, of the candidates measured and
    passing on every machine; and the others' names."""
    per_machine, failed = [], set()
    for folder in folders:
        ratios = {}
        for name in sorted(os.listdir(folder)):
            if "_Benchmark_" not in name:
                continue
            for block in benchmark_blocks(os.path.join(folder, name)):
                for candidate, total in block.items():
                    ratios.setdefault(candidate, []).append(total / block[REFERENCE])
        per_machine.append({c: statistics.median(r) for c, r in ratios.items()})
        failed |= {c for c, v in verdicts(folder).items() if v == "Failed"}
    names = set().union(*per_machine)
    rows, others = [], set()
    for name in names:
        ratios = [m.get(name) for m in per_machine]
        if None in ratios or name in failed:
            others.add(name)
            continue
        rows.append((name, math.exp(sum(map(math.log, ratios)) / len(ratios)), ratios))
    return sorted(rows, key=lambda row: row[1]), others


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


def rows_of(browser, table):
    return browser.evaluate(f"Array.from(document.querySelectorAll('#{table} tbody tr'))"
                            ".map(r => Array.from(r.cells).map(c => c.textContent.trim()))")


def copy_hosts(work, hosts, edit=None):
    """The fixture hosts copied to work/in/<host>; edit(host, file name, text) may change a file's text."""
    root = os.path.join(work, "in")
    for host in hosts:
        os.makedirs(os.path.join(root, host))
        for name in os.listdir(os.path.join(FIXTURES, host)):
            with open(os.path.join(FIXTURES, host, name), newline="") as f:
                text = f.read()
            if edit:
                text = edit(host, name, text)
            with open(os.path.join(root, host, name), "w", newline="") as f:
                f.write(text)
    return root


def machine_pages(browser):
    """The machines table's page links, in row order."""
    return browser.evaluate("Array.from(document.querySelectorAll('#machines-table tbody a')).map(a => a.getAttribute('href'))")


class SiteInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kestrel-site-test-")
        cls.folders = [os.path.join(FIXTURES, h) for h in ("host-a", "host-b", "host-c")]
        cls.site = os.path.join(cls.work, "site")
        make_site([FIXTURES], cls.site)
        cls.page = "file://" + os.path.join(cls.site, "index.html")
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
        # Dates as ISO 8601, the file's own text on hover.
        self.assertEqual(column(b, "machines-table", 9),
                         ["2026-12-25 06:15:45", "2026-12-25 07:01:10", "2026-12-24 18:30:00"])
        self.assertEqual(b.evaluate("Array.from(document.querySelectorAll('#machines-table time')).map(t => t.title)"),
                         ["12/25/26 06:15:45", "12/25/26 07:01:10", "12/24/26 18:30:00"])
        # host-a's two runs: the candidates' spreads between them.
        a = benchmark_blocks(os.path.join(FIXTURES, "host-a", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt"))
        spreads = sorted(100 * abs(a[0][c] - a[1][c]) / ((a[0][c] + a[1][c]) / 2) for c in a[0])
        p90 = spreads[math.ceil(0.9 * len(spreads)) - 1]
        leaders = max(spreads)  # eight candidates: all of them are among the ten fastest
        self.assertEqual(column(b, "machines-table", 10),
                         [f"p90 {p90:.1f} %, top 10 up to {leaders:.1f} %, median {statistics.median(spreads):.1f} % "
                          "over 2 runs", "one run", "one run"])
        # The same processor in two folders is noted.
        self.assertIn("host-a, host-b hold the same processor", b.evaluate("document.querySelector('#notes').textContent"))

    def test_ranking_ranks_only_the_complete_and_matches_the_files(self):
        b = self.browser
        expected, others = expected_ranking(self.folders)
        rows = rows_of(b, "ranking-table")
        ranked = rows[:len(expected)]
        self.assertEqual([r[0] for r in ranked], [name for name, _, _ in expected])
        self.assertEqual([r[1].split(" ≈")[0] for r in ranked], [f"{i + 1} of {len(expected)}" for i in range(len(expected))])
        self.assertEqual([r[2].split()[0] for r in ranked], [f"{mean:.3f}" for _, mean, _ in expected])
        for m in range(3):
            # Equal ratios share a rank (host-b's Trim_QAB_Pas_25_b and _d).
            rank = {name: 1 + sum(other[m] < r[m] for _, _, other in expected) for name, _, r in expected}
            cells = [r[3 + m] for r in ranked]
            self.assertEqual([c.split()[0] for c in cells], [f"{r[m]:.3f}" for _, _, r in expected], f"machine {m + 1}")
            self.assertEqual([c.split()[-1] for c in cells], [f"#{rank[name]}" for name, _, _ in expected])
        # Below them the others, unranked, each cell saying why.
        self.assertEqual({r[0] for r in rows[len(expected):]}, others)
        unranked = {r[0]: r for r in rows[len(expected):]}
        self.assertEqual(unranked["Trim_HVN_IA32_1_a"][1:], ["unranked: measured on 1 of 3", "0.850",
                                                             "0.850 ±3.5 %", "not run", "not run"])
        self.assertEqual(unranked["Trim_MVT_IA32_5_a"][4], "Failed validation")
        # Each machine's column says how many it measured.
        heads = texts(b, "#ranking-table thead th")
        self.assertEqual(heads[3:], ["M1 host-a8 measured, 6 ranked", "M2 host-b7 measured, 6 ranked",
                                     "M3 host-c7 measured, 6 ranked"])
        self.assertIn(REFERENCE, b.evaluate("document.querySelector('#ranking p.method').textContent"))

    def test_a_click_on_a_column_header_sorts_and_a_second_reverses(self):
        b = self.browser
        b.click("#ranking-table thead th:nth-child(1)")
        names = column(b, "ranking-table", 0)
        self.assertEqual(names, sorted(names))
        b.click("#ranking-table thead th:nth-child(1)")
        self.assertEqual(column(b, "ranking-table", 0), sorted(names, reverse=True))
        # A number column sorts by value, not as text: host-c's ratios; cells without one last.
        b.click("#ranking-table thead th:nth-child(6)")
        cells = column(b, "ranking-table", 5)
        ratios = [float(cell.split()[0]) for cell in cells if cell[0].isdigit()]
        self.assertEqual(ratios, sorted(ratios))
        self.assertEqual(cells[-1], "not run")
        self.assertEqual(column(b, "ranking-table", 0)[0], "Trim_QAB_Pas_25_c")

    def test_sorting_by_date_is_by_time_not_text(self):
        b = self.browser
        b.click("#machines-table thead th:nth-child(10)")
        self.assertEqual(column(b, "machines-table", 1), ["host-c", "host-a", "host-b"])
        b.click("#machines-table thead th:nth-child(10)")
        self.assertEqual(column(b, "machines-table", 1), ["host-b", "host-a", "host-c"])

    def test_the_filter_box_matches_within_a_cell(self):
        b = self.browser
        b.type_into("input[data-table=ranking-table]", "qab_pas")
        self.assertEqual(sorted(column(b, "ranking-table", 0, visible_only=True)),
                         [f"Trim_QAB_Pas_25_{c}" for c in "abcd"])
        # The end of a name and the start of the next cell are no match.
        b.evaluate("(() => { const i = document.querySelector('input[data-table=ranking-table]'); i.value = '';"
                   " i.dispatchEvent(new Event('input')); })()")
        b.type_into("input[data-table=ranking-table]", "25_b1")
        self.assertEqual(column(b, "ranking-table", 0, visible_only=True), [])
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
        self.assertIn(["Trim_HVN_IA32_1_a", "Passed", "Passed", ""], rows_of(b, "validation-table"))

    def test_machine_page_lists_its_runs_verdicts_chart_and_copies(self):
        b = self.browser
        b.click("#machines-table tbody tr:first-child a")
        b.wait_for_event("Page.loadEventFired")
        self.assertTrue(b.evaluate("location.href").endswith("/host-a@Blended_SSE2_AMD_F26_M2.html"))
        self.assertEqual([r[:3] for r in rows_of(b, "machine-runs")], [
            ["2026-12-25 06:14:12", "Benchmark All", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt:1"],
            ["2026-12-25 06:15:21", "Validate All", "Trim_1.0.0_Validation_Blended_SSE2_AMD_F26_M2.txt:1"],
            ["2026-12-25 06:15:45", "Benchmark All", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt:12"]])
        self.assertEqual(rows_of(b, "machine-verdicts")[0], ["Trim_GYN_IA32_1_a", "8", "Passed", "2026-12-25 06:15:21"])
        bars = texts(b, "#machine svg text[text-anchor=end]")
        latest = benchmark_blocks(os.path.join(FIXTURES, "host-a", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt"))[-1]
        self.assertEqual(bars, sorted(latest, key=latest.get))
        self.assertIn(["Trim_QAB_Pas_25", "86 [8]", "82 [4]", "79 [0]", "81 [C]", "8.5 %"], rows_of(b, "machine-copies"))
        self.assertIn("Lower is faster", b.evaluate("document.querySelector('#legend').textContent"))

    def test_per_candidate_panel_charts_and_lists_its_runs_in_date_order(self):
        b = self.browser
        summary = "#candidates details:nth-of-type(1) summary"
        self.assertEqual(texts(b, summary), ["Trim_GYN_IA32_1_a (4 runs, #5 of 6)"])
        b.click(summary)
        b.wait_for("#candidates details:nth-of-type(1) table")
        panel = "#candidates details:nth-of-type(1)"
        # One bar per machine, and one point per run over time.
        self.assertEqual(b.evaluate(f"document.querySelectorAll('{panel} svg')[0].querySelectorAll('rect').length"), 3)
        self.assertEqual(b.evaluate(f"document.querySelectorAll('{panel} svg')[1].querySelectorAll('circle').length"), 4)
        rows = rows_of(b, "candidates details:nth-of-type(1) table")
        self.assertEqual(b.evaluate(f"document.querySelector('{panel} tbody a').getAttribute('href')"),
                         "host-c@Blended_SSE2_Intel_F6_M8E.html")
        self.assertEqual(rows, [
            ["M3 host-c", "2026-12-24 18:30:00", "8", "52", "36", "88", f"{88 / 114:.3f}"],
            ["M1 host-a", "2026-12-25 06:14:12", "8", "75", "52", "127", f"{127 / 162:.3f}"],
            ["M1 host-a", "2026-12-25 06:15:45", "8", "84", "58", "142", f"{142 / 158:.3f}"],
            ["M2 host-b", "2026-12-25 07:01:10", "8", "105", "73", "178", f"{178 / 259:.3f}"],
        ])
        # The table made on opening sorts like the others.
        b.click(f"{panel} thead th:nth-child(6)")
        self.assertEqual(column(b, "candidates details:nth-of-type(1) table", 5), ["88", "127", "142", "178"])

    def test_every_link_of_every_page_leads_somewhere(self):
        b = self.browser
        pages = ["index.html"] + sorted(n for n in os.listdir(self.site) if n.endswith(".html") and n != "index.html")
        self.assertEqual(len(pages), 4)
        for page in pages:
            b.open("file://" + os.path.join(self.site, page))
            # The candidate panels' links exist once they are opened.
            b.evaluate("document.querySelectorAll('details').forEach(d => { d.open = true; })")
            links = b.evaluate("Array.from(document.querySelectorAll('a[href]')).map(a => a.getAttribute('href'))")
            self.assertTrue(links, page)
            for link in links:
                target, _, anchor = link.partition("#")
                target = target or page
                self.assertTrue(os.path.exists(os.path.join(self.site, target)), f"{page}: {link}")
                if anchor:
                    b.open("file://" + os.path.join(self.site, target))
                    self.assertTrue(b.evaluate(f"document.getElementById({anchor!r}) !== null"), f"{page}: {link}")
                    b.open("file://" + os.path.join(self.site, page))
                    b.evaluate("document.querySelectorAll('details').forEach(d => { d.open = true; })")
        # A ranking row opens its candidate's panel; a machine heading its page; machine pages lead to each other.
        b.open(self.page)
        b.click("#ranking-table tbody tr:first-child a")
        b.wait_for("details[open] svg")
        self.assertEqual(b.evaluate("document.querySelector('details.history[open] summary').textContent").split()[0],
                         column(b, "ranking-table", 0)[0])
        b.click("#ranking-table thead th:nth-child(5) a")
        b.wait_for_event("Page.loadEventFired")
        self.assertTrue(b.evaluate("location.href").endswith("/host-b@Blended_SSE2_AMD_F26_M2.html"))
        self.assertEqual(b.evaluate("Array.from(document.querySelectorAll('nav a[rel]')).map(a => a.getAttribute('href'))"),
                         ["host-a@Blended_SSE2_AMD_F26_M2.html", "host-c@Blended_SSE2_Intel_F6_M8E.html"])

    def test_the_downloads_hold_every_line_of_the_files(self):
        with open(os.path.join(self.site, "blocks.csv"), newline="") as f:
            rows = list(csv.DictReader(f))
        lines = {}
        for folder in self.folders:
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                with open(path, newline="") as f:
                    for number, line in enumerate(f.read().split("\r\n"), 1):
                        if line.count("\t") in (2, 4):
                            lines[(os.path.realpath(path), number)] = line
        fields = ("candidate", "align", "sub_bench1", "sub_bench2", "bench", "verdict")
        rebuilt = {(os.path.realpath(r["file"]), int(r["line"])): "\t".join(r[k] for k in fields if r[k]) for r in rows}
        self.assertEqual(rebuilt, lines)
        # The run of each line, as its run line says.
        first = next(r for r in rows if r["kind"] == "benchmark" and r["machine"] == "host-c")
        self.assertEqual([first[k] for k in ("date", "time", "iso_date", "version", "compiler_settings")],
                         ["12/24/26", "18:30:00", "2026-12-24 18:30:00", "1.0.0", "R- Q- O+"])
        # The ranking's download is the ranking on the page.
        with open(os.path.join(self.site, "ranking.csv"), newline="") as f:
            ranking = list(csv.DictReader(f))
        expected, others = expected_ranking(self.folders)
        ranked = [r for r in ranking if r["ranked"] == "yes"]
        for name, mean, ratios in expected:
            mine = [r for r in ranked if r["candidate"] == name]
            self.assertEqual([float(r["ratio"]) for r in mine], pytest_approx(ratios))
            self.assertAlmostEqual(float(mine[0]["geometric_mean"]), mean, places=5)
        self.assertEqual({r["candidate"] for r in ranking if r["ranked"] == "no"}, others)
        with open(os.path.join(self.site, "blocks.json")) as f:
            blocks = json.load(f)
        self.assertEqual(sum(len(block["lines"]) for block in blocks["blocks"]), len(rows))
        self.assertEqual(blocks["columns"], list(fields[:1]) + ["line"] + list(fields[1:]) + ["state"])


def pytest_approx(values):
    """The values as the download rounds them: six significant digits."""
    return [float(f"{v:.6g}") for v in values]


class SiteWorkCase(unittest.TestCase):
    """A work folder and a browser of each test's own, both gone after it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="kestrel-site-test-")
        self.browser = Browser()

    def tearDown(self):
        self.browser.close()
        shutil.rmtree(self.work, ignore_errors=True)


class FleetEdgeCases(SiteWorkCase):
    """Sites over edited copies of the fixtures, each showing one way the page could mislead."""

    def site(self, inputs, name="site"):
        output = os.path.join(self.work, name)
        make_site(inputs, output)
        self.browser.open("file://" + os.path.join(output, "index.html"))
        return output

    def test_a_failed_or_missing_candidate_is_not_ranked_above_the_complete_ones(self):
        # The leader fails its benchmark on host-c; the second is dropped there, as a narrowed run does.
        def edit(host, name, text):
            if host == "host-c" and "_Benchmark_" in name:
                text = text.replace("Trim_QAB_Pas_25_b\t4\t36\t25\t61", "Trim_QAB_Pas_25_b\tFailed\t9999\t9999\t9999")
                text = text.replace("Trim_QAB_Pas_25_d\tC\t36\t26\t62\r\n", "")
            return text
        self.site([copy_hosts(self.work, ["host-a", "host-b", "host-c"], edit)])
        rows = {r[0]: r for r in rows_of(self.browser, "ranking-table")}
        order = column(self.browser, "ranking-table", 0)
        ranked = [n for n in order if rows[n][1].endswith(" of 4") or " of 4 " in rows[n][1]]
        self.assertEqual(ranked, order[:4], "the ranked come first")
        for name, why in (("Trim_QAB_Pas_25_b", "Failed"), ("Trim_QAB_Pas_25_d", "not run"),
                          ("Trim_MVT_IA32_5_a", "Failed validation")):
            self.assertNotIn(name, ranked)
            self.assertTrue(rows[name][1].startswith("unranked: measured on"), rows[name])
            self.assertIn(why, rows[name][3:], name)
        self.assertEqual(rows["Trim_QAB_Pas_25_b"][5], "Failed")
        self.assertEqual(self.browser.evaluate(
            "Array.from(document.querySelectorAll('#ranking-table td.Failed')).map(c => c.textContent)"),
            ["Failed validation", "Failed"])
        self.assertEqual(self.browser.console_errors, [])

    def test_the_trust_of_two_runs_that_move_the_leaders_by_ten_percent_is_not_green(self):
        def edit(host, name, text):
            if "_Benchmark_" not in name:
                return text
            block = text.split("\r\n\r\n")[0] + "\r\n\r\n"
            moved = block.replace("[12/25/26 06:14:12]", "[12/26/26 06:14:12]")
            for line in block.split("\r\n")[2:6]:  # the four fastest
                n, d, s1, s2, t = line.split("\t")
                s1, s2 = round(int(s1) * 1.1), round(int(s2) * 1.1)
                moved = moved.replace(line, "\t".join([n, d, str(s1), str(s2), str(s1 + s2)]))
            return block + moved
        self.site([copy_hosts(self.work, ["host-a"], edit)])
        trust = self.browser.evaluate("(() => { const c = document.querySelector('#machines-table td.trust');"
                                      " return [c.className, c.textContent, getComputedStyle(c).backgroundColor]; })()")
        self.assertNotIn("good", trust[0])
        self.assertRegex(trust[1], r"top 10 up to 9\.[5-9] %")
        green = self.browser.evaluate("getComputedStyle(document.documentElement).getPropertyValue('--good').trim()")
        self.assertNotEqual(trust[2], green)

    def test_fifty_copies_of_one_host_count_once_and_fifty_hosts_fifty_times(self):
        # Fifty folders of one file whose records name one host: that host gathered fifty times.
        root = os.path.join(self.work, "in")
        source = os.path.join(FIXTURES, "host-a", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt")
        for i in range(50):
            os.makedirs(os.path.join(root, f"copy-{i:02}"))
            shutil.copy(source, os.path.join(root, f"copy-{i:02}"))
            add_records(os.path.join(root, f"copy-{i:02}", os.path.basename(source)),
                        [{"machine_id": "00112233aabbccdd"}] * 2)
        self.site([root])
        b = self.browser
        self.assertIn("1 machine, 50 results files, 2 runs (98 copies of runs counted once)",
                      b.evaluate("document.querySelector('h1 + p').textContent"))
        self.assertEqual(column(b, "machines-table", 8), ["2"])
        self.assertTrue(column(b, "machines-table", 10)[0].endswith("over 2 runs"))
        notes = texts(b, "#notes li")
        self.assertEqual(len(notes), 98)
        self.assertIn("copy-01/Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt:1: the same run as ", notes[0])
        self.assertIn("copy-00/Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt:1", notes[0])
        self.assertEqual(texts(b, "#candidates summary")[0], "Trim_GYN_IA32_1_a (2 runs)")
        # Without records, a folder is a host: the same block gathered from fifty hosts is fifty hosts' runs,
        # and the page says they may be one.
        for i in range(50):
            os.remove(os.path.join(root, f"copy-{i:02}", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.runs.jsonl"))
        self.site([root], "site-2")
        self.assertIn("50 machines, 50 results files, 100 runs;", b.evaluate("document.querySelector('h1 + p').textContent"))
        self.assertIn("hold the same processor (AMD EPYC (AuthenticAMD, type 0, family 0BF, model 02, stepping 1) / "
                      "AMD MMX SSE SSE2 SSE3) and no run record that names their hosts", " ".join(texts(b, "#notes li")))

    def test_adding_a_folder_renames_no_page(self):
        root = copy_hosts(self.work, ["host-b", "host-c"])
        before = self.site([root], "site-1")
        pages = {}
        for page in machine_pages(self.browser):
            self.browser.open("file://" + os.path.join(before, page))
            pages[page] = self.browser.evaluate("document.querySelector('h2').textContent").split(" ", 1)[1]
        shutil.copytree(os.path.join(FIXTURES, "host-a"), os.path.join(root, "host-a"))
        after = self.site([root], "site-2")
        self.assertEqual(len(machine_pages(self.browser)), 3)
        for page, machine in pages.items():
            self.browser.open("file://" + os.path.join(after, page))
            self.assertEqual(self.browser.evaluate("document.querySelector('h2').textContent").split(" ", 1)[1], machine)

    def test_at_390_pixels_no_page_is_wider_than_the_screen(self):
        site = os.path.join(self.work, "site")
        make_site([FIXTURES, os.path.join(HERE, "fixtures", "full")], site)
        with Browser(width=390, height=844) as phone:
            phone.command("Emulation.setDeviceMetricsOverride", session=True, width=390, height=844,
                          deviceScaleFactor=3, mobile=True)
            for page in sorted(n for n in os.listdir(site) if n.endswith(".html")):
                phone.open("file://" + os.path.join(site, page))
                phone.evaluate("document.querySelectorAll('details').forEach(d => { d.open = true; })")
                if page == "index.html":  # the candidates' charts and tables, made on opening
                    phone.wait_for("details.history:last-of-type table")
                    self.assertEqual(phone.evaluate("document.querySelectorAll('details.history table').length"),
                                     phone.evaluate("document.querySelectorAll('details.history').length"))
                self.assertLessEqual(phone.evaluate("document.documentElement.scrollWidth"), 390, page)
                # No chart is drawn smaller than its own units: its 11 px text stays 11 px, and the chart scrolls.
                self.assertEqual(phone.evaluate(
                    "Array.from(document.querySelectorAll('svg.chart')).filter(s => s.getBoundingClientRect().width"
                    " < s.viewBox.baseVal.width - 0.5).length"), 0, page)
                self.assertEqual(phone.evaluate(
                    "Array.from(document.querySelectorAll('svg.chart text')).filter(t => t.getBoundingClientRect().height"
                    " > 0 && parseFloat(getComputedStyle(t).fontSize) < 11).length"), 0, page)
                # Tables scroll inside their box, with their header and first column kept in view.
                self.assertEqual(phone.evaluate(
                    "Array.from(document.querySelectorAll('.wide')).filter(w => getComputedStyle(w).overflowX !== 'auto').length"), 0)
                self.assertEqual(phone.evaluate("getComputedStyle(document.querySelector('thead th')).position"), "sticky")
                self.assertEqual(phone.evaluate("getComputedStyle(document.querySelector('tbody td')).position"), "sticky")
            self.assertEqual(phone.console_errors, [])

    def test_a_dark_scheme_follows_the_system(self):
        site = self.site([FIXTURES])
        self.browser.command("Emulation.setEmulatedMedia", session=True,
                             features=[{"name": "prefers-color-scheme", "value": "dark"}])
        self.browser.open("file://" + os.path.join(site, "index.html"))
        self.assertEqual(self.browser.evaluate("getComputedStyle(document.documentElement).backgroundColor"),
                         "rgb(22, 24, 27)")


RECORDS = os.path.join(HERE, "fixtures", "records")


def block_digests(path):
    """Each block's digest, as its run record names it: FNV-1a 64 over its lines, each with CR LF."""
    with open(path, "rb") as f:
        blocks = f.read().split(b"\r\n\r\n")
    digests = []
    for block in blocks:
        if not block.strip():
            continue
        value = 0xCBF29CE484222325
        for byte in block.lstrip(b"\r\n") + b"\r\n":
            value = ((value ^ byte) * 0x100000001B3) % (1 << 64)
        digests.append(f"{value:016x}")
    return digests


def add_records(path, runs):
    """Records beside a results file, one per block, made from the real record of records/host-r with the
    fields of runs[i] (commit, narrowing, fingerprints) changed."""
    with open(os.path.join(RECORDS, "host-r", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.runs.jsonl")) as f:
        template = json.loads(f.readline())
    with open(path, newline="") as f:
        run_lines = [line for line in f.read().split("\r\n") if line.startswith("[")]
    with open(path[:-len(".txt")] + ".runs.jsonl", "w") as f:
        for digest, run_line, fields in zip(block_digests(path), run_lines, runs):
            record = dict(template, block_digest=digest, run_line=run_line, narrowing="", candidates=8)
            record.update(fields)
            f.write(json.dumps(record) + "\n")


class RunRecordsOnThePage(SiteWorkCase):
    """The records beside the files: each run's stability summary, commit and narrowing, and runs unlike the
    others kept apart from the ranking."""

    def test_a_real_narrowed_run_shows_its_record_and_is_kept_apart(self):
        site = os.path.join(self.work, "site")
        make_site([FIXTURES, RECORDS], site)
        b = self.browser
        b.open("file://" + os.path.join(site, "index.html"))
        self.assertEqual(column(b, "machines-table", 8)[-1], "1 (0 in G1)")
        # The workbench's summary of the last run, in the machines table too.
        self.assertEqual(column(b, "machines-table", 11), ["unknown"] * 3 + ["median 10.7 %, largest 28.5 % (drift-corrected)"])
        # The narrowed run is a group of its own, named with what it holds and why it is not ranked.
        groups = rows_of(b, "groups-table")
        self.assertEqual([g[:3] for g in groups],
                         [["G1", "8 candidates, narrowing unknown (no record)", "unknown"],
                          ["G2", "6 candidates (KESTREL_CANDIDATES=Trim_QAB_Pas_25_*,Trim_RTL_Pas_1_a,Trim_GYN_IA32_1_a)",
                           "default"]])
        self.assertEqual(groups[1][8], "not ranked")
        self.assertIn("Not ranked: a ranking across machines needs runs of G2 holding Trim_RTL_Pas_1_a on at least two "
                      "machines; only M4 records/host-r has them (" + os.path.join(RECORDS, "host-r") +
                      "/Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt:1).",
                      b.evaluate("document.querySelector('#group-G2').textContent"))
        self.assertNotIn("host-r", " ".join(texts(b, "#ranking-table thead th")))
        b.open("file://" + os.path.join(site, "records+host-r@Blended_SSE2_AMD_F26_M2.html"))
        with open(os.path.join(RECORDS, "host-r", "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.runs.jsonl")) as f:
            record = json.loads(f.readline())
        run = b.evaluate("Array.from(document.querySelector('#machine-runs tbody tr').cells).map(c => c.textContent)")
        self.assertTrue(run[7].startswith("G2: it holds 6 candidates (KESTREL_CANDIDATES=" + record["narrowing"] + ")"),
                        run[7])
        self.assertEqual(run[8], "7c4586c4d597-modified")
        self.assertEqual(b.evaluate("document.querySelector('#machine-runs code').title"), record["commit"])
        self.assertEqual(run[9], record["narrowing"] + " (6 candidates)")
        self.assertEqual(run[10], "\n".join(record["stability"]["lines"]) + "\n")
        self.assertIn("beyond SSE3: " + " ".join(record["cpu_features"]),
                      b.evaluate("document.querySelector('#machine p').textContent"))

    def test_runs_of_another_commit_and_another_version_of_a_candidate_are_kept_apart(self):
        # host-a's first run is of an older commit; on host-b Trim_QAB_Pas_25_b is of other code; host-c's
        # files have no records.
        root = copy_hosts(self.work, ["host-a", "host-b", "host-c"])
        name = "Trim_1.0.0_Benchmark_Blended_SSE2_AMD_F26_M2.txt"
        same = {"Trim_QAB_Pas_25_b": "b1", "Trim_QAB_Pas_25_c": "c1"}
        add_records(os.path.join(root, "host-a", name), [{"commit": "1" * 40, "fingerprints": same},
                                                          {"commit": "2" * 40, "fingerprints": same}])
        add_records(os.path.join(root, "host-b", name),
                    [{"commit": "2" * 40, "fingerprints": dict(same, Trim_QAB_Pas_25_b="b2")}])
        site = os.path.join(self.work, "site")
        make_site([root], site)
        b = self.browser
        b.open("file://" + os.path.join(site, "index.html"))
        self.assertEqual(column(b, "machines-table", 8), ["2 (1 in G1)", "1", "1 (0 in G1)"])
        self.assertEqual(column(b, "machines-table", 10)[0], "one run")
        notes = " ".join(texts(b, "#notes li"))
        groups = {g[0]: g for g in rows_of(b, "groups-table")}
        self.assertEqual([groups["G1"][k] for k in (4, 6, 7)], ["2" * 40, "2", "2"])
        self.assertEqual(groups["G2"][9], f"commit {'1' * 40} (G1: {'2' * 40})")
        self.assertEqual(groups["G3"][4], "unknown (no record)")
        self.assertIn("commit unknown (no record) (G1: " + "2" * 40 + ")", groups["G3"][9])
        # The ranking takes a candidate's latest version, host-b's.
        self.assertIn(f"host-a/{name}:12: Trim_QAB_Pas_25_b of another version of its code (fingerprint b1, the "
                      "ranking's is b2) is left out of the ranking", notes)
        rows = {r[0]: r for r in rows_of(b, "ranking-table")}
        self.assertEqual(rows["Trim_QAB_Pas_25_b"][1:], ["unranked: measured on 1 of 2", f"{141 / 259:.3f}",
                                                         "other version", f"{141 / 259:.3f}"])
        self.assertEqual(texts(b, "#ranking-table thead th")[3:], ["M1 host-a7 measured, 5 ranked",
                                                                  "M2 host-b7 measured, 5 ranked"])
        # Only the run the ranking uses gives host-a's ratios.
        a = benchmark_blocks(os.path.join(root, "host-a", name))[1]
        self.assertEqual(rows["Trim_QAB_Pas_25_c"][3], f"{a['Trim_QAB_Pas_25_c'] / a[REFERENCE]:.3f} #1")
        self.assertEqual(b.console_errors, [])


SYSTEM_LINE = ('OS: "Linux (7.3.0) Debian GNU/Linux 12 (bookworm)". CPU :"AMD EPYC (AuthenticAMD, type 0, family 0BF, '
               'model 02, stepping 1), 2596.1 MHz, {cores} CPU cores, 1 physical CPUs / AMD MMX SSE SSE2 SSE3".')
# SubBench1, SubBench2 of host-a's first run, and the candidates of the narrowed runs.
SCORES = {"Trim_QAB_Pas_25_c": (50, 36), "Trim_QAB_Pas_25_b": (52, 36), "Trim_QAB_Pas_25_d": (51, 37),
          "Trim_QAB_Pas_25_a": (52, 40), "Trim_GYN_IA32_1_a": (75, 52), "Trim_HVN_IA32_1_a": (79, 54),
          "Trim_MVT_IA32_5_a": (89, 64), "Trim_RTL_Pas_1_a": (94, 68)}
NARROWED = "Trim_QAB_Pas_25_*,Trim_RTL_Pas_1_a"
NARROW = [n for n in SCORES if n.startswith("Trim_QAB_Pas_25_") or n == REFERENCE]


def results_block(kind, date, time, lines, cores=15):
    run = f'[{date} {time}] Running "kestrel" {kind} version 1.0.0 with compiler settings: "R- Q- O+".'
    return "\r\n".join([run, SYSTEM_LINE.format(cores=cores)] + lines) + "\r\n\r\n"


def benchmark_lines(names, scale=None, failed=()):
    lines = []
    for name in names:
        if name in failed:
            lines.append(f"{name}\tFailed\t9999\t9999\t9999")
            continue
        f = (scale or {}).get(name, 1.0)
        s1, s2 = round(SCORES[name][0] * f), round(SCORES[name][1] * f)
        lines.append(f"{name}\t0\t{s1}\t{s2}\t{s1 + s2}")
    return sorted(lines, key=lambda l: int(l.split("\t")[4]) if "Failed" not in l else 99999)


def write_runs(folder, kind, blocks, records=None):
    """A results file of the blocks in folder, with a record per block when records (fields per block) are given."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"Trim_1.0.0_{kind}_Blended_SSE2_AMD_F26_M2.txt")
    with open(path, "w", newline="") as f:
        f.write("".join(blocks))
    if records is not None:
        add_records(path, records)
    return path


class ATrialOfNarrowedRuns(SiteWorkCase):
    """Data like a team lead's trial: three hosts each with narrowed Benchmark Alls, a spread-schedule run beside
    the default ones, a host pinned differently between runs, a whole-catalogue failure hidden by a later
    narrowed Validate All, and runs written in an en_GB locale."""

    def make(self):
        root = os.path.join(self.work, "in")
        narrowed = {"narrowing": NARROWED, "schedule": "list", "commit": "c" * 40, "candidates": 5}
        for host, ident, scale in (("lab-a", "aa" * 8, {}), ("lab-b", "bb" * 8, {"Trim_QAB_Pas_25_c": 1.02}),
                                   ("lab-c", "cc" * 8, {"Trim_QAB_Pas_25_a": 0.9})):
            blocks = [results_block("benchmark", "01/05/27", "09:00:00", benchmark_lines(NARROW, scale)),
                      results_block("benchmark", "01/05/27", "10:00:00", benchmark_lines(NARROW, scale),
                                    cores=2 if host == "lab-b" else 15)]
            records = [dict(narrowed, machine_id=ident, started="2027-01-05T09:00:00+00:00", processors=15),
                       dict(narrowed, machine_id=ident, started="2027-01-05T10:00:00+00:00", processors=15)]
            if host == "lab-a":
                # The spread schedule measures 25_c a quarter slower: its own group, never pooled with the others.
                blocks.append(results_block("benchmark", "01/05/27", "11:00:00",
                                            benchmark_lines(NARROW, {"Trim_QAB_Pas_25_c": 1.25})))
                records.append(dict(narrowed, machine_id=ident, started="2027-01-05T11:00:00+00:00", schedule="runs"))
            if host == "lab-c":
                blocks[0] = results_block("benchmark", "01/05/27", "09:00:00",
                                          benchmark_lines(NARROW, scale, failed={"Trim_QAB_Pas_25_d"}))
            write_runs(os.path.join(root, host), "Benchmark", blocks, records)
        # lab-a: a whole-catalogue Validate All fails 25_b; a later one narrowed to Trim_RTL_* passes the reference.
        write_runs(os.path.join(root, "lab-a"), "Validation", [
            results_block("validation", "01/04/27", "08:00:00",
                          [f"{n}\t0\t{'Failed' if n == 'Trim_QAB_Pas_25_b' else 'Passed'}" for n in SCORES]),
            results_block("validation", "01/05/27", "08:00:00", [f"{REFERENCE}\t0\tPassed"])],
            [{"kind": "validation", "check": "suite", "machine_id": "aa" * 8, "started": "2027-01-04T08:00:00+00:00"},
             {"kind": "validation", "check": "suite", "machine_id": "aa" * 8, "narrowing": "Trim_RTL_*",
              "started": "2027-01-05T08:00:00+00:00"}])
        # lab-d, no records, en_GB: 28/12/26 settles day first, so 12/01/27 (failed) is before 04/02/27 (passed).
        write_runs(os.path.join(root, "lab-d"), "Validation", [
            results_block("validation", "28/12/26", "08:00:00", [f"{REFERENCE}\t0\tPassed"]),
            results_block("validation", "12/01/27", "08:00:00", [f"{REFERENCE}\t0\tFailed"]),
            results_block("validation", "04/02/27", "08:00:00", [f"{REFERENCE}\t0\tPassed"])])
        # lab-e, no records, nothing settles its dates.
        write_runs(os.path.join(root, "lab-e"), "Validation", [
            results_block("validation", "04/01/27", "08:00:00", [f"{REFERENCE}\t0\tFailed"]),
            results_block("validation", "05/01/27", "08:00:00", [f"{REFERENCE}\t0\tPassed"])])
        self.output = os.path.join(self.work, "site")
        make_site([root], self.output)
        self.browser.open("file://" + os.path.join(self.output, "index.html"))
        return root

    def test_the_narrowed_group_is_ranked_among_its_own_candidates_and_the_spread_run_kept_apart(self):
        self.make()
        b = self.browser
        groups = rows_of(b, "groups-table")
        self.assertEqual([g[:4] + g[6:9] for g in groups],
                         [["G1", f"5 candidates (KESTREL_CANDIDATES={NARROWED})", "default", "default", "3", "6", "3 of 5"],
                          ["G2", f"5 candidates (KESTREL_CANDIDATES={NARROWED})", "spread", "default", "1", "1",
                           "not ranked"]])
        self.assertEqual(groups[1][9], "schedule spread (G1: default)")
        ranking = {r[0]: r for r in rows_of(b, "ranking-table")}
        self.assertEqual(sorted(ranking), sorted(NARROW))
        self.assertEqual(texts(b, "#ranking-table thead th")[3:], ["M1 lab-a5 measured, 3 ranked",
                                                                  "M2 lab-b5 measured, 3 ranked",
                                                                  "M3 lab-c5 measured, 3 ranked"])
        # lab-a's 25_c is the median of its two default-schedule runs alone: 86 / 162 both times.
        self.assertTrue(ranking["Trim_QAB_Pas_25_c"][3].startswith(f"{86 / 162:.3f} "), ranking["Trim_QAB_Pas_25_c"])
        self.assertIn("±0.0 %", ranking["Trim_QAB_Pas_25_c"][3], "the spread run's 25 % would show here")
        # 25_a is slower than #1 on two machines and faster on lab-c: not told apart.
        self.assertIn("≈", ranking["Trim_QAB_Pas_25_a"][1])
        self.assertIn("or on some machine it is not behind #1 by more than that",
                      b.evaluate("document.querySelector('#ranking p.method').textContent"))
        # lab-a's own page names the group of every run.
        b.open("file://" + os.path.join(self.output, "lab-a@Blended_SSE2_AMD_F26_M2.html"))
        used = [r[7] for r in rows_of(b, "machine-runs") if r[1] == "Benchmark All"]
        self.assertEqual(used, ["G1, the ranking's", "G1, the ranking's", "G2: schedule spread (G1: default)"])

    def test_a_hidden_failure_shows_and_one_host_is_one_machine(self):
        self.make()
        b = self.browser
        ranking = {r[0]: r for r in rows_of(b, "ranking-table")}
        self.assertEqual(ranking["Trim_QAB_Pas_25_b"][3], "Failed validation")
        matrix = {r[0]: r[1:] for r in rows_of(b, "validation-table")}
        self.assertEqual(texts(b, "#validation-table thead th"), ["Candidate", "M1 lab-a", "M4 lab-d", "M5 lab-e"])
        self.assertEqual(matrix["Trim_QAB_Pas_25_b"][0], "Failed")
        self.assertEqual(matrix[REFERENCE][0], "Passed")
        title = b.evaluate("document.querySelector('#validation-table tbody tr td.Failed').title")
        self.assertIn("Validate All of 2027-01-04 08:00:00", title)
        # The matrix leads to the candidate's panel.
        self.assertEqual(b.evaluate("document.querySelector('#validation-table tbody tr td a').getAttribute('href')"),
                         "#c-" + str(sorted(NARROW).index("Trim_QAB_Pas_25_b")))
        # lab-b ran pinned to 2 processors once: still one machine, which has 15.
        machines = rows_of(b, "machines-table")
        self.assertEqual([m[1] for m in machines], ["lab-a", "lab-b", "lab-c", "lab-d", "lab-e"])
        self.assertEqual(machines[1][5], "15; runs allowed 2–15")
        self.assertEqual(machines[0][5], "15")
        b.open("file://" + os.path.join(self.output, "lab-b@Blended_SSE2_AMD_F26_M2.html"))
        self.assertEqual([r[11] for r in rows_of(b, "machine-runs")], ["15", "2"])
        # Its score table leads back to the candidates' panels.
        link = b.evaluate("document.querySelector('#machine-scores tbody a').getAttribute('href')")
        self.assertRegex(link, r"^index\.html#c-[0-9]+$")

    def test_en_gb_dates_read_right_and_unsettled_dates_shown_as_written(self):
        root = self.make()
        b = self.browser
        matrix = {r[0]: r[1:] for r in rows_of(b, "validation-table")}
        self.assertEqual(matrix[REFERENCE][1], "Passed", "04/02/27 is after 12/01/27")
        b.open("file://" + os.path.join(self.output, "lab-d@Blended_SSE2_AMD_F26_M2.html"))
        self.assertEqual(column(b, "machine-runs", 0),
                         ["2026-12-28 08:00:00", "2027-01-12 08:00:00", "2027-02-04 08:00:00"])
        b.open("file://" + os.path.join(self.output, "lab-e@Blended_SSE2_AMD_F26_M2.html"))
        self.assertEqual(column(b, "machine-runs", 0), ["04/01/27 08:00:00 (ambiguous)", "05/01/27 08:00:00 (ambiguous)"])
        b.open("file://" + os.path.join(self.output, "index.html"))
        self.assertEqual({r[0]: r[1:] for r in rows_of(b, "validation-table")}[REFERENCE][2], "Passed",
                         "the later in the file")
        self.assertIn(os.path.join(root, "lab-e") + "/Trim_1.0.0_Validation_Blended_SSE2_AMD_F26_M2.txt: its dates "
                      "(such as 04/01/27) may be day/month or month/day", " ".join(texts(b, "#notes li")))

    def test_a_failure_is_empty_in_the_downloads_with_its_state(self):
        self.make()
        with open(os.path.join(self.output, "blocks.csv"), newline="") as f:
            failed = [r for r in csv.DictReader(f) if r["candidate"] == "Trim_QAB_Pas_25_d" and r["state"] == "failed"]
        self.assertEqual(len(failed), 1)
        self.assertEqual([failed[0][k] for k in ("align", "sub_bench1", "sub_bench2", "bench", "group")],
                         ["", "", "", "", "G1"])
        with open(os.path.join(self.output, "blocks.json")) as f:
            lines = [l for block in json.load(f)["blocks"] for l in block["lines"] if l[-1] == "failed"
                     and l[0] == "Trim_QAB_Pas_25_d"]
        self.assertEqual([l[3:6] for l in lines], [[None, None, None]])

    def test_the_ratio_over_time_names_every_machine(self):
        self.make()
        b = self.browser
        panel = "#c-" + str(sorted(NARROW).index("Trim_QAB_Pas_25_c"))
        b.click(panel + " summary")
        b.wait_for(panel + " table")
        chart = f"document.querySelectorAll('{panel} svg')[1]"
        self.assertEqual(b.evaluate(f"Array.from({chart}.querySelectorAll('polyline title')).map(t => t.textContent)"),
                         ["M1 lab-a", "M2 lab-b", "M3 lab-c"])
        self.assertEqual(b.evaluate(f"Array.from({chart}.querySelectorAll('text.direct')).map(t => t.textContent)"),
                         ["M1", "M2", "M3"])
        self.assertEqual(texts(b, f"{panel} figcaption.legend span"), ["M1 lab-a", "M2 lab-b", "M3 lab-c"])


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
                b.click("#machines-table tbody a")
                b.wait_for_event("Page.loadEventFired")
                self.assertEqual(b.evaluate("document.querySelectorAll('img, iframe, b, body svg svg').length"), 0)
                self.assertIn("Trim_GYN_<svg onload=console.error(1)>_1_a",
                              b.evaluate("document.querySelector('#machine').textContent"))
                self.assertIn("AMD <img src=x", b.evaluate("document.querySelector('#machine h2').textContent"))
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
