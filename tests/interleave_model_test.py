"""The judge of the interleaving check on runs made up by hand: what it must call right,
wrong or the documented window, so that a fault of the model cannot pass every run. Each
rule of the model has a row here that comes out otherwise without it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from interleave_model import AT_RENAME, OWN_RENAME, do_on_tree, judge, replay  # noqa: E402

OLD, NEW, NEW2, OUT, P = "d/entry", "d/entry_1", "d/entry_2", "d/other", "d/entry.own"
E = ("file", b"entry")
O = ("file", b"other")  # the other program's file at the outside name, there from the start
EMPTY = ("file", b"")
START = {"d": ("dir", {"entry": E, "other": O}, None)}
DIR_E = ("dir", {"inside": ("file", b"in")}, None)
DIR_START = {"d": ("dir", {"entry": DIR_E, "other": O}, None)}


def tree(**names):
    """The folder d holding the outside file and names; a name given None is left out."""
    held = dict({"other": O}, **names)
    return {"d": ("dir", {n: node for n, node in held.items() if node is not None}, None)}


def private(node, **names):
    return tree(**dict({P.split("/")[1]: node}, **names))


def line(tail, new=NEW):
    return ("renstamp: rename %s to %s: %s\n" % (OLD, new, tail)).encode()


def row(what, verdict, after, status=0, err=b"", ops=(), done=None, alive=None, at_rename=False,
        ours=None, others=(), seen=None, start=START, refusable=False, cache=None, kind=None,
        opened=0, hidden=("new",), window_kind=None):
    """kind: the kind a window's reason must begin with."""
    return dict(what=what, verdict=verdict, after=after, status=status, err=err, ops=list(ops),
                done=done if done is not None else [True] * len(ops),
                alive=alive if alive is not None else len(ops), at_rename=at_rename, ours=ours,
                others=others, seen=seen, start=start, refusable=refusable, cache=cache,
                kind=kind, opened=opened, hidden=hidden, window_kind=window_kind)


SAVE = [("write", "d/.saving", b"saved"), ("rename", "d/.saving", OLD)]
SAVED = ("file", b"saved")
NEW_FILE = ("file", b"new")
CLASH = "another program changed the names meanwhile"
BOTH_TOLD = "Permission denied; now the old name holds the entry, and the new name holds the entry"

