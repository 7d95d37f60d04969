"""The Wine side of the tests: a display, a fresh prefix, drive letters.

Shared by the end-to-end runner and the demo.  Wine runs the installer's
own bitness: the 32-bit stub where this machine can run 32-bit code, else
the 64-bit build of the same sources (some kernels have IA-32 emulation
switched off, and 32-bit Wine cannot start there at all).
"""

import os
import shutil
import subprocess
import tempfile
import time

WINE64 = "/usr/lib/wine/wine64"
WINE32 = "/usr/lib/wine/wine"


def can_run_32bit():
    """32-bit Wine needs the kernel to run i386 programs."""
    if not os.path.exists(WINE32):
        return False
    try:
        done = subprocess.run(["/lib/ld-linux.so.2", "--version"], capture_output=True, timeout=20)
        return done.returncode == 0
    except OSError:
        return False


def start_display(env):
    """An Xvfb of our own when there is no display; returns it or None."""
    if env.get("DISPLAY"):
        return None
    for number in range(90, 110):
        if os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            continue
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                env["DISPLAY"] = ":%d" % number
                return server
            if server.poll() is not None:
                break
            time.sleep(0.05)
        server.kill()
    raise RuntimeError("no X display could be started")


class Wine:
    """A fresh prefix under folder, kept alive by a persistent wineserver."""

    def __init__(self, folder, bits):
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
        self.loader = WINE32 if bits == 32 else WINE64
        if bits == 64:
            self.env["WINELOADER"] = WINE64
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.run(["wineboot", "--init"], timeout=300)
        # A virtual desktop: windows get Wine's own frames and captions,
        # which screenshots show, and no window manager is needed.
        self.run(["reg", "add", "HKCU\\Software\\Wine\\Explorer", "/v", "Desktop", "/d", "Default", "/f"])
        self.run(["reg", "add", "HKCU\\Software\\Wine\\Explorer\\Desktops", "/v", "Default",
                  "/d", "1024x768", "/f"])
        # The desktop mode is chosen when the session's desktop starts; end
        # the session that wineboot began so the next one has a virtual desktop.
        subprocess.run([self.wineserver(), "-k"], env=self.env, capture_output=True, timeout=60)
        subprocess.run([self.wineserver(), "-w"], env=self.env, capture_output=True, timeout=60)
        self.server = subprocess.Popen([self.wineserver(), "-p", "-f"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.dosdevices = os.path.join(self.prefix, "dosdevices")
        self.drive_c = os.path.join(self.prefix, "drive_c")

    def wineserver(self):
        for name in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver32", "/usr/lib/wine/wineserver"):
            if os.path.exists(name):
                return name
        return "wineserver"

    def run(self, args, timeout=120, check=True, extra_env=None):
        """Output goes through files: Wine's own helper processes (the
        desktop, services) inherit the handles and outlive the program, so a
        pipe would never reach its end."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            env = dict(self.env, **(extra_env or {}))
            process = subprocess.Popen([self.loader] + args, env=env, stdout=out, stderr=err)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                code = -9
            out.seek(0)
            err.seek(0)
            done = subprocess.CompletedProcess(args, code, out.read(), err.read())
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
        subprocess.run([self.wineserver(), "-k"], env=self.env, capture_output=True, timeout=60)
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
