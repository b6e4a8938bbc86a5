"""The model that judges one interleaved run (tests/interleave_test.py).

A tree is a dict of names to nodes, below the folder a run works in: ("file", label),
("dir", {children}, tag) or ("link", target). A file's label is its content, unique to
each file a run makes, so two names with one label are two names of one file; a file or
directory that the other program made empty carries a tag instead, read back by its
inode. Another program's action is a list of atomic operations, tuples such as
("rename", a, b) over '/'-separated paths; the same tuple is done on the disk and on a
tree. A second run of the program is one operation too, ("rename noreplace", old, new),
done where that run ended 0. The rename under test is one atomic rename without
replacement that takes effect between any two of them, or is refused: every such serial
order gives one tree."""

import copy
import os
import re
import stat

RENAME = ("R",)  # the rename under test, in a serial order


# --- Trees read from the disk --------------------------------------------------------

def read_tree(folder, tags):
    """The tree below folder; tags maps (device, inode) of the other program's empty
    files and directories to their tags."""
    tree = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        try:
            st = os.lstat(path)
            tag = tags.get((st.st_dev, st.st_ino))
            if stat.S_ISLNK(st.st_mode):
                tree[name] = ("link", os.readlink(path))
            elif stat.S_ISDIR(st.st_mode):
                tree[name] = ("dir", read_tree(path, tags), tag)
            else:
                with open(path, "rb") as f:
                    content = f.read()
                tree[name] = ("file", tag if tag and not content else content)
        except FileNotFoundError:
            # Listed, and then not found: a mount's listing that its looks belie. Shown
            # as such, a name no program gave content to.
            tree[name] = ("file", "listed, then not found")
        except OSError as e:
            # A mount that fails to read what it lists (EIO): what was there is not known,
            # and is shown so; a run that leaves it is judged on it.
            tree[name] = ("file", "unreadable: %s" % e.strerror)
    return tree


def read_node(root, path, tags):
    """What path below root holds now, as read_tree gives it; None for nothing."""
    folder = os.path.join(root, os.path.dirname(path))
    if not os.path.isdir(folder):
        return None
    try:
        return read_tree(folder, tags).get(os.path.basename(path))
    except OSError:
        return None


def entries(tree, prefix=""):
    """Each name of a tree, a directory's before those below it: name=content, name->link
    target, name/ (with a directory's tag)."""
    found = []
    for name, node in sorted(tree.items()):
        if node[0] == "dir":
            found.append(prefix + name + "/" + ("(%s)" % node[2] if node[2] else ""))
            found += entries(node[1], prefix + name + "/")
        elif node[0] == "link":
            found.append("%s->%s" % (prefix + name, node[1]))
        else:
            label = node[1]
            found.append("%s=%s" % (prefix + name, label.decode() if isinstance(label, bytes) else label))
    return found


def shown(tree):
    """A tree in one line."""
    return " ".join(entries(tree))


# --- Operations, on the disk and on a tree --------------------------------------------

# The operations whose outcome the other program sees and a serial order must give alike:
# a name it made or moved to was free (or, for a rename, replaceable) then, and what it
# linked or moved was there. Removals are left out: they may meet this program's own
# names, which no serial order has.
SEEN = ("write", "mkdir", "symlink", "link", "rename", "rename noreplace")


