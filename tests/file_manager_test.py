"""The hooks as real file managers use them: Thunar, Nemo, Caja and PCManFM, each started
on a scratch folder under Xvfb with a D-Bus session of its own, the hooks installed from
this tree. Two files are selected, one with a space in its name, beside a decoy; the
context menu is opened with real input (xdotool) and the entry of one layout clicked by
its label as the menu shows it. The accessibility interface (AT-SPI) is asked only where
rows and menu items are. On disk, exactly the two files must have that layout's stamp.

Each file manager runs in a private PID namespace, so nothing it starts outlives its
case; every wait is bounded. A failed case keeps a screenshot (X window dump) and says
where. Needs root (for the namespace) and the packages that
scripts/install-test-deps.sh installs; a file manager that cannot run here is skipped
with one line.

    python3 tests/file_manager_test.py --build build/native [-k NAME]"""

import argparse
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import pyatspi
except ImportError:  # python3-pyatspi is a module of Debian's own Python
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    pyatspi = None

import desktop_test  # noqa: E402
import harness  # noqa: E402

LIMIT = 30  # seconds for any one wait
CAN_NOT_RUN = 77  # a case's exit status when its file manager cannot run here
SELECTED = ["a one.txt", "b.txt"]
DECOY = "c decoy.txt"

def label(option, language="en"):
    """A layout's entry as README.md quotes it, or in Japanese ("ja")."""
    return desktop_test.LAYOUTS[option][1 if language == "en" else 2]


# Each file manager: its command, the settings that make it show its folder as a list
# (file, text), its locale, the layout clicked, and the menu items to click, by their
# shown labels, from the context menu down. Nemo runs in Japanese.
FILE_MANAGERS = {
    "thunar": (["thunar"],
               {".config/xfce4/xfconf/xfce-perchannel-xml/thunar.xml":
                '<?xml version="1.0" encoding="UTF-8"?>\n<channel name="thunar" version="1.0">\n'
                '  <property name="last-view" type="string" value="ThunarDetailsView"/>\n'
                '  <property name="misc-confirm-close-multiple-tabs" type="bool" value="false"/>\n'
                '</channel>\n'},
               "C.UTF-8", "-ymd", ["Send To", label("-ymd")]),
    "nemo": (["nemo", "--no-desktop"],
             {".config/glib-2.0/settings/keyfile":
              "[org/nemo/preferences]\ndefault-folder-viewer='list-view'\n"
              "show-advanced-permissions=false\n"},
             "ja_JP.UTF-8", "-d", [label("-d", "ja")]),
    "caja": (["caja", "--no-desktop", "--browser"],
             {".config/glib-2.0/settings/keyfile":
              "[org/mate/caja/preferences]\ndefault-folder-viewer='list-view'\n"},
             "C.UTF-8", "-ymdhm", ["Caja-Actions actions", label("-ymdhm")]),
    "pcmanfm": (["pcmanfm"],
                {".config/pcmanfm/default/pcmanfm.conf": "[ui]\nview_mode=list\n",
                 ".config/libfm/libfm.conf": "[config]\nsingle_click=0\n"},
                "C.UTF-8", "-mdhm", [label("-mdhm")]),
}


MENU_ROLES = ("menu item", "menu")


def wait_for(check, what):
    return desktop_test.wait_for(check, what, LIMIT)


def first_line(process, what):
    readable, _, _ = select.select([process.stdout], [], [], LIMIT)
    line = process.stdout.readline().strip() if readable else ""
    if not line:
        raise AssertionError("%s: nothing within %d s" % (what, LIMIT))
    return line


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=LIMIT)


