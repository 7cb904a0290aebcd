"""How long the page of a results site takes to load in headless Chromium.

    build/bench/site_page_load.py SITE_FOLDER [--times N]

Opens SITE_FOLDER/index.html N times (5 by default) in a fresh headless
Chromium and prints, from the browser's own navigation timing, the time from
the start of the navigation to the end of the load event, and to the first
contentful paint, for each load and their median.
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support", "browser"))
from cdp_browser import Browser  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("site")
    parser.add_argument("--times", type=int, default=5)
    args = parser.parse_args()
    page = "file://" + os.path.abspath(os.path.join(args.site, "index.html"))
    loads, paints = [], []
    with Browser() as browser:
        for _ in range(args.times):
            browser.open(page)
            load, paint = browser.evaluate(
                "(() => { const n = performance.getEntriesByType('navigation')[0];"
                " const p = performance.getEntriesByName('first-contentful-paint')[0];"
                " return [n.loadEventEnd - n.startTime, p ? p.startTime : -1]; })()")
            loads.append(load)
            paints.append(paint)
            print(f"load {load:7.1f} ms   first contentful paint {paint:7.1f} ms")
        if browser.console_errors:
            print("console errors:", browser.console_errors)
    print(f"median: load {statistics.median(loads):.1f} ms, first contentful paint {statistics.median(paints):.1f} ms")


if __name__ == "__main__":
    main()
