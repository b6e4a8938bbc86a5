"""The roads where a rename without replacement (renameat2 with RENAME_NOREPLACE) is
refused, each made for real on this machine and taken down again.

    import mounts
    for name, make in mounts.ROADS:
        try:
            with make((uid, gid)) as folder:
                ...  # folder: an empty folder on that road, writable by uid
        except mounts.Unavailable as e:
            print("%s: not run: %s" % (name, e))

ROADS: (name, factory) pairs. factory(owner) is a context manager; owner is the (uid,
gid) of the user the program runs as, who owns the folder and what is made in it (as far
as the file system keeps owners). It yields the folder's path, on a mount that has just
been seen to refuse the flag. It raises Unavailable, whose text is the reason in one
line, when the road cannot be made here (not root, no /dev/fuse, a package missing, no
loop devices), before it yields. On the way out it ends the mount, and what it started,
whatever happened in the block; every wait is bounded.

- bindfs: a bindfs mount of a new folder;
- sshfs: sshfs, with its default options (and allow_other when owner is another user
  than this one), logged in as owner's user to an sshd that it starts on 127.0.0.1 on a
  free port, with a host key, a client key and a configuration of its own in a
  temporary folder (nothing of the machine's ssh set-up is read or changed). Each path
  there has an inode number of its own;
- exfat-fuse, fusefat: a new image on a loop device, mounted by exfat-fuse, or by fusefat
  with writing on. fusefat refuses a directory renamed over an empty one (EPERM), and
  its own rename of a directory that holds files leaves the directory empty;
- rclone-off, rclone-writes: `rclone mount` of a new folder (rclone's "local" back end:
  no network), with `--vfs-cache-mode off` or `writes`, a configuration and a cache of
  its own in the temporary folder. Inode numbers there come from the path;
- smb: smbnetfs (FUSE), run with HOME in the temporary folder (its ~/.smb/smbnetfs.conf
  gives the login, ~/.smb/smb.conf its SMB client's folders), to a samba smbd that it
  starts on 127.0.0.1 on a free port, with a configuration, a password database
  (owner's user, added by smbpasswd) and every folder of its own in the temporary
  folder; the folder is the share's root, MOUNT/127.0.0.1:PORT/share. smbnetfs says a
  few names (.directory, .git, HEAD, Desktop.ini) are missing near the share's root,
  whatever the share holds;
- encfs: encfs in its standard mode over a new folder, the password given by --extpass;
- mergerfs: mergerfs of one branch, a new folder;
- davfs2: mount.davfs, with a configuration of its own (its cache in the temporary
  folder), to an apache2 with mod_dav that it starts on 127.0.0.1 on a free port, with
  a configuration of its own, serving as www-data. Unavailable where the mount's
  folders cannot be listed (davfs2 1.6.1 on Linux 6.18: every listing fails, EINVAL).

backing_folder(folder): the server's side. For a folder on a road that is up, the path
in the backing store that holds the same names, where a test can act as another machine
or the server would, not through the mount: bindfs's source, the folder that sshd, rclone,
smbd or apache2 serves, mergerfs's branch. None where the names there are not the same:
encfs (the names are encrypted), exfat-fuse and fusefat (an image).

REMOTE: the roads that answer looks from a cache of their own, each with the seconds that
its caches keep what they were told, by default (as the tools' own documentation gives
them): a change made on the server's side goes unseen through the mount for up to that
long. The other roads see the backing store at once.

network_file_systems_missing(): the one line saying that this kernel has neither NFS nor
CIFS, or None when it has one of them."""

import contextlib
import ctypes
import errno
import grp
import os
import platform
import pwd
import shutil
import signal
import socket
import subprocess
import tempfile
import time

LIMIT = 30  # seconds that any one command or wait here may take


class Unavailable(Exception):
    """The road cannot be made on this machine; the text says why, in one line."""