def do_on_disk(op, root, owner, tags):
    """Does one operation below root as the other program, which owns what it makes as
    owner (uid, gid) does; a refused operation does nothing, as it would on the tree.
    Gives whether it was done."""
    kind, path = op[0], os.path.join(root, op[1])
    try:
        if kind == "write":
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            os.write(fd, op[2])
            os.close(fd)
        elif kind == "mkdir":
            os.mkdir(path, 0o755)
        elif kind == "symlink":
            os.symlink(op[2], path)
        elif kind == "rename":
            os.rename(path, os.path.join(root, op[2]))
        elif kind == "link":
            os.link(path, os.path.join(root, op[2]))
        elif kind == "remove":  # whatever is there, a directory with all it holds
            if os.path.isdir(path) and not os.path.islink(path):
                for inner in os.listdir(path):
                    do_on_disk(("remove", os.path.join(op[1], inner)), root, owner, tags)
                os.rmdir(path)
            else:
                os.unlink(path)
        elif kind == "append":  # into what is there: nothing is made
            fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_NOFOLLOW)
            try:
                os.write(fd, op[2])
            finally:
                os.close(fd)
        elif kind == "read-only":
            os.chmod(path, 0o555)
        elif kind == "writable":
            os.chmod(path, 0o755)
        else:
            raise ValueError(op)
    except OSError:
        return False
    if kind in ("write", "mkdir", "symlink", "link"):
        made = path if kind != "link" else os.path.join(root, op[2])
        try:
            os.lchown(made, *owner)
        except OSError:
            pass  # a file system without owners
    if kind == "mkdir" and op[2]:
        st = os.lstat(path)
        tags[(st.st_dev, st.st_ino)] = op[2]
    return True


def _parent(tree, path):
    """The children of path's directory in tree, and its last name; None where the
    directory is missing."""
    *dirs, name = path.split("/")
    for d in dirs:
        node = tree.get(d)
        if node is None or node[0] != "dir":
            return None, name
        tree = node[1]
    return tree, name


def do_on_tree(op, tree, state, loose=False):
    """Does one operation on tree, as rename(2), link(2) and the rest would: a refused
    one changes nothing. state holds the directories made read-only. Gives whether an
    operation of SEEN was done. loose: the operation met a name of the program's own; a
    rename or link from it then moves or links what the disk showed there (op[3])."""
    kind = op[0]
    if kind == "R":
        return None
    where, name = _parent(tree, op[1])
    if where is None:
        return False
    node = where.get(name)
    if kind in ("write", "mkdir", "symlink"):
        if node is not None:
            return False
        where[name] = {"write": ("file", op[2]),
                       "mkdir": ("dir", {}, op[2]), "symlink": ("link", op[2])}[kind]
        return True
    elif kind in ("rename", "link", "rename noreplace"):
        to_where, to_name = _parent(tree, op[2])
        if node is None and len(op) > 3 and loose:
            # A name of the program's own, which no serial order has: what it held there
            # (op[3], as read on the disk) is what moved; a rename gives nothing a second
            # name, so one of what the tree has under another name moves nothing.
            node = op[3]
            if kind == "rename" and _anywhere(tree, node):
                return False
        if node is None or to_where is None:
            return False
        target = to_where.get(to_name)
        if kind == "rename noreplace":  # the second run, as nobody: a read-only folder holds it
            if target is not None or os.path.dirname(op[1]) in state:
                return False
            to_where[to_name] = where.pop(name)
            return True
        if name not in where:  # what moved was only on the disk
            where = {name: node}
        if kind == "link":
            if node[0] == "dir" or target is not None:
                return False
            to_where[to_name] = node
            return True
        if target is not None and target[0] == "file" and node == target:
            return True  # two names of one file: rename(2) does nothing and succeeds
        if node[0] == "dir":
            if op[2].startswith(op[1] + "/") or target is not None and (target[0] != "dir" or target[1]):
                return False
        elif target is not None and target[0] == "dir":
            return False
        del where[name]
        to_where[to_name] = node
        return True
    elif kind == "remove":
        if node is not None:
            del where[name]
    elif kind == "append":
        if node is None and len(op) > 3 and loose:
            node = op[3]  # a name of the program's own: into what the disk showed there
        if node is not None and node[0] == "file":
            old = node
            grown = ("file", (old[1] if isinstance(old[1], bytes) else b"") + op[2])
            _replace_everywhere(tree, old, grown)  # every name of that file
    elif kind == "read-only":
        if node is not None and node[0] == "dir":
            state.add(op[1])
    elif kind == "writable":
        state.discard(op[1])
    else:
        raise ValueError(op)


