"""The hooks as real file managers use them: Thunar, Nemo, Caja, PCManFM, Nautilus and
Dolphin, each started on a scratch folder under Xvfb with a D-Bus session of its own and
a notification service that records (notification_service.py), the hooks installed from
this tree. Two files are selected, one with a space in its name, beside a decoy; the
second one's stamped name is taken. The context menu is opened with real input
(xdotool); the four entries must be offered, in the layouts' order, and the entry of one
layout is clicked by its label as the menu shows it. The accessibility interface
(AT-SPI) is asked only where rows and menu items are. On disk, only the first file must
have that layout's stamp, and the service must get one notification, of the second
file's refusal, naming it by its absolute path. With --screenshots DIR, the open menu of
Thunar and Dolphin is kept as DIR/menu-NAME.png.

Dolphin runs twice: on an install as root into a prefix, and as a user (nobody) on that
user's own install, made as README.md says (`cmake --install build/native --strip
--prefix ~/.local`), with everything of the case, Dolphin too, run as that user. KIO
runs a service menu that root does not own only when it is executable.

Each file manager runs in a private PID namespace, so nothing it starts outlives its
case; every wait is bounded. A failed case keeps a screenshot (X window dump) and says
where. Needs root (for the namespace) and the packages that
scripts/install-test-deps.sh installs; a file manager that cannot run here is skipped
with one line.

    python3 tests/file_manager_test.py --build build/native [-k NAME] [--screenshots DIR]"""

import argparse
import html
import json
import os
import pwd
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

try:
    import pyatspi
    from gi.repository import GLib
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
# (file, text), its locale, the layout clicked, the menu items to click, by their shown
# labels, from the context menu down, and its toolkit. Nemo runs in Japanese.
FILE_MANAGERS = {
    "thunar": (["thunar"],
               {".config/xfce4/xfconf/xfce-perchannel-xml/thunar.xml":
                '<?xml version="1.0" encoding="UTF-8"?>\n<channel name="thunar" version="1.0">\n'
                '  <property name="last-view" type="string" value="ThunarDetailsView"/>\n'
                '  <property name="misc-confirm-close-multiple-tabs" type="bool" value="false"/>\n'
                '</channel>\n'},
               "C.UTF-8", "-ymd", ["Send To", label("-ymd")], "gtk"),
    "nemo": (["nemo", "--no-desktop"],
             {".config/glib-2.0/settings/keyfile":
              "[org/nemo/preferences]\ndefault-folder-viewer='list-view'\n"
              "show-advanced-permissions=false\n"},
             "ja_JP.UTF-8", "-d", [label("-d", "ja")], "gtk"),
    "caja": (["caja", "--no-desktop", "--browser"],
             {".config/glib-2.0/settings/keyfile":
              "[org/mate/caja/preferences]\ndefault-folder-viewer='list-view'\n"},
             "C.UTF-8", "-ymdhm", ["Caja-Actions actions", label("-ymdhm")], "gtk"),
    "pcmanfm": (["pcmanfm"],
                {".config/pcmanfm/default/pcmanfm.conf": "[ui]\nview_mode=list\n",
                 ".config/libfm/libfm.conf": "[config]\nsingle_click=0\n"},
                "C.UTF-8", "-mdhm", [label("-mdhm")], "gtk"),
    "dolphin": (["dolphin", "--new-window"],
                {".config/dolphinrc": "[General]\nGlobalViewProps=true\n",
                 ".local/share/dolphin/view_properties/global/.directory":
                 "[Dolphin]\nVersion=4\nViewMode=1\n"},
                "C.UTF-8", "-ymdhm", [desktop_test.SUBMENU[0], label("-ymdhm")], "qt"),
    # Nautilus takes scripts from the home alone: the case copies them there, as
    # README.md says.
    "nautilus": (["nautilus"],
                 {".config/glib-2.0/settings/keyfile":
                  "[org/gnome/nautilus/preferences]\ndefault-folder-viewer='icon-view'\n"},
                 "C.UTF-8", "-d", ["Scripts", desktop_test.SUBMENU[0], label("-d")], "gtk4"),
}
# The name on the accessibility bus where it is not the command's.
APPLICATIONS = {"nautilus": "org.gnome.Nautilus"}

# PCManFM lists its actions in the order the folder gives them (readdir), which no name
# can set: its four entries are checked in any order.
ANY_ORDER = ("pcmanfm",)

