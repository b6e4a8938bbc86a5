"""The judge of the interleaving check on runs made up by hand: what it must call right,
wrong or the documented window, so that a fault of the model cannot pass every run."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interleave_model import judge  # noqa: E402

OLD, NEW, P = "d/entry", "d/entry_1", ".renstamp-00ab"
E = ("file", b"entry")
START = {"d": ("dir", {"entry": E}, None)}


def tree(**names):
    """The folder d holding names."""
    return {"d": ("dir", dict(names), None)}


def line(tail):
    return ("renstamp: rename %s to %s: %s\n" % (OLD, NEW, tail)).encode()


SAVE = [("write", "d/.saving", b"saved"), ("rename", "d/.saving", OLD)]
SAVED = ("file", b"saved")
# (what, ops, what each did, status, stderr, tree after, linkless, at the rename, verdict)
CASES = [
    ("renamed", [], [], 0, b"", tree(entry_1=E), False, False, "right"),
    ("status 0, nothing renamed", [], [], 0, b"", tree(entry=E), False, False, "wrong"),
    ("status 0, both names", [], [], 0, b"", tree(entry=E, entry_1=E), False, False, "wrong"),
    ("a leftover private name", [], [], 0, b"", tree(entry_1=E, **{P: ("file", b"")}), False, False,
     "wrong"),
    ("refused with no clash where every order renames", [], [], 1, line("Permission denied"),
     tree(entry=E), False, False, "wrong"),
    # The save replaced the entry before the rename: what was renamed is the saved file.
    ("a save before the rename: its file renamed", SAVE, [True, True], 0, b"",
     tree(entry_1=SAVED), False, False, "right"),
    ("a save after the rename: both kept", SAVE, [True, True], 0, b"",
     tree(entry=SAVED, entry_1=E), False, False, "right"),
    ("the new name taken: refused, both kept", [("write", NEW, b"new")], [True], 1,
     line("File exists"), tree(entry=E, entry_1=("file", b"new")), False, False, "right"),
    ("the new name taken: status 0, nothing renamed", [("write", NEW, b"new")], [True], 0, b"",
     tree(entry=E, entry_1=("file", b"new")), False, False, "wrong"),
    ("the new name taken: the program's file replaced it", [("write", NEW, b"new")], [True], 0,
     b"", tree(entry_1=E), False, False, "wrong"),
    ("a clash told, the private name left and named", [("remove", NEW)], [True], 1,
     line("another program changed the names meanwhile; now %s holds the entry" % P),
     tree(entry=E, **{P: E}), False, False, "right"),
    ("a clash told, the private name left unnamed", [("remove", NEW)], [True], 1,
     line("another program changed the names meanwhile"), tree(entry=E, **{P: E}), False, False,
     "wrong"),
    ("a line that names what is not there", [("remove", NEW)], [True], 1,
     line("another program changed the names meanwhile; now %s holds the entry" % P),
     tree(entry=E), False, False, "wrong"),
    # The create met the program's link under the new name: refused, it changed nothing.
    ("read-only, then a create refused", [("read-only", "d"), ("write", NEW, b"new")],
     [True, False], 1,
     line("Permission denied; now the old name holds the entry, and the new name holds the entry"),
     tree(entry=E, entry_1=E), False, False, "right"),
    ("read-only, both names left untold", [("read-only", "d")], [True], 1, line("Permission denied"),
     tree(entry=E, entry_1=E), False, False, "wrong"),
    ("interrupted, untouched", [], [], -2, b"", tree(entry=E), False, False, "right"),
    ("interrupted, a second name left", [], [], -2, b"", tree(entry=E, entry_1=E), False, False,
     "wrong"),
    ("a saved file replaced at the rename, without hard links", [("write", NEW, b"new")], [True],
     0, b"", tree(entry_1=E), True, True, "window"),
    ("a saved file replaced before the last look", [("write", NEW, b"new")], [True], 0, b"",
     tree(entry_1=E), True, False, "wrong"),
]

DIR_START = {"d": ("dir", {"entry": ("dir", {"inside": ("file", b"in")}, None)}, None)}


class Judge(unittest.TestCase):
    def test_cases(self):
        for what, ops, done, status, err, after, linkless, at_rename, verdict in CASES:
            with self.subTest(what):
                got, why = judge(START, ops, done, len(ops), status, err, after, OLD, NEW,
                                 linkless, at_rename)
                self.assertEqual(got, verdict, why)

    def test_empty_directory_swapped_in_for_the_placeholder_is_the_window(self):
        renamed = {"d": ("dir", {"entry_1": ("dir", {"inside": ("file", b"in")}, None)}, None)}
        ops = [("mkdir", NEW, "own dir")]
        self.assertEqual(judge(DIR_START, ops, [True], 1, 0, b"", renamed, OLD, NEW, False, True)[0],
                         "window")
        self.assertEqual(judge(DIR_START, ops, [True], 1, 0, b"", renamed, OLD, NEW, False, False)[0],
                         "window")  # a directory's placeholder has no look that tells it apart


if __name__ == "__main__":
    unittest.main()