def _need(road, root=True, fuse=True, loop=False, tools=()):
    """Raises Unavailable naming what road needs and this machine lacks. tools: (program,
    Debian package) pairs."""
    lacking = [why for why, missing in [
        ("root", root and os.geteuid() != 0),
        ("/dev/fuse", fuse and not os.path.exists("/dev/fuse")),
        ("loop devices (/dev/loop-control)", loop and not os.path.exists("/dev/loop-control")),
    ] if missing]
    lacking += ["%s (Debian package %s)" % (tool, package) for tool, package in tools
                if not shutil.which(tool) and not os.path.exists(tool)]
    if lacking:
        raise Unavailable("%s needs %s" % (road, ", ".join(lacking)))


def _run(command, what=None):
    """Runs command, its output through a file (a daemon it starts may keep a pipe open);
    a failure or no end within LIMIT seconds is Unavailable with what it said."""
    with tempfile.TemporaryFile() as out:
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.STDOUT, timeout=LIMIT)
        except subprocess.TimeoutExpired:
            raise Unavailable("%s: no end within %d s" % (what or command[0], LIMIT)) from None
        out.seek(0)
        said = " ".join(out.read().decode(errors="replace").split())
    if done.returncode != 0:
        raise Unavailable("%s: status %d: %s" % (what or " ".join(command), done.returncode, said))
    return said


def _mounted(mount):
    """Whether a file system is mounted at the folder mount."""
    with open("/proc/self/mountinfo") as f:
        return any(line.split()[4] == mount for line in f)


def refuses_noreplace(folder):
    """Whether a rename with RENAME_NOREPLACE to a free name in folder is refused with
    EINVAL (a file system without it) or ENOSYS (a kernel without renameat2)."""
    libc = ctypes.CDLL(None, use_errno=True)
    probe, target = os.path.join(folder, "probe"), os.path.join(folder, "probe-renamed")
    open(probe, "w").close()
    try:
        done = libc.renameat2(-100, probe.encode(), -100, target.encode(), 1)  # AT_FDCWD
        failure = ctypes.get_errno()
        if done == 0:
            os.rename(target, probe)
        return done != 0 and failure in (errno.EINVAL, errno.ENOSYS)
    finally:
        os.remove(probe)


def _check_refuses(road, folder):
    if not refuses_noreplace(folder):
        raise Unavailable("this %s takes RENAME_NOREPLACE" % road)


def _unmount(mount):
    """Ends the mount at mount; one still busy is detached, to go when let go."""
    for command in (["fusermount3", "-u", mount], ["fusermount3", "-uz", mount],
                    ["umount", "-l", mount]):
        if not _mounted(mount):
            return
        with contextlib.suppress(subprocess.TimeoutExpired, OSError):
            subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=LIMIT)


