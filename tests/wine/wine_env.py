"""The Wine side of the tests: a display, a fresh prefix, drive letters.

Shared by the end-to-end runner and the demo, which run the i686 stub that
ships, in a 32-bit prefix (32-bit Windows) or a 64-bit one (a 32-bit program
on 64-bit Windows).  Programs start through scripts/wine.sh, with the
prefix's loader: Wine's 32-bit loader is an i386 Linux program, which runs
under qemu-i386 (scripts/wine32-loader.sh) where the kernel cannot run
32-bit code; SFX_WINE32_EMULATED=1 chooses that way even where 32-bit code
runs natively.
"""

import os
import shutil
import signal
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# Every Wine start goes through the project's helper, which picks the loader
# (native or emulated 32-bit loader, or wine64) and its folder.
WINE_HELPER = os.path.normpath(os.path.join(HERE, "..", "..", "scripts", "wine.sh"))
# Marlett, the font Wine draws window frames' caption buttons with, from
# Debian's fonts-wine.
MARLETT = "/usr/share/wine/fonts/marlett.ttf"


def start_display(env):
    """An Xvfb of our own when there is no display; returns it or None.

    Xvfb picks a free display number itself (-displayfd) and reports it once
    it listens, so test runs started side by side never share a server that
    one of them later shuts down."""
    if env.get("DISPLAY"):
        return None
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as reported:
        number = reported.readline().strip()
    if not number or server.poll() is not None:
        server.kill()
        raise RuntimeError("no X display could be started")
    env["DISPLAY"] = ":" + number
    return server


def own_lineage():
    """This process and its ancestors, by pid."""
    lineage, pid = set(), os.getpid()
    while pid > 1 and pid not in lineage:
        lineage.add(pid)
        try:
            with open("/proc/%d/stat" % pid) as h:
                pid = int(h.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    return lineage


class Wine:
    """A fresh prefix under folder, kept alive by a persistent wineserver."""

    def __init__(self, folder, bits):
        """bits: 32 for a 32-bit prefix, 64 for a 64-bit one."""
        self.bits = bits
        self.prefix = os.path.abspath(folder)
        self.env = dict(os.environ)
        self.display = start_display(self.env)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEARCH": "win32" if bits == 32 else "win64",
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",  # no Mono or Gecko prompts
            "LANG": "C.UTF-8",
        })
        self.loader = [WINE_HELPER, "--bits", str(bits)]
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.run(["wineboot", "--init"], timeout=300)
        self.install_caption_font()
        # A virtual desktop: windows get Wine's own frames and captions,
        # which screenshots show, and no window manager is needed.
        self.run(["reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "Default", "/f"])
        self.run(["reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Default",
                  "/d", "1024x768", "/f"])
        # The desktop mode is chosen when the session's desktop starts; end
        # the session that wineboot began so the next one has a virtual desktop.
        self.server = None
        self.restart()
        self.dosdevices = os.path.join(self.prefix, "dosdevices")
        self.drive_c = os.path.join(self.prefix, "drive_c")

    def install_caption_font(self):
        """This Wine finds fonts in the prefix's Fonts folder and fontconfig's
        folders, not in its own data folder where fonts-wine puts them:
        without Marlett, caption buttons are drawn as the letters "0 1 r".
        It goes where Windows has it."""
        if not os.path.exists(MARLETT):
            raise RuntimeError("%s is missing: run scripts/install-deps.sh (fonts-wine)" % MARLETT)
        fonts = os.path.join(self.prefix, "drive_c", "windows", "Fonts")
        os.makedirs(fonts, exist_ok=True)
        shutil.copy(MARLETT, fonts)

    def restart(self):
        """Ends every program of the prefix's session, and the session's
        server, and starts a persistent server afresh."""
        subprocess.run(self.wineserver() + ["-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(self.wineserver() + ["-w"], env=self.env, capture_output=True, timeout=60)
        # A program stuck where the server's end cannot reach it.
        for line in self.processes():
            try:
                os.kill(int(line.split()[0]), signal.SIGKILL)
            except OSError:
                pass
        if self.server is not None:
            self.server.wait(timeout=60)
        self.server = subprocess.Popen(self.wineserver() + ["-p", "-f"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def processes(self):
        """The Linux processes of the prefix's session, as "pid state
        command" lines: what was still running when a run hung.  The
        runner and the processes that started it are never among them,
        even when they carry the prefix (WINEPREFIX set to it before the
        runner started): restart() kills what this lists."""
        found = []
        mark = ("WINEPREFIX=" + self.prefix).encode()
        spared = own_lineage()
        for pid in sorted((p for p in os.listdir("/proc") if p.isdigit()), key=int):
            if int(pid) in spared:
                continue
            try:
                with open("/proc/%s/environ" % pid, "rb") as h:
                    if mark not in h.read().split(b"\0"):
                        continue
                with open("/proc/%s/cmdline" % pid, "rb") as h:
                    command = h.read().replace(b"\0", b" ").decode(errors="replace").strip()
                with open("/proc/%s/stat" % pid) as h:
                    state = h.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            found.append("%s %s %s" % (pid, state, command[:160]))
        return found

    def wineserver(self):
        return [WINE_HELPER, "--server"]

    def run(self, args, timeout=120, check=True, extra_env=None):
        """Output goes through files: Wine's own helper processes (the
        desktop, services) inherit the handles and outlive the program, so a
        pipe would never reach its end."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            env = dict(self.env, **(extra_env or {}))
            process = subprocess.Popen(self.loader + args, env=env, stdout=out, stderr=err)
            hung = None
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                hung = self.processes()
                process.kill()
                process.wait()
                code = -9
            out.seek(0)
            err.seek(0)
            done = subprocess.CompletedProcess(args, code, out.read(), err.read())
            # None, or the session's processes when the run was stopped.
            done.hung = hung
        if check and done.returncode != 0:
            raise RuntimeError("wine %s failed: %s" % (args[0], done.stderr.decode(errors="replace")[-2000:]))
        return done

    def map_drive(self, letter, host_folder):
        link = os.path.join(self.dosdevices, letter.lower() + ":")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(os.path.abspath(host_folder), link)

    def restore_drive_c(self):
        self.map_drive("c", self.drive_c)

    def close(self):
        subprocess.run(self.wineserver() + ["-k"], env=self.env, capture_output=True, timeout=60)
        self.server.wait(timeout=60)
        if self.display is not None:
            self.display.terminate()
            self.display.wait(timeout=30)


def windows_path(host_path):
    """The Z: path under which Wine sees a host path."""
    return "Z:" + os.path.abspath(host_path).replace("/", "\\")


def decode_ansi(data):
    """Windows-1252 bytes as text, the 5 unassigned bytes as U+FFFD, as the
    headless tool writes them."""
    out = []
    for b in data:
        if b in (0x81, 0x8D, 0x8F, 0x90, 0x9D):
            out.append("\ufffd")
        else:
            out.append(bytes([b]).decode("cp1252"))
    return "".join(out)