def _anywhere(tree, node):
    """Whether node is under some name of tree."""
    return any(n == node or n[0] == "dir" and _anywhere(n[1], node) for n in tree.values())


def _replace_everywhere(tree, old, new):
    for name, node in tree.items():
        if node == old:
            tree[name] = new
        elif node[0] == "dir":
            _replace_everywhere(node[1], old, new)


def rename_no_replace(tree, state, old, new):
    """The rename under test on tree: True where it takes place."""
    where, name = _parent(tree, old)
    to_where, to_name = _parent(tree, new)
    if where is None or name not in where or to_where is None or to_name in to_where:
        return False
    if os.path.dirname(old) in state:  # a read-only directory
        return False
    to_where[to_name] = where.pop(name)
    return True


def moved(path, op, exact=False):
    """Where path is after op, a rename done, moved one of the directories above it (or,
    with exact, path itself); path itself where it did not."""
    if op[0] != "rename" or not (path.startswith(op[1] + "/") or exact and path == op[1]):
        return path
    return op[2] + path[len(op[1]):]


def serial_trees(start, ops, alive, old, new, loose=(), opened=0):
    """(tree, renamed) for each place of the rename among ops where each of them in SEEN
    comes out done, as it was: before any of them, or after any of the first alive ones
    (the rest came after the program ended). Those at places in loose met a name of the
    program's own, which no serial order has: each may come out either way. opened: how
    many of ops came before the program opened its directory."""
    results = []
    for place in range(alive + 1):
        tree, renamed, outcome, _, _ = replay(start, ops, old, new, place, loose, opened)
        if all(o is None or o or op[0] not in SEEN or at in loose
               for at, (o, op) in enumerate(zip(outcome, ops))):
            results.append((tree, renamed))
    return results


def replay(start, ops, old, new, place=None, loose=(), opened=0):
    """(tree, renamed, outcomes, what the old name held on the way, (old, new) where they
    are at the end): ops done on a copy of start, the rename before ops[place] (after them
    all where place is their number; never where place is None); those at places in loose
    as do_on_tree does them. The program works in its directory as it opened it once: a
    rename of that directory (or one above it) after the open (from ops[opened] on) takes
    both names with it; before it, the program finds the directory by its path."""
    tree, state = copy.deepcopy(start), set()
    renamed, outcome, at_old = False, [], [node_at(start, old)]
    for at, op in enumerate(ops + [RENAME]):
        if at == place:
            renamed = rename_no_replace(tree, state, old, new)
        done = do_on_tree(op, tree, state, at in loose)
        outcome.append(done)
        if done and op[0] == "rename" and at >= opened:
            old, new = moved(old, op), moved(new, op)
            state = {moved(s, op, exact=True) for s in state}
        at_old.append(node_at(tree, old))
    return tree, renamed, outcome[:-1], [n for n in at_old if n is not None], (old, new)


# --- The judgement --------------------------------------------------------------------

def within(small, big, prefix=""):
    """Whether every name of small is in big with the same node (a directory's names
    may be more); gives the names of big that small lacks."""
    extra = []
    for name, node in small.items():
        other = big.get(name)
        if other is None or other[0] != node[0]:
            return False, []
        if node[0] == "dir":
            if other[2] != node[2]:
                return False, []
            ok, more = within(node[1], other[1], prefix + name + "/")
            if not ok:
                return False, []
            extra += more
        elif other != node:
            return False, []
    extra += [prefix + name for name in big if name not in small]
    return True, extra


def paths(tree, prefix=""):
    """Each name below tree, as a path, with its node."""
    found = {}
    for name, node in tree.items():
        found[prefix + name] = node
        if node[0] == "dir":
            found.update(paths(node[1], prefix + name + "/"))
    return found