CASES = [
    # Status 0: a tree that a serial order which renames gives, and no other.
    row("renamed", "right", tree(entry_1=E)),
    row("status 0, nothing renamed", "wrong", tree(entry=E)),
    row("status 0, both names", "wrong", tree(entry=E, entry_1=E)),
    row("status 0, a private name left", "wrong", private(EMPTY, entry_1=E)),
    row("a save before the rename: its file renamed", "right", tree(entry_1=SAVED), ops=SAVE),
    row("a save after the rename: both kept", "right", tree(entry=SAVED, entry_1=E), ops=SAVE),
    row("the new name taken: status 0, nothing renamed", "wrong",
        tree(entry=E, entry_1=NEW_FILE), ops=[("write", NEW, b"new")]),
    row("the new name taken: the program's entry replaced it, before the last look", "wrong",
        tree(entry_1=E), ops=[("write", NEW, b"new")]),
    # The documented window: what another program put under the new name, after the
    # program's last look, replaced by the rename; a directory only when empty.
    row("a file put at the new name at the rename: replaced", "window", tree(entry_1=E),
        ops=[("write", NEW, b"new")], at_rename=True, kind=AT_RENAME),
    row("a symbolic link put at the new name at the rename: replaced", "window", tree(entry_1=E),
        ops=[("symlink", NEW, "elsewhere")], at_rename=True),
    row("an empty directory put at the new name at the rename: replaced", "window",
        {"d": ("dir", {"entry_1": DIR_E, "other": O}, None)}, ops=[("mkdir", NEW, "own")],
        at_rename=True, start=DIR_START),
    row("a directory with a file in it at the new name: never replaced", "wrong",
        {"d": ("dir", {"entry_1": DIR_E, "other": O}, None)},
        ops=[("mkdir", NEW, "own"), ("write", NEW + "/x", b"x")], at_rename=True, start=DIR_START),
    row("a file at the new name replaced by a directory: no rename does that", "wrong",
        {"d": ("dir", {"entry_1": DIR_E, "other": O}, None)}, ops=[("write", NEW, b"new")],
        at_rename=True, start=DIR_START),
    row("a window that also lost the outside file", "wrong", tree(entry_1=E, other=None),
        ops=[("write", NEW, b"new")], at_rename=True),
    row("a file put at the old name after the rename, then at the new name: no window",
        "wrong", tree(entry_1=("file", b"x")), ops=[("write", OLD, b"x")], at_rename=True),
    # A change made from the server's side that the mount's cache hides from every client:
    # counted as that cache's window, by its kind, and only where the road has a cache.
    row("a file put at the new name from the server's side, the cache hid it: replaced",
        "window", tree(entry_1=E), ops=[("write", NEW, b"new")], at_rename=True,
        cache="sshfs", window_kind="sshfs", kind="sshfs"),
    row("the same through the mount before the last look, on a cached road", "wrong",
        tree(entry_1=E), ops=[("write", NEW, b"new")], cache=None),
    row("a line that tells of the new name as the cache showed it", "window",
        tree(entry=E, entry_1=NEW_FILE), status=1, ops=[("write", NEW, b"new")],
        err=line("File exists; the new name holds nothing"), cache="rclone", kind="rclone"),
    row("the same line with no cache to hide the change", "wrong",
        tree(entry=E, entry_1=NEW_FILE), status=1, ops=[("write", NEW, b"new")],
        err=line("File exists; the new name holds nothing")),
    row("a line false of the old name: no cache of the new name excuses it", "wrong",
        tree(entry=E, entry_1=NEW_FILE), status=1, ops=[("write", NEW, b"new")],
        err=line("File exists; the old name holds nothing"), cache="rclone"),
    row("a line false of the old name, changed from the server's side: the cache showed it",
        "window", tree(entry_1=E), status=1, ops=[("rename", OLD, NEW)],
        err=line("File exists; the old name holds the entry"), cache="bindfs",
        hidden=("old", "new"), kind="bindfs"),
    row("an interrupt, the cache hid a file put at the new name: replaced", "window",
        tree(entry_1=E), status=-14, ops=[("write", NEW, b"new")], at_rename=True,
        cache="sshfs", window_kind="sshfs", kind="sshfs"),
    row("the program's empty directory filled from the server's side, the cache hid it: "
        "refused with no clash told", "window", {"d": ("dir", {
            "entry": DIR_E, "entry_1": ("dir", {"w": ("file", b"w")}, None), "other": O}, None)},
        status=1, start=DIR_START, ops=[("write", NEW + "/w", b"w")], ours=[{NEW}],
        err=line("Operation not permitted"), cache="sshfs", kind="sshfs"),
    row("the same with no cache to hide it", "wrong", {"d": ("dir", {
            "entry": DIR_E, "entry_1": ("dir", {"w": ("file", b"w")}, None), "other": O}, None)},
        status=1, start=DIR_START, ops=[("write", NEW + "/w", b"w")], ours=[{NEW}],
        err=line("Operation not permitted")),
    # The program works in its directory as opened once: renamed away, the directory takes
    # both names with it.
    row("the directory renamed away, the entry renamed in it", "right",
        {"d-away": ("dir", {"entry_1": E, "other": O}, None)}, ops=[("rename", "d", "d-away")]),
    row("the directory renamed away before the program opened it: not found", "right",
        {"d-away": ("dir", {"entry": E, "other": O}, None)}, status=1,
        err=line("No such file or directory"), ops=[("rename", "d", "d-away")], opened=1),
    row("the directory renamed away, the entry renamed where the directory was", "wrong",
        {"d-away": ("dir", {"other": O}, None), "d": ("dir", {"entry_1": E}, None)},
        ops=[("rename", "d", "d-away")]),
    row("the directory renamed away: the line tells of the names where it is", "right",
        {"d-away": ("dir", {"entry": E, "other": O}, None)}, status=1,
        err=line("Permission denied; the old name holds the entry"),
        ops=[("read-only", "d"), ("rename", "d", "d-away")]),
    row("the directory renamed away after the program's last look: the line true of it "
        "then", "right", {"d-away": ("dir", {"other": O}, None)}, status=1,
        err=line("Permission denied; the old name holds the entry"),
        ops=[("read-only", "d"), ("rename", "d", "d-away"), ("remove", "d-away/entry")],
        seen=[tree(entry=E), {"d-away": ("dir", {"other": O}, None)}]),
    row("the directory renamed away: the program's empty file left there, told", "right",
        {"d-away": ("dir", {"entry": E, "entry_1": EMPTY, "other": O}, None)}, status=1,
        err=line("Permission denied; the old name holds the entry, and the new name holds an "
                 "empty file of this program's"),
        ops=[("read-only", "d"), ("rename", "d", "d-away")]),
    row("the directory renamed away, a file put at the new name there at the rename",
        "window", {"d-away": ("dir", {"entry_1": E, "other": O}, None)},
        ops=[("rename", "d", "d-away"), ("write", "d-away/entry_1", b"new")], at_rename=True,
        kind=AT_RENAME),
    # Operations that no order can hold, that came after the end, that were refused.
    row("a refused create is in no order", "right", tree(entry_1=E),
        ops=[("write", NEW, b"new")], done=[False]),
    row("a create the disk did that no order can: two files under one name", "wrong",
        tree(entry_1=E), ops=[("write", OUT, b"x"), ("write", OUT, b"y")], done=[True, True],
        status=-2),
    row("the new name taken only after the end: File exists is wrong", "wrong",
        tree(entry=E, entry_1=NEW_FILE), status=1, err=line("File exists"),
        ops=[("write", NEW, b"new")], alive=0),
    row("the new name taken while it ran: File exists", "right",
        tree(entry=E, entry_1=NEW_FILE), status=1, err=line("File exists"),
        ops=[("write", NEW, b"new")]),
    # What met a name of the program's own may come out either way: its empty private
    # file moved to the outside name (op[3]: what the disk showed there).
    row("the program's own empty file moved by the other program", "right",
        tree(entry_1=E, other=EMPTY), ops=[("rename", P, OUT, EMPTY)], ours=[{P}]),
    row("the same, were the name not the program's own", "wrong",
        tree(entry_1=E, other=EMPTY), ops=[("rename", P, OUT, EMPTY)], ours=[set()]),
    row("the entry's second name, the program's own, moved back over the old name: status 0 "
        "leaves it two names", "wrong", tree(entry=E, entry_1=E), ops=[("rename", P, OLD, E)],
        ours=[{P}]),
    row("the same, told as a clash with both names", "right", tree(entry=E, entry_1=E), status=1,
        err=line("%s; now the old name holds the entry, and the new name holds the entry" % CLASH),
        ops=[("rename", P, OLD, E)], ours=[{P}]),
    row("the new name renamed over the program's own second name of the entry: nothing "
        "done", "right", tree(entry_1=E), ops=[("rename", NEW, P, E)], ours=[{P, NEW}]),
    row("a file written into the program's own empty directory under the new name, the "
        "entry removed: the filled directory left and told", "right",
        {"d": ("dir", {"entry_1": ("dir", {"x": ("file", b"x")}, None), "other": O}, None)},
        status=1, start=DIR_START, ops=[("write", NEW + "/x", b"x"), ("remove", OLD)],
        ours=[{NEW}, {NEW}], err=line("No such file or directory; now the old name holds "
                                      "nothing, and the new name holds the directory this "
                                      "program made, which another program filled")),
    row("a file written into the program's own empty directory: the filled directory told",
        "right", {"d": ("dir", {"entry": ("dir", {"inside": ("file", b"in"),
                                                  "zz": ("file", b"z1")}, None), "other": O,
                                "entry_1": ("dir", {"zz": ("file", b"z2")}, None)}, None)},
        status=1, start=DIR_START,
        ops=[("write", OLD + "/zz", b"z1"), ("write", NEW + "/zz", b"z2")],
        ours=[set(), {NEW}],
        err=line("Directory not empty; now the old name holds the entry, and the new name "
                 "holds the directory this program made, which another program filled")),
    row("written into the entry through the program's own name", "right",
        tree(entry_1=("file", b"entryw")), ops=[("append", P, b"w", E)], ours=[{P}]),
    row("a file moved onto the program's own name, then lost", "wrong", tree(entry_1=E, other=None),
        ops=[("rename", OUT, P, O)], ours=[{P}]),
    # A second run of the program: one atomic rename, done where it ended 0.
    row("the second run renamed first: refused", "right", tree(entry_2=E), status=1,
        err=line("No such file or directory"), ops=[("rename noreplace", OLD, NEW2)]),
    row("both runs ended 0, the entry under both stamps", "wrong", tree(entry_1=E, entry_2=E),
        ops=[("rename noreplace", OLD, NEW2)]),
    row("the second run ended 0, but this one has the entry: no order gives both", "wrong",
        tree(entry_1=E), ops=[("rename noreplace", OLD, NEW2)]),
    row("a second run with the same new name renamed first: File exists", "right",
        tree(entry_1=E), status=1, err=line("File exists"), ops=[("rename noreplace", OLD, NEW)]),
    row("a read-only directory holds the second run too", "wrong", tree(entry_2=E),
        status=1, err=line("Permission denied"),
        ops=[("read-only", "d"), ("rename noreplace", OLD, NEW2)]),
    row("the second run's leftover, told by its own line", "right",
        tree(entry=E, entry_2=E), status=1, err=line("Permission denied"),
        ops=[("read-only", "d"), ("rename noreplace", OLD, NEW2)], done=[True, False],
        others=[(line(BOTH_TOLD, NEW2), NEW2)]),
    row("the second run's leftover, told by no line", "wrong",
        tree(entry=E, entry_2=E), status=1, err=line("Permission denied"),
        ops=[("read-only", "d"), ("rename noreplace", OLD, NEW2)], done=[True, False],
        others=[(line("Permission denied", NEW2), NEW2)]),
    # Interrupted: renamed whole or not at all; what is left otherwise, told.
    row("interrupted, untouched", "right", tree(entry=E), status=-2),
    row("interrupted, renamed", "right", tree(entry_1=E), status=-2),
    row("interrupted, a file put at the new name at the rename replaced: the window", "window",
        tree(entry_1=E), status=-2, ops=[("write", NEW, b"new")], at_rename=True),
    row("interrupted, a file put at the new name before the last look replaced", "wrong",
        tree(entry_1=E), status=-2, ops=[("write", NEW, b"new")]),
    row("interrupted, a second name left, no line", "wrong", tree(entry=E, entry_1=E), status=-2),
    row("interrupted, no line, an empty directory of its own left under the new name", "wrong",
        tree(entry=E, entry_1=("dir", {}, None)), status=-2, ops=[("read-only", "d")]),
    row("interrupted after its line, which tells of both names", "right",
        tree(entry=E, entry_1=E), status=-2, err=line(BOTH_TOLD), ops=[("read-only", "d")]),
    # Any other status.
    row("status 2 where a read-only directory refuses", "wrong", tree(entry=E), status=2,
        err=line("Permission denied"), ops=[("read-only", "d")]),
    # Status 1: an order that refuses, or a clash told; nothing lost; every name told.
    row("refused with no clash where every order renames", "wrong", tree(entry=E), status=1,
        err=line("Permission denied")),
    row("a file system that cannot rename the entry whole: refused", "right", DIR_START,
        status=1, err=line("Operation not permitted"), start=DIR_START, refusable=True),
    # There, the empty directory removed at the rename lets the file system's own rename
    # lose what the directory held: the window documented for such a file system, and
    # only at the rename, and only there.
    row("such a file system, the empty directory removed at the rename: emptied", "window",
        tree(entry_1=("dir", {}, None)), start=DIR_START, refusable=True, at_rename=True,
        ops=[("remove", NEW)], ours=[{NEW}], kind=OWN_RENAME),
    row("such a file system, emptied with no action of another program (a failed read "
        "of the directory taken for empty)", "wrong", tree(entry_1=("dir", {}, None)),
        start=DIR_START, refusable=True, at_rename=True),
    row("such a file system, emptied before the last look", "wrong",
        tree(entry_1=("dir", {}, None)), start=DIR_START, refusable=True),
    row("a file system that renames directories whole, emptied at the rename", "wrong",
        tree(entry_1=("dir", {}, None)), start=DIR_START, at_rename=True),
    row("read-only: refused", "right", tree(entry=E), status=1, err=line("Permission denied"),
        ops=[("read-only", "d")]),
    row("read-only only after the end: no order refuses", "wrong", tree(entry=E),
        status=1, err=line("Permission denied"), ops=[("read-only", "d")], alive=0),
    row("a clash told where every order renames", "right", tree(entry=E), status=1, err=line(CLASH)),
    row("a clash told, with content lost that every order keeps", "wrong", tree(entry=E),
        status=1, err=line(CLASH), ops=[("write", NEW, b"new")]),
    row("a clash told, the private name left and named", "right",
        private(E, entry=E), status=1, err=line("%s; now %s holds the entry" % (CLASH, P[2:]))),
    row("a clash told, the private name left unnamed", "wrong", private(E, entry=E), status=1,
        err=line(CLASH)),
    row("a clash told, an empty private directory left unnamed", "wrong",
        private(("dir", {}, None), entry=E), status=1, err=line(CLASH)),
    row("the old name told without being spelled", "right", tree(entry=E, entry_1=E), status=1,
        err=line("Permission denied; the old name holds the entry, the new name holds the entry"),
        ops=[("read-only", "d")]),
    row("the new name told by 'renamed'", "right", tree(entry=E, entry_1=E), status=1,
        err=line("Permission denied; renamed, and the old name holds the entry"),
        ops=[("read-only", "d")]),
    row("a name left that is only part of a word of the line", "wrong",
        tree(entry=E, ther=("dir", {}, None)), status=1, err=line(CLASH)),
    row("a second name of the entry, at a name the orders have, untold", "wrong",
        tree(entry=E, other=E, keep=O), status=1, err=line(CLASH + "; see keep")),
    row("a second name of the file left and untold", "wrong", tree(entry=E, other=E), status=1,
        err=line(CLASH), ops=[("remove", OUT)]),
    # What the line says must be what the tree shows (in one of the trees it looked at).
    row("the line says the new name holds nothing, but it holds the entry", "wrong",
        tree(entry=E, entry_1=E), status=1, ops=[("read-only", "d")],
        err=line("Permission denied; the old name holds the entry, the new name holds nothing")),
    row("the line says the old name holds the entry, but it holds nothing", "wrong",
        tree(entry=None), status=1, ops=[("remove", OLD)],
        err=line("No such file or directory; the old name holds the entry")),
    row("the line says the old name holds nothing, and so", "right",
        tree(entry=None), status=1, ops=[("remove", OLD)],
        err=line("No such file or directory; the old name holds nothing")),
    row("the line says the old name holds another program's entry, and so it does", "right",
        tree(entry=NEW_FILE), status=1, ops=[("remove", OLD), ("write", OLD, b"new")],
        err=line("%s; the old name holds another program's entry" % CLASH)),
    row("the line says the old name holds another program's entry: the entry is there", "wrong",
        tree(entry=E), status=1, err=line("%s; the old name holds another program's entry" % CLASH)),
    row("an empty file of this program's told, and there", "right", tree(entry=E, entry_1=EMPTY),
        status=1, ops=[("read-only", "d")],
        err=line("Permission denied; the new name holds an empty file of this program's")),
    row("an empty file of this program's told, not there", "wrong", tree(entry=E, entry_1=NEW_FILE),
        status=1, ops=[("write", NEW, b"new")],
        err=line("File exists; the new name holds an empty file of this program's")),
    row("an empty directory of this program's told, and there", "right",
        tree(entry=E, entry_1=("dir", {}, None)), status=1, ops=[("read-only", "d")],
        err=line("Permission denied; the new name holds an empty directory of this program's")),
    row("an empty directory of this program's told, not there", "wrong",
        tree(entry=E, entry_1=("dir", {}, "own")), status=1, ops=[("mkdir", NEW, "own")],
        err=line("File exists; the new name holds an empty directory of this program's")),
    row("'renamed' told, the new name without the entry", "wrong", tree(entry=E), status=1,
        err=line("%s; renamed" % CLASH)),
    row("'both names' told, one of them empty", "wrong", tree(entry=E), status=1,
        err=line("%s; the entry is under both names" % CLASH)),
    row("'both names' told, and so", "right", tree(entry=E, entry_1=E), status=1,
        err=line("Permission denied; the entry is under both names"), ops=[("read-only", "d")]),
    row("a directory filled told, a file there", "wrong", tree(entry=E, entry_1=NEW_FILE),
        status=1, err=line("File exists; another program filled it"), ops=[("write", NEW, b"new")]),
    row("a line true of a tree it looked at before the end", "right", tree(entry=E), status=1,
        err=line("Permission denied; the new name holds the entry"), ops=[("read-only", "d")],
        seen=[tree(entry=E, entry_1=E), tree(entry=E)]),
    # A directory holds the entry while it holds at least what it held.
    row("the entry directory, filled under the new name, is still the entry", "right",
        {"d": ("dir", {"entry_1": ("dir", {"inside": ("file", b"in"), "x": ("file", b"x")},
                                   None), "other": O}, None)}, status=1, start=DIR_START,
        err=line("%s; renamed, and the new name holds the entry" % CLASH),
        ops=[("write", NEW + "/x", b"x"), ("read-only", "d")], alive=0),
    row("the entry directory, filled by another program, is still the entry", "right",
        {"d": ("dir", {"entry": ("dir", {"inside": ("file", b"in"), "x": ("file", b"x")}, None),
                       "other": O}, None)}, status=1, start=DIR_START,
        err=line("Permission denied; the old name holds the entry"),
        ops=[("write", OLD + "/x", b"x"), ("read-only", "d")]),
]