# The file managers whose open menu, the four entries showing, --screenshots keeps.
SCREENSHOTS = ("thunar", "dolphin")

MENU_ROLES = ("menu item", "menu")
# A Qt menu is a window of its own that no walk from the application reaches: it is found
# by the accessibility events of its items (focus, shown), which this list collects.
qt_menus = []


def collect_menu(event):
    try:
        role = event.source.getRoleName()
        menu = event.source.parent if role == "menu item" else event.source
        if role in ("menu item", "popup menu") and menu is not None:
            qt_menus.append(menu)
    except Exception:  # a menu that went away while it was read
        pass


def pump_events():
    """Hands this process's queued accessibility events to collect_menu."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(check, what):
    def pumped():
        pump_events()
        return check()
    return desktop_test.wait_for(pumped, what, LIMIT)


def first_line(process, what):
    readable, _, _ = select.select([process.stdout], [], [], LIMIT)
    line = process.stdout.readline().strip() if readable else ""
    if not line:
        raise AssertionError("%s: nothing within %d s" % (what, LIMIT))
    return line


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=LIMIT)


def accessibles(root, *roles):
    """The showing accessibles of the roles below root, with their names and extents."""
    found = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            if node.getRoleName() in roles and node.getState().contains(pyatspi.STATE_SHOWING):
                box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if box.width > 1 and box.height > 1 and box.x >= 0 and box.y >= 0:
                    found.append((node.name, box.x + box.width // 2, box.y + box.height // 2,
                                  (box.x, box.y, box.width, box.height)))
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:  # a menu or row that went away while it was read
            pass

    walk(root, 0)
    return found


def gtk4_accessibles(root, *roles):
    """accessibles() for GTK 4.8, which marks nothing as showing and gives extents from
    the top of the window (a popover's from where it would sit in its parent): each is
    moved by where the X window that holds it is, found by its size."""
    windows = []
    for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--class", root.name],
                                 capture_output=True, text=True, timeout=LIMIT).stdout.split():
        shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                               capture_output=True, text=True, timeout=LIMIT).stdout
        values = dict(line.split("=", 1) for line in shell.split())
        windows.append(tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))
    found = []

    def walk(node, depth, holder):
        if node is None or depth > 60:
            return
        try:
            box = None
            try:
                extents = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                box = (extents.x, extents.y, extents.width, extents.height)
            except Exception:
                pass
            role = node.getRoleName()
            if box and (role == "frame" or (role == "menu" and node.name == "GtkPopoverMenu")):
                # The window of this size, or of this size and a shadow around it.
                for x, y, w, h in windows:
                    dw, dh = w - box[2], h - box[3]
                    if 0 <= dw <= 80 and dw == dh:
                        holder = (x + dw // 2 - box[0], y + dh // 2 - box[1])
                        break
                else:
                    holder = None
            if role in roles and box and holder and box[2] > 1 and box[3] > 1:
                x, y = box[0] + holder[0], box[1] + holder[1]
                found.append((node.name, x + box[2] // 2, y + box[3] // 2, (x, y, box[2], box[3])))
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1, holder)
        except Exception:  # a menu or row that went away while it was read
            pass

    walk(root, 0, None)
    return found


def menu_items(app, toolkit):
    """The menu items showing: those of the application's windows, then Qt's menus."""
    if toolkit == "gtk4":
        return gtk4_accessibles(app, *MENU_ROLES)
    found = accessibles(app, *MENU_ROLES)
    for menu in qt_menus[-20:]:
        found += [item for item in accessibles(menu, *MENU_ROLES) if item not in found]
    return found


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def png_of_xwd(data, path, box):
    """Writes the part box (x, y, width, height) of an X window dump (xwd, of a 24- or
    32-bit TrueColor screen) as an RGB PNG file."""
    fields = struct.unpack(">20I", data[:80])
    header, form, width, height, byte_order = fields[0], fields[2], fields[4], fields[5], fields[7]
    bits, line_bytes, masks, colours = fields[11], fields[12], fields[14:17], fields[19]
    if form != 2 or bits not in (24, 32):
        raise AssertionError("xwd: format %d, %d bits a pixel: not a TrueColor screen" % (form, bits))
    size, order = bits // 8, "little" if byte_order == 0 else "big"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    pixels = data[header + colours * 12:]
    x0, y0 = max(0, box[0]), max(0, box[1])
    x1, y1 = min(width, box[0] + box[2]), min(height, box[1] + box[3])
    rows = []
    for y in range(y0, y1):
        line = pixels[y * line_bytes + x0 * size:y * line_bytes + x1 * size]
        row = bytearray(b"\0")
        for i in range(0, len(line), size):
            value = int.from_bytes(line[i:i + size], order)
            row += bytes((value & m) >> s for m, s in zip(masks, shifts))
        rows.append(bytes(row))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", x1 - x0, y1 - y0, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def screenshot(env, path, boxes):
    """Saves the screen's part that holds the boxes, with a margin, as the PNG file path."""
    dump = subprocess.run(["xwd", "-root", "-silent"], stdout=subprocess.PIPE, check=True,
                          timeout=LIMIT, env=env).stdout
    x0 = min(b[0] for b in boxes) - 8
    y0 = min(b[1] for b in boxes) - 8
    x1 = max(b[0] + b[2] for b in boxes) + 8
    y1 = max(b[1] + b[3] for b in boxes) + 8
    png_of_xwd(dump, path, (x0, y0, x1 - x0, y1 - y0))


def become_user(build, scratch, shots):
    """Makes the case's own install a user's: gives scratch and shots to the user nobody,
    puts a copy of the build tree that nobody owns over build (in this case's mount
    namespace; cmake --install writes its records there), then becomes nobody. None, or
    why this cannot be done here."""
    user = pwd.getpwnam("nobody")
    copy = os.path.join(scratch, "build")
    shutil.copytree(build, copy, symlinks=True)
    for path in [scratch, shots] + [os.path.join(d, n) for d, dirs, files in os.walk(copy)
                                    for n in dirs + files]:
        os.chown(path, user.pw_uid, user.pw_gid, follow_symlinks=False)
    os.chown(copy, user.pw_uid, user.pw_gid)
    subprocess.run(["mount", "--bind", copy, build], check=True, timeout=LIMIT)
    if not os.path.isdir("/tmp/.X11-unix"):  # where Xvfb, as a user, puts its socket
        os.mkdir("/tmp/.X11-unix")
        os.chmod("/tmp/.X11-unix", 0o1777)
    os.setgroups([])
    os.setgid(user.pw_gid)
    os.setuid(user.pw_uid)
    with open(os.path.join(build, "cmake_install.cmake")) as f:
        sources = [line.split('"')[1] for line in f if line.strip().startswith("include(\"")]
    for path in sources:
        if not os.access(path, os.R_OK):
            return "%s: not readable by the user nobody" % path
    return None


def one_case(name, build, shots, screenshots, as_user=False):
    """Runs one file manager's case; this process is PID 1 of a namespace of its own. As
    a user, the hooks are installed as README.md installs them for oneself."""
    command, settings, locale, option, menu, toolkit = FILE_MANAGERS[name]
    if pyatspi is None or not shutil.which(command[0]):
        print("%s: not installed here (python3-pyatspi, %s): skipped" % (name, command[0]))
        return CAN_NOT_RUN
    scratch = tempfile.mkdtemp(prefix="renstamp-fm-")
    home = os.path.join(scratch, "home")
    if as_user:
        name_shown = name + " (a user's own install)"
        cannot = become_user(build, scratch, shots)
        if cannot:
            print("%s: %s: skipped" % (name_shown, cannot))
            return CAN_NOT_RUN
        os.mkdir(home, 0o700)
        prefix = os.path.join(home, ".local")
        done = subprocess.run(["sh", "-c", 'cmake --install "$1" --strip --prefix ~/.local', "sh", build],
                              env=dict(os.environ, HOME=home), capture_output=True, text=True,
                              timeout=LIMIT * 4)
        if done.returncode != 0:
            print("%s: cmake --install as the user nobody failed:\n%s%s"
                  % (name_shown, done.stdout, done.stderr))
            return 1
        # The hooks from ~/.local/share, the user's own data folder, alone.
        data_dirs = "/usr/share"
        screenshots = None
    else:
        name_shown = name
        prefix = os.path.join(scratch, "prefix")
        desktop_test.install(build, prefix)
        data_dirs = os.path.join(prefix, "share") + ":/usr/share"
    for path, text in settings.items():
        os.makedirs(os.path.dirname(os.path.join(home, path)), exist_ok=True)
        with open(os.path.join(home, path), "w") as f:
            f.write(text)
    if name == "nautilus":
        shutil.copytree(os.path.join(prefix, "share/renstamp/nautilus"),
                        os.path.join(home, ".local/share/nautilus/scripts"))
    runtime = os.path.join(scratch, "run")
    os.mkdir(runtime, 0o700)
    env = dict(desktop_test.pinned_env(scratch), HOME=home, XDG_RUNTIME_DIR=runtime,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_DATA_DIRS=data_dirs,
               GSETTINGS_BACKEND="keyfile", GTK_MODULES="gail:atk-bridge", LANG=locale,
               NO_AT_BRIDGE="0", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
               # GTK 4 draws nothing of a folder's files under Xvfb with its GL renderer.
               GSK_RENDERER="cairo")
    env.pop("LC_ALL", None)
    folder = os.path.join(scratch, "folder")
    os.mkdir(folder)
    stamp = desktop_test.LAYOUTS[option][0]

    def stamped(file):
        return file.replace(".txt", "_%s.txt" % stamp)

    # The second file's stamped name is taken: its run is refused, the first's is not.
    taken = stamped(SELECTED[1])
    for file in SELECTED + [DECOY, taken]:
        open(os.path.join(folder, file), "w").close()
    expected = sorted([stamped(SELECTED[0]), SELECTED[1], taken, DECOY])
    refusal = {"app_name": "renstamp", "summary": "Not renamed: " + SELECTED[1],
               "body": "renstamp: rename %s to %s: File exists"
               % (os.path.join(folder, SELECTED[1]), os.path.join(folder, taken))}
    shown = [label(o, "ja" if locale.startswith("ja") else "en") for o in desktop_test.LAYOUTS]

    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp", "-noreset"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    env["DISPLAY"] = ":" + first_line(xvfb, "Xvfb's display")
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    env["DBUS_SESSION_BUS_ADDRESS"] = first_line(bus, "dbus-daemon's address")
    record = os.path.join(scratch, "notifications")
    open(record, "w").close()
    service = subprocess.Popen([sys.executable, os.path.join(harness.HERE, "notification_service.py"),
                                record], env=env, stdout=subprocess.PIPE, text=True)
    first_line(service, "the notification service")
    os.environ.update(env)  # for AT-SPI and xdotool here
    if toolkit == "qt":
        pyatspi.Registry.registerEventListener(collect_menu, "object:state-changed:focused",
                                               "object:state-changed:showing")
    log = open(os.path.join(scratch, name + ".log"), "w")
    subprocess.Popen(command + [folder], env=env, stdin=subprocess.DEVNULL, stdout=log,
                     stderr=subprocess.STDOUT, cwd=home)
    step = "start"
    try:
        step = "its window"
        app = wait_for(lambda: application(APPLICATIONS.get(name, command[0])),
                       name + " on the accessibility bus")
        files = SELECTED + [DECOY, taken]
        find = gtk4_accessibles if toolkit == "gtk4" else accessibles

        def rows():
            found = {n: (x, y) for n, x, y, _ in find(app, "table cell") if n in files}
            return found if len(found) == len(files) else None

        rows = wait_for(rows, "the four files' rows")
        step = "selecting two files"
        xdotool("mousemove", str(rows[SELECTED[0]][0]), str(rows[SELECTED[0]][1]), "click", "1")
        time.sleep(0.5)
        xdotool("mousemove", str(rows[SELECTED[1]][0]), str(rows[SELECTED[1]][1]),
                "keydown", "ctrl", "click", "1", "keyup", "ctrl")
        time.sleep(0.5)
        step = "the context menu"
        xdotool("click", "3")
        if toolkit == "qt":
            # Into the menu, which opens below and right of the pointer: its first item
            # takes the focus and so makes the menu known.
            time.sleep(0.5)
            xdotool("mousemove_relative", "30", "6")
            time.sleep(0.3)
            xdotool("mousemove_relative", "10", "4")
        for depth, item in enumerate(menu):
            step = "the menu item " + repr(item)
            if depth == len(menu) - 1:
                # The four entries, in the order of the layouts.
                def entries():
                    found = {n: (y, box) for n, _, y, box in menu_items(app, toolkit) if n in shown}
                    return found if len(found) == len(shown) else None

                found = wait_for(entries, "the four entries %r in the menu; shown: %r"
                                 % (shown, [n for n, *_ in menu_items(app, toolkit)]))
                order = sorted(found, key=lambda n: found[n][0])
                if order != shown and name not in ANY_ORDER:
                    raise AssertionError("the entries in the order %r, not %r" % (order, shown))
                if screenshots and name in SCREENSHOTS:
                    # The pointer on the first entry, once the menus have settled, and
                    # the menus drawn again.
                    time.sleep(1)
                    first = wait_for(entries, "the four entries")[shown[0]][1]
                    xdotool("mousemove", str(first[0] + 10), str(first[1] + first[3] // 2))
                    time.sleep(2)
                    found = wait_for(entries, "the four entries")
                    # Qt: the list of files, the items clicked and the entries. GTK: the
                    # entries' menu alone, as under Xvfb the menu of a selection is left
                    # black while a submenu of it is open.
                    boxes = [box for _, box in found.values()]
                    if toolkit == "qt":
                        boxes += [box for *_, box in find(app, "table")][:1]
                        boxes += [box for n, *_, box in menu_items(app, toolkit) if n in menu]
                    path = os.path.join(screenshots, "menu-%s.png" % name)
                    screenshot(env, path, boxes)
                    print("%s: %s" % (name, path))
            # An item that opens a submenu is a menu itself.
            x, y = wait_for(lambda: next(((x, y) for n, x, y, _ in menu_items(app, toolkit) if n == item), None),
                            "%r in the menu; shown: %r" % (item, [n for n, *_ in menu_items(app, toolkit)]))
            xdotool("mousemove", str(x), str(y))
            time.sleep(0.3)
            xdotool("click", "1")
        step = "the renames"
        wait_for(lambda: sorted(os.listdir(folder)) == expected,
                 "%s; the folder holds %r" % (expected, sorted(os.listdir(folder))))
        step = "the refusal's notification"

        def notifications():
            with open(record) as f:
                return [json.loads(line) for line in f]

        seen = wait_for(notifications, "a notification")
        time.sleep(1)  # any other that would follow
        seen = notifications()
        if len(seen) != 1 or dict(seen[0], body=html.unescape(seen[0]["body"])) != refusal:
            raise AssertionError("notifications %r, not one of %r" % (seen, refusal))
        print("%s: %s renamed %s with %s, one refused; the entries %s"
              % (name_shown, " > ".join(menu), SELECTED, option,
                 "in order" if order == shown else "in the order %r" % order))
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
              % (name_shown, step, e, shot, log.name, tail))
        return 1


class FileManagers(unittest.TestCase):
    build = None
    screenshots = None

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("a private PID namespace for each file manager takes root")

    def check(self, name, as_user=False):
        shots = tempfile.mkdtemp(prefix="renstamp-fm-screens-")
        command = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child",
                   sys.executable, os.path.abspath(__file__), "--build", self.build,
                   "--one", name, "--shots", shots]
        if as_user:
            command.append("--as-user")
        if self.screenshots:
            command += ["--screenshots", self.screenshots]
        try:
            done = subprocess.run(command, capture_output=True, text=True, timeout=LIMIT * 6)
        except subprocess.TimeoutExpired:
            self.fail("%s: no end within %d s; screenshots, if any, in %s" % (name, LIMIT * 6, shots))
        print(done.stdout.strip(), file=sys.stderr)
        if done.returncode == CAN_NOT_RUN:
            shutil.rmtree(shots)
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

    def test_dolphin(self):
        self.check("dolphin")

    def test_dolphin_installed_by_a_user(self):
        self.check("dolphin", as_user=True)

    def test_nautilus(self):
        self.check("nautilus")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="a build tree of the native preset")
    parser.add_argument("--screenshots", metavar="DIR",
                        help="keep the open menu of %s as DIR/menu-NAME.png" % " and ".join(SCREENSHOTS))
    parser.add_argument("--one", help=argparse.SUPPRESS)  # a case, in its own namespace
    parser.add_argument("--shots", help=argparse.SUPPRESS)
    parser.add_argument("--as-user", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("-k", action="append", default=[], help="tests whose name holds this")
    args = parser.parse_args()
    screenshots = args.screenshots and os.path.abspath(args.screenshots)
    if args.one:
        sys.exit(one_case(args.one, os.path.abspath(args.build), args.shots, screenshots, args.as_user))
    FileManagers.build = os.path.abspath(args.build)
    FileManagers.screenshots = screenshots
    unittest.main(argv=[sys.argv[0], "-v"] + [a for k in args.k for a in ("-k", k)])


if __name__ == "__main__":
    main()
