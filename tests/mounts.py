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
  its own rename of a directory that holds files leaves the directory empty.

network_file_systems_missing(): the one line saying that this kernel has neither NFS nor
CIFS, or None when it has one of them."""

import contextlib
import ctypes
import errno
import os
import platform
import pwd
import shutil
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
def _daemon_mount(road, command, mount, log):
    """Runs a FUSE daemon in the foreground (command, which mounts at mount), waits until
    the mount is there, and at the end unmounts and waits for the daemon to end."""
    with open(log, "wb") as out:
        daemon = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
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


@contextlib.contextmanager
def _work_folder(prefix):
    """A new folder that other users may enter, removed at the end with what is in it."""
    work = tempfile.mkdtemp(prefix=prefix)
    os.chmod(work, 0o755)
    try:
        yield work
    finally:
        shutil.rmtree(work, ignore_errors=True)


# --- bindfs ---------------------------------------------------------------------------

@contextlib.contextmanager
def on_bindfs(owner):
    _need("bindfs", tools=[("bindfs", "bindfs"), ("fusermount3", "fuse3")])
    with _work_folder("renstamp-bindfs-") as work:
        shown, mount = os.path.join(work, "shown"), os.path.join(work, "mount")
        os.mkdir(shown)
        os.mkdir(mount)
        os.chown(shown, *owner)
        with _daemon_mount("bindfs", ["bindfs", "-f", shown, mount], mount,
                           os.path.join(work, "bindfs.log")):
            _check_refuses("bindfs", mount)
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
            yield mount


ROADS = [("bindfs", on_bindfs), ("sshfs", on_sshfs), ("exfat-fuse", on_exfat),
         ("fusefat", on_fusefat)]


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