# Operations on a tree, as the system does them: (what, tree before, operation, whether
# done, tree after). A refused one changes nothing.
TWO = tree(entry=E, entry_1=E)
OPERATIONS = [
    ("create over a name: refused", tree(entry=E), ("write", OLD, b"x"), False, tree(entry=E)),
    ("create in a missing folder: refused", tree(entry=E), ("write", "e/x", b"x"), False,
     tree(entry=E)),
    ("mkdir", tree(entry=E), ("mkdir", NEW, "t"), True, tree(entry=E, entry_1=("dir", {}, "t"))),
    ("symlink", tree(entry=E), ("symlink", NEW, "x"), True, tree(entry=E, entry_1=("link", "x"))),
    ("link a directory: refused", tree(entry=("dir", {}, None)), ("link", OLD, NEW), False,
     tree(entry=("dir", {}, None))),
    ("link over a name: refused", tree(entry=E), ("link", OLD, OUT), False, tree(entry=E)),
    ("link", tree(entry=E), ("link", OLD, NEW), True, TWO),
    ("rename a missing name: refused", tree(entry=E), ("rename", NEW, OUT), False, tree(entry=E)),
    ("rename between two names of one file does nothing", TWO, ("rename", OLD, NEW), True, TWO),
    ("rename a file over a file", tree(entry=E), ("rename", OLD, OUT), True, tree(other=E)),
    ("rename a file over a directory: refused", tree(entry=E, entry_1=("dir", {}, None)),
     ("rename", OLD, NEW), False, tree(entry=E, entry_1=("dir", {}, None))),
    ("rename a directory over a file: refused", tree(entry=("dir", {}, None)),
     ("rename", OLD, OUT), False, tree(entry=("dir", {}, None))),
    ("rename a directory over a filled one: refused",
     tree(entry=("dir", {}, None), entry_1=DIR_E), ("rename", OLD, NEW), False,
     tree(entry=("dir", {}, None), entry_1=DIR_E)),
    ("rename a directory over an empty one", tree(entry=DIR_E, entry_1=("dir", {}, None)),
     ("rename", OLD, NEW), True, tree(entry_1=DIR_E)),
    ("rename a directory into itself: refused", tree(entry=("dir", {}, None)),
     ("rename", OLD, OLD + "/x"), False, tree(entry=("dir", {}, None))),
    ("remove a directory with what it holds", tree(entry=DIR_E), ("remove", OLD), None, tree()),
    ("append: every name of the file", TWO, ("append", OLD, b"+"), None,
     tree(entry=("file", b"entry+"), entry_1=("file", b"entry+"))),
    ("append to nothing makes nothing", tree(), ("append", OLD, b"+"), None, tree()),
    ("rename noreplace over a name: refused", tree(entry=E), ("rename noreplace", OLD, OUT), False,
     tree(entry=E)),
    ("rename noreplace", tree(entry=E), ("rename noreplace", OLD, NEW), True, tree(entry_1=E)),
]


