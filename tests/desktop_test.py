"""The file managers' hooks and their launcher, as `cmake --install` puts them: the files
as the desktop tools read them, each hook's command as a file manager runs it, on the
installed renstamp with its clock pinned, and the desktop notification of a refusal.

    python3 tests/desktop_test.py --build build/native [-k NAME]"""

import argparse
import collections
import contextlib
import html
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

try:
    import gi
except ImportError:  # python3-gi and python3-dbus are modules of Debian's own Python
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise
gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402

import harness  # noqa: E402

# Each layout's option, the stamp it gives at the pinned moment, and its label in the
# menus, as README.md quotes it: English, Japanese. In this order in every menu.
LAYOUTS = {
    "-mdhm": ("03050907", "Add date and time (_MMDDhhmm)", "日付と時刻を付ける (_MMDDhhmm)"),
    "-ymdhm": ("202403050907", "Add date and time (_YYYYMMDDhhmm)",
               "日付と時刻を付ける (_YYYYMMDDhhmm)"),
    "-ymd": ("20240305", "Add date only (_YYYYMMDD)", "日付を付ける (_YYYYMMDD)"),
    "-d": ("2024-03-05", "Add date with hyphens (_YYYY-MM-DD)",
           "日付を付ける・ハイフン区切り (_YYYY-MM-DD)"),
}
SUBMENU = ("Rename with a date stamp", "日付入りの名前に変更")
README = os.path.join(harness.HERE, "..", "README.md")
LIMIT = 30  # seconds for any wait

# Names a file manager hands over as they are, each with the name renstamp gives it,
# the stamp in place of {}.
# Bytes: the file system's names need not be UTF-8.
AWKWARD = [
    (b"two words.txt", b"two words_{}.txt"),
    (b"it's \"quoted\".txt", b"it's \"quoted\"_{}.txt"),
    (b"$HOME `id` $(id).txt", b"$HOME `id` $(id)_{}.txt"),
    (b"new\nline.txt", b"new\nline_{}.txt"),
    (b"-d", b"-d_{}"),  # a layout's spelling
    (b"-h", b"-h_{}"),  # a help switch
    (b"--", b"--_{}"),
    (b"%F %f %%.txt", b"%F %f %%_{}.txt"),  # field codes are read in Exec lines alone
    (b"back\\slash.txt", b"back\\slash_{}.txt"),
    (b"\xff\xfe latin-1 \xe9.txt", b"\xff\xfe latin-1 \xe9_{}.txt"),
    ("日本語.txt".encode(), "日本語_{}.txt".encode()),
    (b"folder.old/", b"folder_{}.old/"),  # a directory, with a file inside
]


# One entry of a hook: its file, the option it gives renstamp, its labels as the menu
# shows them (no Japanese one for a Nautilus script) and its Exec value (None for a script).
Entry = collections.namedtuple("Entry", "where option label label_ja exec_value")

# Where each file manager's hooks are, the groups of a file that are entries, the group
# that holds an entry's Exec line (None: the entry's own), and whether a GTK menu shows
# the label.
PLACES = [
    ("kio/servicemenus", lambda groups: [g for g in groups if g.startswith("Desktop Action ")],
     None, False),
    ("file-manager/actions", lambda groups: ["Desktop Entry"], "X-Action-Profile selection", True),
    ("Thunar/sendto", lambda groups: ["Desktop Entry"], None, True),
    ("nemo/actions", lambda groups: ["Nemo Action"], None, True),
]


def wait_for(check, what, limit=LIMIT):
    """check()'s first true value, asked every 0.1 s for limit seconds, else a failure."""
    deadline = time.monotonic() + limit
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("not within %d s: %s" % (limit, what))
        time.sleep(0.1)


def install(build, prefix):
    """Installs the build tree under prefix, as `cmake --install` does."""
    done = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                          capture_output=True, text=True, timeout=LIMIT * 4)
    if done.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + done.stdout + done.stderr)


def pinned_env(scratch):
    """The environment of a run with renstamp's clock pinned to harness.PINNED, in UTC."""
    env = dict(os.environ, TZ="UTC", LC_ALL="C.UTF-8",
               RENSTAMP_PINNED_CLOCK=str(harness.epoch_seconds(harness.PINNED)),
               LD_PRELOAD=harness.build_clock_preload(scratch, ["x86_64-linux-gnu"]))
    for name in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    return env


def key_file(path):
    """The file read as GLib reads desktop files."""
    keys = GLib.KeyFile()
    keys.load_from_file(path, GLib.KeyFileFlags.KEEP_TRANSLATIONS)
    return keys