def _stop(process):
    """Ends a process this module started: asked first, then killed; bounded."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=LIMIT)


@contextlib.contextmanager
def _daemon_mount(road, command, mount, log, env=None):
    """Runs a FUSE daemon in the foreground (command, which mounts at mount; env: its
    environment, None for this one's), waits until the mount is there, and at the end
    unmounts and waits for the daemon to end."""
    with open(log, "wb") as out:
        daemon = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, env=env,
                                  stderr=subprocess.STDOUT, start_new_session=True)
    mounted = False
    try:
        deadline = time.monotonic() + LIMIT
        while not _mounted(mount):
            if daemon.poll() is not None or time.monotonic() > deadline:
                with open(log, "rb") as f:
                    said = " ".join(f.read().decode(errors="replace").split())
                how = ("ended with status %d" % daemon.returncode if daemon.returncode is not None
                       else "no mount within %d s" % LIMIT)
                raise Unavailable("%s: %s: %s" % (road, how, said))
            time.sleep(0.05)
        mounted = True
        try:
            yield
        finally:
            _unmount(mount)
    finally:
        if mounted:  # unmounted, it leaves by itself
            with contextlib.suppress(subprocess.TimeoutExpired):
                daemon.wait(timeout=LIMIT)
        _stop(daemon)


# The folder each road that is up shows, and the folder in its backing store that holds
# the same names (None where the names there are not the same).
_BACKING = {}


@contextlib.contextmanager
def _backed(mount, backing):
    """Makes backing known as what mount shows, while the block runs."""
    _BACKING[mount] = backing
    try:
        yield
    finally:
        del _BACKING[mount]


def backing_folder(folder):
    """The path in the backing store of the road that folder is on (the server's side)
    that holds what folder shows, or None where the names there are not the same.
    folder must be on a road of this module that is up."""
    path = os.path.abspath(folder)
    for mount, backing in _BACKING.items():
        if path == mount or path.startswith(mount + os.sep):
            if backing is None:
                return None
            return os.path.normpath(os.path.join(backing, os.path.relpath(path, mount)))
    raise ValueError("%s is on no road of tests/mounts.py that is up" % folder)


@contextlib.contextmanager
def _work_folder(prefix):
    """A new folder that other users may enter, removed at the end with what is in it."""
    work = tempfile.mkdtemp(prefix=prefix)
    os.chmod(work, 0o755)
    try:
        yield work
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- a FUSE daemon over a new folder (bindfs, encfs, mergerfs) -----------------------

@contextlib.contextmanager
def _over_folder(road, owner, command, names_kept=True):
    """Mounts command(shown, mount), a FUSE daemon run in the foreground that shows the new
    folder shown (owned by owner) at mount, and yields mount; shown is its backing folder
    where the daemon keeps the names as they are."""
    with _work_folder("renstamp-%s-" % road) as work:
        shown, mount = os.path.join(work, "shown"), os.path.join(work, "mount")
        os.mkdir(shown)
        os.mkdir(mount)
        os.chown(shown, *owner)
        with _daemon_mount(road, command(shown, mount), mount, os.path.join(work, road + ".log")):
            _check_refuses(road, mount)
            with _backed(mount, shown if names_kept else None):
                yield mount


# --- bindfs ---------------------------------------------------------------------------

@contextlib.contextmanager
def on_bindfs(owner):
    _need("bindfs", tools=[("bindfs", "bindfs"), ("fusermount3", "fuse3")])
    with _over_folder("bindfs", owner, lambda shown, mount: ["bindfs", "-f", shown, mount]) as mount:
        yield mount


# --- sshfs to an sshd of its own --------------------------------------------------------

SSHD = "/usr/sbin/sshd"  # sshd re-executes itself, which takes its absolute path


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _answers(port):
    """Whether something listens on 127.0.0.1:port and sends a first line."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            return s.recv(64).startswith(b"SSH-")
    except OSError:
        return False


@contextlib.contextmanager
def _sshd(work, user, client_key):
    """An sshd on 127.0.0.1 that lets user in with client_key alone and serves sftp
    in-process (so a user whose shell is nologin gets it too); gives its port."""
    host_key = os.path.join(work, "host_key")
    _run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", host_key])
    authorized = os.path.join(work, "authorized_keys")
    shutil.copy(client_key + ".pub", authorized)
    os.chmod(authorized, 0o644)
    # The folder that privilege separation runs in; a machine whose sshd has never run
    # as a service has none.
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    log = os.path.join(work, "sshd.log")
    for _ in range(3):  # the free port may be taken before sshd binds it
        port = _free_port()
        config = os.path.join(work, "sshd_config")
        with open(config, "w") as f:
            f.write("\n".join([
                "ListenAddress 127.0.0.1", "Port %d" % port, "HostKey " + host_key,
                "AuthorizedKeysFile " + authorized, "StrictModes no", "UsePAM no",
                "PubkeyAuthentication yes", "PasswordAuthentication no",
                "KbdInteractiveAuthentication no", "PermitRootLogin prohibit-password",
                "AllowUsers " + user, "Subsystem sftp internal-sftp",
                "PidFile none", "LogLevel ERROR", ""]))
        _run([SSHD, "-t", "-f", config], "sshd -t")
        with open(log, "wb") as out:
            sshd = subprocess.Popen([SSHD, "-D", "-e", "-f", config], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            deadline = time.monotonic() + LIMIT
            while sshd.poll() is None and not _answers(port) and time.monotonic() < deadline:
                time.sleep(0.05)
            if sshd.poll() is None and _answers(port):
                yield port
                return
        finally:
            _stop(sshd)
    with open(log, "rb") as f:
        said = " ".join(f.read().decode(errors="replace").split())
    raise Unavailable("sshd: not listening on 127.0.0.1: " + said)


@contextlib.contextmanager
def on_sshfs(owner):
    _need("sshfs", tools=[("sshfs", "sshfs"), (SSHD, "openssh-server"),
                          ("ssh-keygen", "openssh-client"), ("fusermount3", "fuse3")])
    try:
        user = pwd.getpwuid(owner[0]).pw_name
    except KeyError:
        raise Unavailable("sshfs: no user name for uid %d to log in as" % owner[0]) from None
    with _work_folder("renstamp-sshfs-") as work:
        shown, mount = os.path.join(work, "shown"), os.path.join(work, "mount")
        os.mkdir(shown)
        os.mkdir(mount)
        os.chown(shown, *owner)
        client_key = os.path.join(work, "client_key")
        _run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", client_key])
        with _sshd(work, user, client_key) as port:
            known_hosts = os.path.join(work, "known_hosts")
            with open(known_hosts, "w") as f, open(os.path.join(work, "host_key.pub")) as key:
                f.write("[127.0.0.1]:%d %s" % (port, key.read()))
            # The client reads no configuration, known hosts or key of the machine's, and
            # never asks anything: a refusal ends it.
            ssh = ["-F", "/dev/null", "-p", str(port), "-o", "IdentityFile=" + client_key,
                   "-o", "IdentitiesOnly=yes", "-o", "UserKnownHostsFile=" + known_hosts,
                   "-o", "GlobalKnownHostsFile=/dev/null", "-o", "StrictHostKeyChecking=yes",
                   "-o", "BatchMode=yes", "-o", "ConnectTimeout=%d" % LIMIT]
            # Another user than the one mounting reaches the mount only with allow_other.
            share = ["-o", "allow_other"] if owner[0] != os.geteuid() else []
            command = ["sshfs", "-f"] + ssh + share + ["%s@127.0.0.1:%s" % (user, shown), mount]
            with _daemon_mount("sshfs", command, mount, os.path.join(work, "sshfs.log")):
                _check_refuses("sshfs", mount)
                with _backed(mount, shown):
                    yield mount


# --- file systems on a loop image -------------------------------------------------------

@contextlib.contextmanager
def _loop_image(work, make_file_system):
    """A 16 MiB image in work, with make_file_system (a command, the image's path added)
    run on it, attached to a loop device; gives the device."""
    image = os.path.join(work, "image")
    with open(image, "wb") as f:
        f.truncate(16 << 20)
    _run(make_file_system + [image])
    device = _run(["losetup", "--find", "--show", image], "losetup")
    try:
        yield device
    finally:
        with contextlib.suppress(subprocess.TimeoutExpired):
            subprocess.run(["losetup", "-d", device], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=LIMIT)


@contextlib.contextmanager
def on_exfat(owner):
    _need("exfat-fuse", loop=True, tools=[("mkfs.exfat", "exfatprogs"),
                                          ("mount.exfat-fuse", "exfat-fuse"), ("losetup", "mount")])
    with _work_folder("renstamp-exfat-") as work, _loop_image(work, ["mkfs.exfat"]) as device:
        mount = os.path.join(work, "mount")
        os.mkdir(mount)
        # exfat-fuse runs in the foreground only with its debug output: it goes to the
        # background, and leaves when unmounted.
        _run(["mount.exfat-fuse", "-o", "uid=%d,gid=%d,allow_other" % owner, device, mount])
        try:
            _check_refuses("exfat-fuse", mount)
            with _backed(mount, None):
                yield mount
        finally:
            _unmount(mount)


@contextlib.contextmanager
def on_fusefat(owner):
    _need("fusefat", loop=True, tools=[("mkfs.fat", "dosfstools"), ("fusefat", "fusefat"),
                                       ("losetup", "mount")])
    with _work_folder("renstamp-fusefat-") as work, _loop_image(work, ["mkfs.fat"]) as device:
        mount = os.path.join(work, "mount")
        os.mkdir(mount)
        # rw+: fusefat mounts read-only unless told it may write.
        command = ["fusefat", "-f", "-o", "rw+,allow_other,uid=%d,gid=%d" % owner, device, mount]
        with _daemon_mount("fusefat", command, mount, os.path.join(work, "fusefat.log")):
            _check_refuses("fusefat", mount)
            with _backed(mount, None):
                yield mount


# --- rclone mount of a local folder -----------------------------------------------------

@contextlib.contextmanager
def _on_rclone(owner, cache_mode):
    road = "rclone-" + cache_mode
    _need(road, tools=[("rclone", "rclone"), ("fusermount3", "fuse3")])
    with _work_folder("renstamp-rclone-") as work:
        shown, mount = os.path.join(work, "shown"), os.path.join(work, "mount")
        os.mkdir(shown)
        os.mkdir(mount)
        os.chown(shown, *owner)
        # A configuration and a cache of its own: the machine's rclone set-up is neither
        # read nor changed. The folder is rclone's "local" back end, named by its path.
        config = os.path.join(work, "rclone.conf")
        open(config, "w").close()
        command = ["rclone", "mount", shown, mount, "--config", config,
                   "--cache-dir", os.path.join(work, "cache"), "--vfs-cache-mode", cache_mode,
                   "--uid", str(owner[0]), "--gid", str(owner[1])]
        if owner[0] != os.geteuid():
            command.append("--allow-other")
        with _daemon_mount(road, command, mount, os.path.join(work, "rclone.log")):
            _check_refuses(road, mount)
            with _backed(mount, shown):
                yield mount


def on_rclone_off(owner):
    return _on_rclone(owner, "off")


def on_rclone_writes(owner):
    return _on_rclone(owner, "writes")


# --- an SMB share: smbnetfs to an smbd of its own ---------------------------------------

SMBD = "/usr/sbin/smbd"


def _listens(port):
    """Whether something takes connections on 127.0.0.1:port."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def _samba_folders(work):
    """The global lines that keep every file of a samba program's own in work."""
    lines = []
    for setting, name in [("private dir", "private"), ("lock directory", "lock"),
                          ("state directory", "state"), ("cache directory", "cache"),
                          ("pid directory", "pid"), ("ncalrpc dir", "ncalrpc"),
                          ("binddns dir", "binddns")]:
        os.makedirs(os.path.join(work, name), mode=0o755, exist_ok=True)
        lines.append("%s = %s" % (setting, os.path.join(work, name)))
    return lines


@contextlib.contextmanager
def _smbd(work, shown, user, password):
    """An smbd on 127.0.0.1 serving shown as the share "share" to user alone (in a
    password database of its own); gives its port."""
    server = os.path.join(work, "server")
    os.mkdir(server)
    log = os.path.join(server, "smbd.log")
    for _ in range(3):  # the free port may be taken before smbd binds it
        port = _free_port()
        config = os.path.join(server, "smb.conf")
        with open(config, "w") as f:
            f.write("\n".join(["[global]"] + _samba_folders(server) + [
                "server role = standalone server", "interfaces = 127.0.0.1",
                "bind interfaces only = yes", "smb ports = %d" % port, "disable netbios = yes",
                "passdb backend = tdbsam:" + os.path.join(server, "private", "passdb.tdb"),
                "log file = " + log, "log level = 1", "load printers = no",
                "printcap name = /dev/null", "disable spoolss = yes", "usershare path =",
                "[share]", "path = " + shown, "read only = no", "valid users = " + user,
                ""]))
        adding = subprocess.run(["smbpasswd", "-c", config, "-a", "-s", user],
                                input=("%s\n%s\n" % (password, password)).encode(),
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=LIMIT)
        if adding.returncode != 0:
            raise Unavailable("smbpasswd: status %d: %s" % (
                adding.returncode, " ".join(adding.stdout.decode(errors="replace").split())))
        with open(log, "ab") as out:
            smbd = subprocess.Popen([SMBD, "--foreground", "--no-process-group",
                                     "--configfile=" + config], stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            deadline = time.monotonic() + LIMIT
            while smbd.poll() is None and not _listens(port) and time.monotonic() < deadline:
                time.sleep(0.05)
            if smbd.poll() is None and _listens(port):
                yield port
                return
        finally:
            # smbd's helpers run in its process group: asked to end all at once, while
            # smbd is there to collect them; what is left after is killed.
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(smbd.pid, signal.SIGTERM)
            _stop(smbd)
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.killpg(smbd.pid, signal.SIGKILL)
    with open(log, "rb") as f:
        said = " ".join(f.read().decode(errors="replace").split()[-60:])
    raise Unavailable("smbd: not listening on 127.0.0.1: " + said)


@contextlib.contextmanager
def on_smb(owner):
    _need("smb", tools=[("smbnetfs", "smbnetfs"), (SMBD, "samba"), ("smbpasswd", "samba"),
                        ("fusermount3", "fuse3")])
    try:
        user = pwd.getpwuid(owner[0]).pw_name
    except KeyError:
        raise Unavailable("smb: no user name for uid %d to log in as" % owner[0]) from None
    with _work_folder("renstamp-smb-") as work:
        shown, mount = os.path.join(work, "shown"), os.path.join(work, "mount")
        os.mkdir(shown)
        os.mkdir(mount)
        os.chown(shown, *owner)
        password = os.urandom(12).hex()
        with _smbd(work, shown, user, password) as port:
            # smbnetfs reads ~/.smb/smbnetfs.conf (the login), and its SMB client
            # ~/.smb/smb.conf (the client's own folders), of the user that runs it: a home
            # of its own. The port goes in the host's name, as in an smb:// address.
            home = os.path.join(work, "home")
            client = os.path.join(home, ".smb")
            os.makedirs(client)
            with open(os.path.join(client, "smb.conf"), "w") as f:
                f.write("\n".join(["[global]"] + _samba_folders(os.path.join(work, "client")) + [
                    "disable netbios = yes", ""]))
            with open(os.path.join(client, "smbnetfs.conf"), "w") as f:
                f.write('auth "%s" "%s"\n' % (user, password))
            os.chmod(os.path.join(client, "smbnetfs.conf"), 0o600)
            # What the share holds is shown as owner's (smbd writes it as owner's user).
            share = ["-o", "uid=%d,gid=%d" % owner]
            if owner[0] != os.geteuid():
                share += ["-o", "allow_other"]
            env = dict(os.environ, HOME=home)
            with _daemon_mount("smb", ["smbnetfs", "-f"] + share + [mount], mount,
                               os.path.join(work, "smbnetfs.log"), env=env):
                folder = os.path.join(mount, "127.0.0.1:%d" % port, "share")
                deadline = time.monotonic() + LIMIT
                while not os.path.isdir(folder):
                    if time.monotonic() > deadline:
                        raise Unavailable("smb: smbnetfs shows no %s within %d s" % (folder, LIMIT))
                    time.sleep(0.1)
                _check_refuses("smb", folder)
                with _backed(folder, shown):
                    yield folder


# --- encfs over a new folder ------------------------------------------------------------

@contextlib.contextmanager
def on_encfs(owner):
    _need("encfs", tools=[("encfs", "encfs"), ("fusermount3", "fuse3")])
    # --public: another user than this one reaches the mount, and owns what it makes.
    share = ["--public"] if owner[0] != os.geteuid() else []
    command = lambda shown, mount: (["encfs", "-f", "--standard", "--extpass", "echo renstamp-test"]
                                    + share + [shown, mount])
    with _over_folder("encfs", owner, command, names_kept=False) as mount:  # enciphered there
        yield mount


# --- mergerfs of one branch -------------------------------------------------------------

@contextlib.contextmanager
def on_mergerfs(owner):
    _need("mergerfs", tools=[("mergerfs", "mergerfs"), ("fusermount3", "fuse3")])
    share = ["-o", "allow_other"] if owner[0] != os.geteuid() else []
    command = lambda shown, mount: ["mergerfs", "-f"] + share + [shown, mount]
    with _over_folder("mergerfs", owner, command) as mount:
        yield mount


# --- davfs2 to an apache2 WebDAV server of its own ---------------------------------------

APACHE = "/usr/sbin/apache2"
APACHE_MODULES = "/usr/lib/apache2/modules"


def _answers_http(port):
    """Whether an HTTP server on 127.0.0.1:port answers a request."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            s.sendall(b"OPTIONS / HTTP/1.0\r\n\r\n")
            return s.recv(16).startswith(b"HTTP/")
    except OSError:
        return False


@contextlib.contextmanager
def _webdav_server(work, shown):
    """An apache2 with mod_dav on 127.0.0.1 serving shown by WebDAV, writable, with a
    configuration of its own (none of the machine's /etc/apache2 is read); gives its
    port. Apache serves as a user other than root: shown becomes www-data's."""
    server = os.path.join(work, "server")
    os.mkdir(server)
    user = "www-data"
    try:
        ids = pwd.getpwnam(user)
    except KeyError:
        raise Unavailable("davfs2: no user %s for apache2 to serve as" % user) from None
    for folder in (shown, server):
        os.chown(folder, ids.pw_uid, ids.pw_gid)
    log = os.path.join(server, "error.log")
    for _ in range(3):  # the free port may be taken before apache2 binds it
        port = _free_port()
        config = os.path.join(server, "apache2.conf")
        modules = ["LoadModule %s_module %s/mod_%s.so" % (name, APACHE_MODULES, name)
                   for name in ("mpm_event", "authz_core", "dav", "dav_fs")]
        with open(config, "w") as f:
            f.write("\n".join(modules + [
                'ServerRoot "%s"' % server, "ServerName 127.0.0.1", "Listen 127.0.0.1:%d" % port,
                'PidFile "%s"' % os.path.join(server, "apache2.pid"), 'ErrorLog "%s"' % log,
                "User " + user, "Group #%d" % ids.pw_gid,
                'DAVLockDB "%s"' % os.path.join(server, "davlock"),
                'DocumentRoot "%s"' % shown, '<Directory "%s">' % shown, "  Dav On",
                "  Require all granted", "</Directory>", ""]))
        with open(os.path.join(server, "apache2.out"), "ab") as out:
            apache = subprocess.Popen([APACHE, "-DFOREGROUND", "-f", config],
                                      stdin=subprocess.DEVNULL, stdout=out,
                                      stderr=subprocess.STDOUT, start_new_session=True)
        try:
            deadline = time.monotonic() + LIMIT
            while (apache.poll() is None and not _answers_http(port)
                   and time.monotonic() < deadline):
                time.sleep(0.05)
            if apache.poll() is None and _answers_http(port):
                yield port
                return
        finally:
            _stop(apache)  # its own children go with it
    said = ""
    for name in ("apache2.out", "error.log"):
        with contextlib.suppress(OSError), open(os.path.join(server, name), "rb") as f:
            said += " ".join(f.read().decode(errors="replace").split()) + " "
    raise Unavailable("apache2: not serving on 127.0.0.1: " + said.strip())


@contextlib.contextmanager
def on_davfs2(owner):
    _need("davfs2", tools=[("mount.davfs", "davfs2"), (APACHE, "apache2")])
    with _work_folder("renstamp-davfs2-") as work:
        shown, mount = os.path.join(work, "shown"), os.path.join(work, "mount")
        os.mkdir(shown)
        os.mkdir(mount)
        os.chown(shown, *owner)
        with _webdav_server(work, shown) as port:
            # A configuration of its own (on top of the machine's /etc/davfs2/davfs2.conf,
            # which mount.davfs always reads): its cache in work, and no question for a
            # login, which this server does not ask for.
            cache = os.path.join(work, "cache")
            os.mkdir(cache)
            # mount.davfs run by root drops to the group of davfs2's own, which makes its
            # folders in the cache: as davfs2's package makes /var/cache/davfs2.
            with contextlib.suppress(KeyError):
                os.chown(cache, 0, grp.getgrnam("davfs2").gr_gid)
            os.chmod(cache, 0o775)
            config = os.path.join(work, "davfs2.conf")
            with open(config, "w") as f:
                f.write("cache_dir %s\nask_auth 0\n" % cache)
            _run(["mount.davfs", "http://127.0.0.1:%d/" % port, mount, "-o",
                  "conf=%s,uid=%d,gid=%d" % ((config,) + owner)], "mount.davfs")
            try:
                try:
                    os.listdir(mount)
                except OSError as e:
                    raise Unavailable("davfs2: its mount's folders cannot be listed here: %s "
                                      "(kernel %s)" % (e.strerror, platform.release())) from None
                _check_refuses("davfs2", mount)
                with _backed(mount, shown):
                    yield mount
            finally:
                # davfs2 sends what it has not sent yet before it lets the mount go.
                for command in (["umount", mount], ["umount", "-l", mount]):
                    if not _mounted(mount):
                        break
                    with contextlib.suppress(subprocess.TimeoutExpired, OSError):
                        subprocess.run(command, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       timeout=LIMIT)


ROADS = [("bindfs", on_bindfs), ("sshfs", on_sshfs), ("exfat-fuse", on_exfat),
         ("fusefat", on_fusefat), ("rclone-off", on_rclone_off),
         ("rclone-writes", on_rclone_writes), ("smb", on_smb), ("encfs", on_encfs),
         ("mergerfs", on_mergerfs), ("davfs2", on_davfs2)]


# The roads that answer looks from caches of their own, and for how many seconds each
# cache keeps what it was told, by default: "attributes" (a name's kind, size, times),
# "names" (what a name leads to, and a directory's list), "absent" (a name seen missing).
# A change made on the server's side can go unseen through the mount that long.
REMOTE = {
    # sshfs -h: dcache_timeout 20 s, for the attributes, links and names of its directory
    # cache alike; FUSE's own negative_timeout is 0.
    "sshfs": {"attributes": 20, "names": 20, "absent": 0},
    # rclone mount --help: --attr-timeout 1s; --dir-cache-time 5m0s, which a back end's
    # change notices would cut short, and the local back end sends none.
    "rclone-off": {"attributes": 1, "names": 300, "absent": 300},
    "rclone-writes": {"attributes": 1, "names": 300, "absent": 300},
    # smbnetfs(1): attr_timeout 1.0 s, entry_timeout 1.0 s; smbnetfs.conf's
    # neg_cache_timeout 3000 ms for a name the server said was missing.
    "smb": {"attributes": 1, "names": 1, "absent": 3},
    # davfs2.conf(5): dir_refresh 60 s for what it got about a directory's files;
    # file_refresh 1 s before an opened file is asked about again.
    "davfs2": {"attributes": 60, "names": 60, "absent": 60},
}


def network_file_systems_missing():
    """One line saying that this kernel has neither NFS nor CIFS, neither built in
    (/proc/filesystems) nor as a module; None when it has either."""
    with open("/proc/filesystems") as f:
        known = {line.split()[-1] for line in f if line.strip()}
    if known & {"nfs", "nfs4", "cifs", "smb3"}:
        return None
    release = platform.release()
    modules = os.path.join("/lib/modules", release)
    found = []
    for _, _, files in os.walk(modules):
        found += [name for name in files if name.split(".ko")[0] in ("nfs", "cifs")]
    if found:
        return None
    where = "modules in " + modules if os.path.isdir(modules) else "no " + modules
    return ("NFS, CIFS: not run: kernel %s has neither (not in /proc/filesystems; %s)"
            % (release, where))