def accessibles(root, *roles):
    """The showing accessibles of the roles below root, with their names and centres."""
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            if node.getRoleName() in roles and node.getState().contains(pyatspi.STATE_SHOWING):
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if box.width > 1 and box.height > 1 and box.x >= 0 and box.y >= 0:
                    found.append((node.name, box.x + box.width // 2, box.y + box.height // 2))
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:  # a menu or row that went away while it was read
            pass

    walk(root, 0)
    return found


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def one_case(name, build, shots):
    """Runs one file manager's case; this process is PID 1 of a namespace of its own."""
    command, settings, locale, option, menu = FILE_MANAGERS[name]
    if pyatspi is None or not shutil.which(command[0]):
        print("%s: not installed here (python3-pyatspi, %s): skipped" % (name, command[0]))
        return CAN_NOT_RUN
    scratch = tempfile.mkdtemp(prefix="renstamp-fm-")
    prefix = os.path.join(scratch, "prefix")
    desktop_test.install(build, prefix)
    home = os.path.join(scratch, "home")
    for path, text in settings.items():
        os.makedirs(os.path.dirname(os.path.join(home, path)), exist_ok=True)
        with open(os.path.join(home, path), "w") as f:
            f.write(text)
    runtime = os.path.join(scratch, "run")
    os.mkdir(runtime, 0o700)
    env = dict(desktop_test.pinned_env(scratch), HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_DIRS=os.path.join(prefix, "share") + ":/usr/share",
               GSETTINGS_BACKEND="keyfile", GTK_MODULES="gail:atk-bridge", LANG=locale,
               NO_AT_BRIDGE="0")
    env.pop("LC_ALL", None)
    folder = os.path.join(scratch, "folder")
    os.mkdir(folder)
    for file in SELECTED + [DECOY]:
        open(os.path.join(folder, file), "w").close()

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp", "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    env["DISPLAY"] = ":" + first_line(xvfb, "Xvfb's display")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = first_line(bus, "dbus-daemon's address")
    os.environ.update(env)  # for AT-SPI and xdotool here
    log = open(os.path.join(scratch, name + ".log"), "w")
    subprocess.Popen(command + [folder], env=env, stdin=subprocess.DEVNULL, stdout=log,
                     stderr=subprocess.STDOUT, cwd=home)
    stamp = desktop_test.LAYOUTS[option][0]
    expected = sorted([f.replace(".txt", "_%s.txt" % stamp) for f in SELECTED] + [DECOY])
    step = "start"
    try:
        step = "its window"
        app = wait_for(lambda: application(command[0]), name + " on the accessibility bus")
        files = SELECTED + [DECOY]

        def rows():
            found = {n: (x, y) for n, x, y in accessibles(app, "table cell") if n in files}
            return found if len(found) == len(files) else None

        rows = wait_for(rows, "the three files' rows")
        step = "selecting two files"
        xdotool("mousemove", str(rows[SELECTED[0]][0]), str(rows[SELECTED[0]][1]), "click", "1")
        time.sleep(0.5)
        xdotool("mousemove", str(rows[SELECTED[1]][0]), str(rows[SELECTED[1]][1]),
                "keydown", "ctrl", "click", "1", "keyup", "ctrl")
        time.sleep(0.5)
        step = "the context menu"
        xdotool("click", "3")
        for item in menu:
            step = "the menu item " + repr(item)
            # An item that opens a submenu is a menu itself.
            x, y = wait_for(lambda: next(((x, y) for n, x, y in accessibles(app, *MENU_ROLES)
                                          if n == item), None),
                            "%r in the menu; shown: %r" % (item, [n for n, _, _ in accessibles(app, *MENU_ROLES)]))
            xdotool("mousemove", str(x), str(y))
            time.sleep(0.3)
            xdotool("click", "1")
        step = "the renames"
        wait_for(lambda: sorted(os.listdir(folder)) == expected,
                 "%s; the folder holds %r" % (expected, sorted(os.listdir(folder))))
        print("%s: %s renamed %s with %s" % (name, " ".join(menu), SELECTED, option))
        shutil.rmtree(scratch, ignore_errors=True)  # kept, with its log, for a failed case
        return 0
    except AssertionError as e:
        shot = os.path.join(shots, name + ".xwd")
        with open(shot, "wb") as f:
            subprocess.run(["xwd", "-root", "-silent"], stdout=f, timeout=LIMIT, env=env)
        log.flush()
        with open(log.name) as f:
            tail = f.read()[-2000:]
        print("%s: failed at %s: %s\nscreenshot: %s\nits output (all of it in %s):\n%s"
              % (name, step, e, shot, log.name, tail))
        return 1


class FileManagers(unittest.TestCase):
    build = None

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("a private PID namespace for each file manager takes root")

    def check(self, name):
        shots = tempfile.mkdtemp(prefix="renstamp-fm-screens-")
        command = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child",
                   sys.executable, os.path.abspath(__file__), "--build", self.build,
                   "--one", name, "--shots", shots]
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=LIMIT * 6)
        except subprocess.TimeoutExpired:
            self.fail("%s: no end within %d s; screenshots, if any, in %s" % (name, LIMIT * 6, shots))
        print(done.stdout.strip(), file=sys.stderr)
        if done.returncode == CAN_NOT_RUN:
            self.skipTest(done.stdout.strip())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr[-3000:])
        shutil.rmtree(shots)  # kept only for a failed case

    def test_thunar(self):
        self.check("thunar")

    def test_nemo(self):
        self.check("nemo")

    def test_caja(self):
        self.check("caja")

    def test_pcmanfm(self):
        self.check("pcmanfm")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="a build tree of the native preset")
    parser.add_argument("--one", help=argparse.SUPPRESS)  # a case, in its own namespace
    parser.add_argument("--shots", help=argparse.SUPPRESS)
    parser.add_argument("-k", action="append", default=[], help="tests whose name holds this")
    args = parser.parse_args()
    if args.one:
        sys.exit(one_case(args.one, os.path.abspath(args.build), args.shots))
    FileManagers.build = os.path.abspath(args.build)
    unittest.main(argv=[sys.argv[0], "-v"] + [a for k in args.k for a in ("-k", k)])


if __name__ == "__main__":
    main()