def shown_in_gtk(label):
    """A GTK menu label as the menu shows it: "__" is one underscore, a lone "_" marks
    the next letter as the mnemonic and is not shown."""
    return "_".join(part.replace("_", "") for part in label.split("__"))


def exec_arguments(value, files):
    """The command of an Exec value (its escapes already read, as GLib gives it) for the
    files, as freedesktop.org's desktop entry format reads it: arguments are split at blanks, a quoted
    one keeps its blanks and reads a backslash before " ` $ \\ as that character; %F and
    %U stand alone and become one argument per file, %f and %u the first file; %% is %."""
    words, word, quoted, started, i = [], "", False, False, 0
    while i < len(value):
        c = value[i]
        if quoted and c == "\\" and i + 1 < len(value) and value[i + 1] in '"`$\\':
            word += value[i + 1]
            i += 1
        elif c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if started or word:
                words.append(word)
            word, started = "", False
        else:
            word += c
        i += 1
    if quoted:
        raise AssertionError("unterminated quote in Exec=" + value)
    if started or word:
        words.append(word)
    command = []
    for word in words:
        if word in ("%F", "%U"):
            command += files
        elif word in ("%f", "%u"):
            command += files[:1]
        else:
            rest = word.replace("%%", "")
            if "%" in rest:
                raise AssertionError("field code in %r of Exec=%s: not one a hook may use" % (word, value))
            command.append(os.fsencode(word.replace("%%", "%")))
    return command


def make_tree(folder, names):
    """Makes the names in folder: a name ending in / a directory holding a file."""
    for name in names:
        path = os.path.join(folder, name.rstrip(b"/"))
        if name.endswith(b"/"):
            os.mkdir(path)
            open(os.path.join(path, b"inside.txt"), "w").close()
        else:
            open(path, "w").close()


def tree(folder):
    """The names in folder, a directory's with a / and its own names after it."""
    found = set()
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isdir(path) and not os.path.islink(path):
            found |= {name + b"/" + inner for inner in tree(path)} | {name + b"/"}
        else:
            found.add(name)
    return found


class Installed(unittest.TestCase):
    """A test with the build installed under a scratch prefix."""

    build = None

    def setUp(self):
        self.scratch = os.fsencode(tempfile.mkdtemp(prefix="renstamp-desktop-"))
        self.addCleanup(shutil.rmtree, self.scratch)
        self.prefix = os.path.join(self.scratch, b"prefix")
        install(self.build, self.prefix)
        self.share = os.path.join(self.prefix, b"share")
        self.launcher = os.path.join(self.prefix, b"libexec/renstamp/renstamp-desktop")
        self.env = pinned_env(os.fsdecode(self.scratch))

    def hooks(self):
        """Every entry of every hook, as the file managers read them."""
        found = []
        share = os.fsdecode(self.share)
        for folder, entry_groups, exec_group, gtk in PLACES:
            for name in sorted(os.listdir(os.path.join(share, folder))):
                where = os.path.join(share, folder, name)
                keys = key_file(where)
                for group in entry_groups(keys.get_groups()[0]):
                    value = keys.get_string(exec_group or group, "Exec")
                    label = keys.get_string(group, "Name")
                    label_ja = keys.get_locale_string(group, "Name", "ja")
                    if gtk:
                        label, label_ja = shown_in_gtk(label), shown_in_gtk(label_ja)
                    found.append(Entry(where, value.split()[1], label, label_ja, value))
        # A Nautilus script's name is its label in a GTK menu; it ends in
        # "exec LAUNCHER OPTION "$@"".
        scripts = os.path.join(share, "renstamp/nautilus", SUBMENU[0])
        for name in sorted(os.listdir(scripts)):
            with open(os.path.join(scripts, name)) as f:
                option = f.read().split()[-2]
            found.append(Entry(os.path.join(scripts, name), option, shown_in_gtk(name), None, None))
        return found

    def run_hook(self, entry, folder, paths, env=None):
        """Runs an entry on absolute paths as its file manager does: an Exec line expanded,
        a Nautilus script given the names from their folder, its working directory."""
        if entry.exec_value is None:
            command = [os.fsencode(entry.where)] + [os.path.basename(p) for p in paths]
        else:
            command = exec_arguments(entry.exec_value, paths)
        return subprocess.run(command, cwd=folder if entry.exec_value is None else self.scratch,
                              env=env or self.env, capture_output=True, timeout=LIMIT)