def extra_names(tree, candidates):
    """The names of tree that no candidate tree has, and every name of a file that has
    more names in tree than in any candidate."""
    found = paths(tree)
    known = set().union(*(paths(c) for c in candidates))
    extra = [p for p in sorted(found) if p not in known]
    for node in {n for n in found.values() if n[0] == "file"}:
        names = [p for p in sorted(found) if found[p] == node]
        most = max(sum(1 for n in paths(c).values() if n == node) for c in candidates)
        extra += [p for p in names if len(names) > most and p not in extra]
    return extra


# Words by which a failure line tells that another program took part: a clash, where no
# serial order refuses the rename.
CLASH = re.compile(r"another program|File exists|changed|meanwhile|moved|replaced", re.I)
# Words that name the old or the new name without spelling it.
NAMES_OLD = re.compile(r"both names|old name", re.I)
NAMES_NEW = re.compile(r"both names|new name|placeholder|renamed", re.I)


def extra_named(extra, tail, old, new):
    """Whether the part of the failure line after its object names the extra name, or the
    old or new name it is below."""
    base = os.path.basename(extra)
    under = lambda name: extra == name or extra.startswith(name + "/")
    if under(old) and NAMES_OLD.search(tail) or under(new) and NAMES_NEW.search(tail):
        return True
    # The name as a whole, not as part of a word ("other" in "another").
    return re.search(r"(?:^|(?<=[\s'\"]))%s(?=$|[\s,;:'\"])" % re.escape(base), tail) is not None


def labels(tree):
    """The contents of every file in tree."""
    found = set()
    for node in tree.values():
        if node[0] == "dir":
            found |= labels(node[1])
        elif node[0] == "file":
            found.add(node[1])
    return found


def node_at(tree, path):
    where, name = _parent(tree, path)
    return where.get(name) if where is not None else None


def entry_at(tree, path, entries):
    """Whether path holds the entry: one of entries, what the old name held on the way (a
    file saved over it is the entry of a rename after the save); a directory that holds
    at least what it held."""
    node = node_at(tree, path)
    return node is not None and any(
        node == e if node[0] != "dir" else e[0] == "dir" and within(e[1], node[1])[0]
        for e in entries)


def holds(tree, path, entries, what):
    """Whether path holds what a failure line says it holds; entries, the first the entry
    the run began with, as entry_at takes them."""
    node = node_at(tree, path)
    return {"nothing": node is None,
            "the entry": entry_at(tree, path, entries),
            "another program's entry": node is not None and not entry_at(tree, path, entries[:1]),
            "an empty file of this program's": node == ("file", b""),
            "an empty directory of this program's": node == ("dir", {}, None)}[what]


# What a failure line may say about the names it leaves, in the program's words: (words,
# the names it speaks of, its test of (tree, old, new, entry, match)).
CLAIMS = [
    (r"(the old name|the new name) holds (nothing|the entry|another program's entry|"
     r"an empty file of this program's|an empty directory of this program's)",
     lambda m: "old" if m.group(1) == "the old name" else "new",
     lambda t, o, n, e, m: holds(t, o if m.group(1) == "the old name" else n, e, m.group(2))),
    (r"(?:^|; )renamed", lambda m: "new", lambda t, o, n, e, m: entry_at(t, n, e)),
    (r"both names", lambda m: "both",
     lambda t, o, n, e, m: entry_at(t, o, e) and entry_at(t, n, e)),
    (r"filled", lambda m: "new", lambda t, o, n, e, m: (node_at(t, n) or ("file",))[0] == "dir"
     and bool(node_at(t, n)[1])),
]


def placed(tree, path, now):
    """path where the tree shows its directory, else now (where the program's directory,
    renamed away, is at the end)."""
    return path if (node_at(tree, os.path.dirname(path)) or ("",))[0] == "dir" else now


def false_claims(tail, tree, old, new, entries, here=None):
    """The words of the line that the tree belies, each with the names it speaks of ("old",
    "new" or "both"). here: (old, new) where the program's directory took them."""
    old, new = (placed(tree, p, q) for p, q in zip((old, new), here or (old, new)))
    return [(m.group(0), about(m)) for words, about, test in CLAIMS
            for m in re.finditer(words, tail) if not test(tree, old, new, entries, m)]


