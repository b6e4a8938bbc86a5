"""skips.py LOGS: the tests that scripts/test.sh's run skipped, read from what it kept in
the folder LOGS: each stage's output (*.log) and ctest's JUnit files (*.xml), in which a
test skipped whole holds a <skipped> element and the output of every test is kept.

Prints one line per place and reason, with how many tests it skipped, then the total on
the last line, alone (0 when nothing was skipped)."""

import collections
import glob
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# unittest's verbose line for a skipped test or subtest.
UNITTEST_SKIP = re.compile(r"\.\.\. skipped '(.*)'$")


def unittest_skips(text):
    return [m.group(1) for m in map(UNITTEST_SKIP.search, text.splitlines()) if m]


def main():
    (folder,) = sys.argv[1:]
    found = collections.Counter()
    for path in sorted(glob.glob(os.path.join(folder, "*.log"))):
        stage = os.path.splitext(os.path.basename(path))[0]
        with open(path, errors="replace") as f:
            for reason in unittest_skips(f.read()):
                found[(stage, reason)] += 1
    for path in sorted(glob.glob(os.path.join(folder, "*.xml"))):
        preset = os.path.splitext(os.path.basename(path))[0]
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            where = "%s %s" % (preset, case.get("name"))
            out = case.findtext("system-out") or ""
            if case.find("skipped") is not None:
                # Such a test says why in its last line.
                lines = [line for line in out.splitlines() if line.strip()]
                found[(where, lines[-1].strip() if lines else "no reason given")] += 1
            for reason in unittest_skips(out):
                found[(where, reason)] += 1
    for (where, reason), count in sorted(found.items()):
        print("skipped %d in %s: %s" % (count, where, reason))
    print(sum(found.values()))


if __name__ == "__main__":
    main()