class HookFiles(Installed):
    def test_each_layout_has_an_entry_in_each_file_manager_labelled_as_the_readme_says(self):
        with open(README) as f:
            readme = f.read()
        per_place = {}
        for entry in self.hooks():
            self.assertIn(entry.option, LAYOUTS, entry.where)
            _, english, japanese = LAYOUTS[entry.option]
            self.assertEqual(entry.label, english, entry.where)
            if entry.label_ja is not None:
                self.assertEqual(entry.label_ja, japanese, entry.where)
            self.assertTrue("`%s`" % english in readme, "README.md does not quote " + english)
            per_place.setdefault(os.path.dirname(entry.where), []).append(entry.option)
        self.assertEqual(len(per_place), 5, per_place)
        for where, options in per_place.items():
            self.assertEqual(sorted(options), sorted(LAYOUTS), where)

    def test_entries_sort_in_the_order_of_the_layouts(self):
        # File managers order the entries by label (Thunar, Caja, PCManFM, Nautilus), by
        # file name (Nemo) or by action key (Dolphin): each must give the layouts' order.
        order = list(LAYOUTS)
        by_place = collections.defaultdict(list)
        for entry in self.hooks():
            by_place[os.path.dirname(entry.where)].append(entry)
        for where, entries in by_place.items():
            with self.subTest(where):
                # hooks() reads files by name and service menu actions as listed.
                self.assertEqual([e.option for e in entries], order)
                if "/kio/" in where:  # the actions as listed, then as Dolphin sorts them
                    listed = key_file(entries[0].where).get_string_list("Desktop Entry", "Actions")
                    self.assertEqual(["Desktop Action " + a for a in listed],
                                     [g for g in key_file(entries[0].where).get_groups()[0]
                                      if g.startswith("Desktop Action ")])
                    self.assertEqual(sorted(listed), listed)
                else:
                    self.assertEqual(sorted(e.where for e in entries), [e.where for e in entries])
                for labels in ([e.label for e in entries], [e.label_ja for e in entries]):
                    if None in labels:
                        continue
                    self.assertEqual(sorted(labels), labels)
                    self.assertEqual(sorted(labels, key=lambda l: GLib.utf8_collate_key(l, -1)), labels)

    def test_what_is_run_or_read_as_a_program_is_installed_executable(self):
        # KIO runs the service menu's actions only from a file that root owns or that is
        # executable: a user's own install into ~/.local is the user's.
        executable = [
            "libexec/renstamp/renstamp-desktop",
            "share/kio/servicemenus/renstamp.desktop",
        ] + ["share/renstamp/nautilus/%s/%s" % (SUBMENU[0], name)
             for name in os.listdir(os.path.join(os.fsdecode(self.share), "renstamp/nautilus", SUBMENU[0]))]
        self.assertEqual(len(executable), 2 + len(LAYOUTS))
        for path in executable:
            with self.subTest(path):
                mode = os.stat(os.path.join(self.prefix, os.fsencode(path))).st_mode
                self.assertEqual(oct(mode & 0o7777), oct(0o755))

    def test_desktop_files_pass_desktop_file_validate(self):
        validate = shutil.which("desktop-file-validate")
        self.assertIsNotNone(validate, "desktop-file-validate not found: "
                             "scripts/install-test-deps.sh installs desktop-file-utils")
        # The service menus' and FileManager-Actions' own types and keys, which the
        # validator knows nothing of; nothing else may be reported.
        extensions = {
            "kio/servicemenus": ['key "MimeType" is present in group "Desktop Entry", but the type is "Service"',
                                 'key "Actions" is present in group "Desktop Entry", but the type is "Service"'],
            "file-manager/actions": ['value "Action" for key "Type" in group "Desktop Entry" is not a registered type',
                                     'file contains key "Profiles" in group "Desktop Entry", but keys extending'],
            "Thunar/sendto": [],
        }
        checked = 0
        for folder, allowed in extensions.items():
            path = os.path.join(os.fsdecode(self.share), folder)
            for name in sorted(os.listdir(path)):
                done = subprocess.run([validate, os.path.join(path, name)], capture_output=True,
                                      text=True, timeout=LIMIT)
                found = [line for line in (done.stdout + done.stderr).splitlines()
                         if not any(a in line for a in allowed)]
                self.assertEqual(found, [], name)
                checked += 1
        self.assertEqual(checked, 1 + 4 + 4)

    def test_nemo_actions_hold_the_keys_nemo_reads(self):
        folder = os.path.join(os.fsdecode(self.share), "nemo/actions")
        names = sorted(os.listdir(folder))
        self.assertEqual(len(names), 4)
        for name in names:
            keys = key_file(os.path.join(folder, name))
            self.assertEqual(keys.get_groups()[0], ["Nemo Action"], name)
            group = "Nemo Action"
            # Nemo shows an action only with Name, Exec, and Extensions or Mimetypes.
            for key in ("Name", "Exec", "Selection"):
                self.assertTrue(keys.get_string(group, key), (name, key))
            self.assertEqual(keys.get_string_list(group, "Extensions"), ["any"], name)
            self.assertEqual(keys.get_string(group, "Selection").lower(), "notnone", name)
            self.assertNotIn("Active", keys.get_keys(group)[0], name)

    def test_every_hook_gives_absolute_paths_for_any_file_or_directory(self):
        for entry in self.hooks():
            if entry.exec_value is None:
                continue  # a Nautilus script: Nautilus gives names, the launcher adds ./
            self.assertEqual(entry.exec_value.split()[2:], ["%F"], entry.where)
            with open(entry.where) as f:
                keys = [line.split("=")[0] for line in f.read().splitlines()]
            # No type that leaves out a file, no tooltip for PCManFM to show as the label.
            if "/kio/" not in entry.where:
                self.assertEqual(set(keys) & {"MimeType", "MimeTypes", "Mimetypes", "Tooltip"},
                                 set(), entry.where)
        kio = key_file(os.path.join(os.fsdecode(self.share), "kio/servicemenus/renstamp.desktop"))
        self.assertEqual(kio.get_string_list("Desktop Entry", "MimeType"),
                         ["application/octet-stream", "inode/directory"])