def loose_ops(ops, ours):
    """The places of ops that met a name the program had made by then, or a name below it
    (ours: for each op, those names): the program's own names, which no serial order has,
    so what such an operation did may come out either way."""
    return {at for at, op in enumerate(ops)
            if any(isinstance(p, str) and (p in ours[at] or p.rsplit("/", 1)[0] in ours[at])
                   for p in op[1:3])}


# The kinds of window the documents name, as a window's reason begins.
AT_RENAME = "at the rename"
OWN_RENAME = "the file system's own rename of a directory"


def judge(start, ops, done, alive, status, err, tree, old, new, at_rename, seen, ours=None,
          others=(), refusable=False, cache=None, opened=0, hidden=("new",), window_kind=None):
    """("right" | "wrong" | "window", why) for one run: done tells which of ops were
    done; status is the exit status, or -N for a run ended by signal N; err the program's
    standard error; at_rename, whether what touched the new name through the mount was
    done while the program was held at its rename, after its last look, where the
    documented window is; seen, the trees the program may have looked at for its line:
    each after its last change of a name, and at its end; ours, for each op, the names the
    program had made by then; others, (standard error, new name) of other runs of the
    program at once, whose lines may tell of names too; refusable, the file system cannot
    rename the entry whole (fusefat loses what a directory renamed holds), so it may be
    refused as such; cache, the kind of the mount's cache (as the documents name it) where
    the other program touched the names from the server's side, which that cache may hide
    from every client for as long as it keeps it; window_kind, the kind of the window
    where another program's entry at the new name was replaced (AT_RENAME by default, a
    cache's kind where the cache hid it from the program's last look); opened, how
    many of ops were done before the program opened the entry's directory (a rename of the
    directory after that takes the program's names with it); hidden, the names ("old",
    "new") that the other program changed from the server's side, which the cache may have
    shown the program as they were. A window's reason begins with its kind and a colon:
    AT_RENAME, OWN_RENAME or the cache's kind."""
    # A refused system call changes nothing: gone from every order. (It may have met a
    # name the program made for a step, or missed one it had moved aside for a step,
    # which no serial order has.)
    kept = [at for at, d in enumerate(done) if d]
    alive = sum(1 for at in kept if at < alive)
    loose = loose_ops(ops, ours) if ours else set()
    loose = {i for i, at in enumerate(kept) if at in loose}
    opened = sum(1 for at in kept if at < opened)
    ops = [ops[at] for at in kept]
    serial = serial_trees(start, ops, alive, old, new, loose, opened)
    # Never renamed; and where the names are at the end, the directory renamed away or not.
    untouched, _, _, taken, here = replay(start, ops, old, new, None, loose, opened)
    if not serial:
        return "wrong", "no serial order does all the other program did: " + ", ".join(
            " ".join(op[:3] if op[0] in ("rename", "link") else op[:2]) for op in ops if op[0] in SEEN)
    line = err.decode(errors="replace").strip()
    tail = line.split(new + ": ", 1)[1] if new + ": " in line else line

    def excused(window):
        """The window's verdict, where a window's tree is left: the rename's own, or what
        the mount's cache hid; None where it is none of them."""
        if window and at_rename:
            return "window", (window_kind or AT_RENAME) + ": " + window
        return None

    if status < 0:  # interrupted: renamed whole or not at all, nothing else
        if tree == untouched or any(t == tree for t, _ in serial):
            return "right", "interrupted"
        window = excused(documented_window(serial, tree, *here))
        if window:
            return window[0], window[1] + ", interrupted"
        if not line:
            return "wrong", ("interrupted, leaving a tree that is neither renamed nor untouched, "
                             "with no line")
        status = 1  # it had its say before the signal took it: judged as a failure
    if status == 0:
        if any(t == tree and renamed for t, renamed in serial):
            return "right", "renamed"
        window = documented_window(serial, tree, *here)
        if excused(window):
            return excused(window)
        if window:
            return "wrong", (window + ", before the program's last look at it: outside the "
                             "documented window")
        # Only where the other program touched the names (removed the empty directory made
        # under the new name, filled the entry after the look at its emptiness): with no
        # action of another, the program itself let the file system lose what it held.
        touched = any(isinstance(p, str) and (p == n or p.startswith(n + "/"))
                      for op in ops for p in op[1:3] for n in (old, new) + tuple(here))
        if refusable and at_rename and touched and any(
                renamed and emptied(t, here[1]) == tree for t, renamed in serial):
            return "window", (OWN_RENAME + ": the empty directory made under the new name "
                              "removed at the rename, the file system's own rename of the "
                              "directory lost what it held")
        return "wrong", "status 0, with a tree no serial order that renames gives"
    if status != 1:
        return "wrong", "status %d" % status
    belied = min((false_claims(tail, t, old, new, taken, here) for t in seen), key=len)
    if belied and cache and all(about in hidden or about == "both" and hidden
                                for _, about in belied):
        return "window", cache + ": the line tells of the names as the cache showed them: " + \
            "; ".join(words for words, _ in belied)
    if belied:
        return "wrong", "the line says what the tree belies: " + "; ".join(w for w, _ in belied)
    if not refusable and not any(not renamed for _, renamed in serial) and not CLASH.search(tail):
        if cache and "new" in hidden:
            return "window", cache + (": the line tells of no clash, which the cache hid: "
                                      "another program changed the new name")
        return "wrong", "status 1 where every serial order renames, and the line tells of no clash"
    lost = set.intersection(*(labels(t) for t, _ in serial)) - labels(tree)
    if lost:
        return "wrong", "status 1, with content lost that every serial order keeps"
    extra = extra_names(tree, [untouched] + [t for t, _ in serial])
    tails = [(tail, new)] + [(told(e, n), n) for e, n in others]
    unnamed = [e for e in extra if not any(extra_named(e, t, old, n) or
                                           extra_named(e, t, here[0], here[1])
                                           for t, n in tails)]
    if unnamed:
        return "wrong", "status 1, with names the line does not tell of: " + " ".join(unnamed)
    return "right", "refused"