class Judge(unittest.TestCase):
    def test_cases(self):
        for case in CASES:
            with self.subTest(case["what"]):
                after = case["after"]
                got, why = judge(case["start"], case["ops"], case["done"], case["alive"],
                                 case["status"], case["err"], after, OLD, NEW, case["at_rename"],
                                 case["seen"] or [after], case["ours"], case["others"],
                                 case["refusable"], case["cache"], case["opened"],
                                 case["hidden"], case["window_kind"])
                self.assertEqual(got, case["verdict"], why)
                if case["kind"]:
                    self.assertTrue(why.startswith(case["kind"] + ": "), why)

    def test_operations(self):
        for what, before, op, done, after in OPERATIONS:
            with self.subTest(what):
                import copy
                t = copy.deepcopy(before)
                self.assertEqual(do_on_tree(op, t, set()), done)
                self.assertEqual(t, after)

    def test_a_read_only_directory_stays_so_when_renamed_away(self):
        ops = [("read-only", "d"), ("rename", "d", "d-away")]
        renamed = replay(START, ops, OLD, NEW, place=2)[1]
        self.assertFalse(renamed)
        self.assertTrue(replay(START, ops, OLD, NEW, place=0)[1])

    def test_a_read_only_directory_refuses_the_second_run_until_writable(self):
        state = set()
        t = tree(entry=E)
        do_on_tree(("read-only", "d"), t, state)
        self.assertFalse(do_on_tree(("rename noreplace", OLD, NEW), t, state))
        do_on_tree(("writable", "d"), t, state)
        self.assertTrue(do_on_tree(("rename noreplace", OLD, NEW), t, state))


if __name__ == "__main__":
    unittest.main()