class HookCommands(Installed):
    """Each entry's command, run as its file manager runs it."""

    def check_run(self, entry, names):
        stamp = LAYOUTS[entry.option][0].encode()
        folder = tempfile.mkdtemp(dir=self.scratch)
        make_tree(folder, names + [b"decoy.txt"])
        paths = [os.path.join(folder, name.rstrip(b"/")) for name in names]
        done = self.run_hook(entry, folder, paths)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        renamed = dict(AWKWARD)
        expected = {renamed[name].replace(b"{}", stamp) for name in names} | {b"decoy.txt"}
        expected |= {n + b"inside.txt" for n in expected if n.endswith(b"/")}
        self.assertEqual(tree(folder), expected)

    def test_one_file_a_directory_then_every_awkward_name_at_once(self):
        for entry in self.hooks():
            with self.subTest(os.path.relpath(entry.where, os.fsdecode(self.share)),
                              label=entry.label):
                self.check_run(entry, [b"two words.txt"])
                self.check_run(entry, [b"folder.old/"])
                self.check_run(entry, [name for name, _ in AWKWARD])


class Notifications(Installed):
    """A refusal seen on the desktop: a session bus of its own and a service that records."""

    def setUp(self):
        super().setUp()
        self.cases = contextlib.ExitStack()
        self.addCleanup(self.cases.close)
        self.new_case()

    def new_case(self):
        """A new folder, record and environment, with no bus or service yet: what the last
        case started is stopped."""
        self.cases.close()
        self.case = tempfile.mkdtemp(dir=self.scratch)
        self.folder = os.path.join(self.case, b"work")
        os.mkdir(self.folder)
        self.record = os.path.join(self.case, b"notifications")
        open(self.record, "w").close()
        self.case_env = dict(self.env, XDG_RUNTIME_DIR=os.fsdecode(self.case))

    def start(self, command):
        """Starts a process that is stopped with the case, and gives its first line."""
        process = subprocess.Popen(command, env=self.case_env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, text=True)
        self.cases.callback(process.wait, LIMIT)
        self.cases.callback(process.kill)
        readable, _, _ = select.select([process.stdout], [], [], LIMIT)
        line = process.stdout.readline().strip() if readable else ""
        self.assertTrue(line, "%s: no first line within %d s" % (command[0], LIMIT))
        return line

    def bus(self):
        """A session bus with nothing to start on demand: only what a test starts answers."""
        config = os.path.join(self.case, b"bus.conf")
        with open(config, "w") as f:
            f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                    ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                    "<busconfig><type>session</type><listen>unix:dir=%s</listen>"
                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                    "<allow own=\"*\"/></policy></busconfig>\n" % os.fsdecode(self.case))
        self.case_env["DBUS_SESSION_BUS_ADDRESS"] = self.start(
            ["dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + os.fsdecode(config)])

    def service(self, *options):
        self.start([sys.executable, os.path.join(harness.HERE, "notification_service.py"),
                    *options, os.fsdecode(self.record)])

    def notifications(self):
        with open(self.record) as f:
            return [json.loads(line) for line in f]

    def launch(self, option, names):
        paths = [os.path.join(self.folder, name) for name in names]
        return subprocess.run([self.launcher, option, *paths], env=self.case_env,
                              capture_output=True, timeout=LIMIT)

    def refusal_line(self, name, option):
        """Makes name and its stamped name; gives what renstamp says of the taken name."""
        path = os.path.join(self.folder, name)
        base, ext = os.path.splitext(name)
        taken = os.path.join(self.folder, base + b"_" + LAYOUTS[option][0].encode() + ext)
        open(path, "w").close()
        open(taken, "w").close()
        return b"renstamp: rename " + path + b" to " + taken + b": File exists"

    def test_each_refusal_gives_one_notification_and_a_rename_none(self):
        self.bus()
        self.service()
        first = self.refusal_line(b"taken.txt", "-ymd")
        second = self.refusal_line(b"also taken.txt", "-ymd")
        open(os.path.join(self.folder, b"fine.txt"), "w").close()
        done = self.launch("-ymd", [b"taken.txt", b"fine.txt", b"also taken.txt"])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (1, b"", b""))
        self.assertIn(b"fine_20240305.txt", os.listdir(self.folder))
        seen = self.notifications()
        self.assertEqual([(n["app_name"], n["summary"], html.unescape(n["body"])) for n in seen],
                         [("renstamp", "Not renamed: taken.txt", first.decode()),
                          ("renstamp", "Not renamed: also taken.txt", second.decode())])

    def test_a_refusal_names_the_file_alike_whichever_hook_ran(self):
        # Nautilus gives the names from their folder, the others absolute paths: the
        # notification is the same.
        self.bus()
        self.service()
        entries = self.hooks()
        for count, entry in enumerate(entries, 1):
            with self.subTest(os.path.relpath(entry.where, os.fsdecode(self.share))):
                line = self.refusal_line(b"taken.txt", entry.option)
                path = os.path.join(self.folder, b"taken.txt")
                done = self.run_hook(entry, self.folder, [path], self.case_env)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (1, b"", b""))
                seen = self.notifications()
                self.assertEqual(len(seen), count)
                self.assertEqual((seen[-1]["summary"], html.unescape(seen[-1]["body"])),
                                 ("Not renamed: taken.txt", line.decode()))
                for name in os.listdir(self.folder):
                    os.remove(os.path.join(self.folder, name))
        self.assertIn(None, [e.exec_value for e in entries], "no Nautilus script was run")

    def test_a_name_with_markup_and_bytes_outside_utf8(self):
        self.bus()
        self.service()
        name = b"<b>&amp;\xff.txt"
        line = self.refusal_line(name, "-d")
        done = self.launch("-d", [name])
        self.assertEqual((done.returncode, done.stderr), (1, b""))
        (seen,) = self.notifications()
        # The body, read as markup (XML text) by a server, is renstamp's line less the
        # byte D-Bus cannot carry.
        shown = ElementTree.fromstring("<body>%s</body>" % seen["body"])
        self.assertEqual((shown.text, list(shown)), (line.replace(b"\xff", b"").decode(), []))
        self.assertEqual(seen["summary"], "Not renamed: <b>&amp;.txt")

    def test_success_gives_no_notification(self):
        self.bus()
        self.service()
        open(os.path.join(self.folder, b"a.txt"), "w").close()
        done = self.launch("-mdhm", [b"a.txt"])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        self.assertEqual(os.listdir(self.folder), [b"a_03050907.txt"])
        self.assertEqual(self.notifications(), [])

    def test_without_a_way_to_notify_the_line_goes_to_standard_error(self):
        tools = os.path.join(self.scratch, b"tools")
        os.mkdir(tools)
        for tool in ("sh", "sed", "iconv", "timeout"):
            os.symlink(shutil.which(tool), os.path.join(tools, os.fsencode(tool)))
        cases = [("no bus", False, None, {}),
                 ("a bus, no service", True, None, {}),
                 # The launcher's wait for it, shortened: the run must end by itself.
                 ("a service that never answers", True, ["--silent"], {"RENSTAMP_NOTIFY_WAIT": "1"}),
                 ("no notify-send", True, [], {"PATH": os.fsdecode(tools)})]
        for label, bus, service, env in cases:
            with self.subTest(label):
                self.new_case()
                if bus:
                    self.bus()
                if service is not None:
                    self.service(*service)
                self.case_env.update(env)
                line = self.refusal_line(b"taken.txt", "-ymd")
                done = self.launch("-ymd", [b"taken.txt"])
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (1, b"", line + b"\n"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="a build tree of the native preset")
    parser.add_argument("-k", action="append", default=[], help="tests whose name holds this")
    args = parser.parse_args()
    Installed.build = os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0], "-v"] + [a for k in args.k for a in ("-k", k)])


if __name__ == "__main__":
    main()