def told(err, new):
    """The part of a failure line after its object, the rename to new."""
    line = err.decode(errors="replace").strip()
    return line.split(new + ": ", 1)[1] if new + ": " in line else line


def emptied(tree, new):
    """The tree with the directory at new emptied, as a file system whose rename of a
    directory loses what it holds (fusefat) leaves it; None where new holds no directory
    that holds anything."""
    where, name = _parent(tree, new)
    if where is None or name not in where or where[name][0] != "dir" or not where[name][1]:
        return None
    tree = copy.deepcopy(tree)
    where, name = _parent(tree, new)
    where[name] = ("dir", {}, where[name][2])
    return tree


def documented_window(serial, tree, old, new):
    """What the documents name as the rename's one window, where the tree is a serial one
    but for the rename taking the place of what another program put under the new name:
    an entry of the entry's kind (a directory only when empty). None where it is not."""
    for t, renamed in serial:
        if renamed:
            continue
        where, name = _parent(t, old)
        to_where, to_name = _parent(t, new)
        if where is None or to_where is None or name not in where or to_name not in to_where:
            continue
        entry, there = where[name], to_where[to_name]
        if entry[0] == "dir" and there[0] == "dir" and not there[1]:
            what = "another program's empty directory at the new name replaced"
        elif entry[0] != "dir" and there[0] != "dir":
            what = "another program's entry at the new name replaced"
        else:
            continue
        replaced = copy.deepcopy(t)
        w, _ = _parent(replaced, old)
        tw, _ = _parent(replaced, new)
        tw[to_name] = w.pop(name)
        if replaced == tree:
            return what
    return None
