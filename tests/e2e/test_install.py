"""The installed layout: `cmake --install` into a throw-away root, its systemd unit, and the status page of the
installed daemon as headless Chromium shows it (screenshots are kept in $ZO_ARTIFACTS)."""
import base64
import os
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest
from urllib.parse import urlsplit

from browser import Browser
from daemon_fixture import (ARCLIB, BASICS, Daemon, decode_reply, free_port, instance_lock, plain_message, port_open,
                            request, write_token_file)
from test_documents import make_pdf

CMAKE = os.environ["ZO_CMAKE"]
BUILD = os.environ["ZO_BUILD_DIR"]
ARTIFACTS = os.environ["ZO_ARTIFACTS"]
UNIT = "lib/systemd/system/zostowgatesrv@.service"
ROOT = None


def setUpModule():
    global ROOT
    ROOT = tempfile.mkdtemp(prefix="zo-install-")
    os.makedirs(ARTIFACTS, exist_ok=True)
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", ROOT, "--strip"], check=True, capture_output=True,
                   timeout=300)


def tearDownModule():
    shutil.rmtree(ROOT, ignore_errors=True)


def unit_settings():
    """The installed unit's settings as [key, value] pairs, in order."""
    with open(os.path.join(ROOT, UNIT)) as f:
        return [line.split("=", 1) for line in f.read().splitlines() if "=" in line and line[0] not in "#;"]


def unit_start(instance, http_port=None):
    """The command line and environment the unit starts an instance with (systemd's %i and ${...} filled in): its
    Environment= lines, then the instance's environment file cfg/zostowgatesrv-<id>.env where there is one, then
    the given HTTP port."""
    settings = unit_settings()
    env = {}
    for key, value in settings:
        if key == "Environment":
            env.update(item.split("=", 1) for item in value.split())
    env_file = os.path.join(ROOT, "cfg", f"zostowgatesrv-{instance}.env")
    if os.path.exists(env_file):
        with open(env_file) as f:
            env.update(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
    if http_port is not None:
        env["ZO_HTTP_PORT"] = str(http_port)
    [exec_start] = [value for key, value in settings if key == "ExecStart"]
    args = [arg.replace("%i", str(instance)).replace("${ZO_HTTP_PORT}", env["ZO_HTTP_PORT"])
            for arg in exec_start.split()]
    return args, env


class InstalledLayout(unittest.TestCase):
    def test_programs_plugins_public_files_and_folders(self):
        executable, readable = stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH
        expected = {"sys/zostowgatesrv": executable, "sys/zostamphelper": executable,
                    "sys/zo_config_seed": executable, "sys/zoofficelaunch.so": readable,
                    "sys/zoconverterinit": executable,
                    "sys/plugins/zofolderarchive.so": readable,
                    "sys/pub/zokelvansrv.css": readable, "sys/pub/zokelvansrv-mark.svg": readable, UNIT: readable}
        for name, bits in expected.items():
            with self.subTest(file=name):
                mode = os.stat(os.path.join(ROOT, name)).st_mode
                self.assertTrue(stat.S_ISREG(mode))
                self.assertEqual(mode & bits, bits)
        for name in ("sys/temp", "cfg", "log", "data"):
            self.assertTrue(os.path.isdir(os.path.join(ROOT, name)), name)

    def test_unit_starts_one_instance_per_id_with_the_token_from_a_file(self):
        args, env = unit_start(7, 4470)
        self.assertEqual(args[0], os.path.join(ROOT, "sys/zostowgatesrv"))
        self.assertIn("--instanceid=7", args)
        self.assertIn("--port=4470", args)
        self.assertIn(f"--instancetokenfile={ROOT}/cfg/zostowgatesrv-7.token", args)
        self.assertFalse([a for a in args if a.lower().startswith("--instancetoken=")])
        self.assertEqual((env["NORVOSYS"], env["TMPDIR"]), (ROOT, f"{ROOT}/sys/temp/"))
        self.assertIn(["KillSignal", "SIGTERM"], unit_settings())
        # Ready once started, so `systemctl status` can show which ports listen; no restart after exit code 2
        # (a refused token file) or 3 (the id is served already).
        self.assertIn(["Type", "notify"], unit_settings())
        self.assertIn(["RestartPreventExitStatus", "2 3"], unit_settings())
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is not installed")
        check = subprocess.run(["systemd-analyze", "verify", os.path.join(ROOT, UNIT)], capture_output=True, text=True,
                               timeout=120)
        self.assertEqual((check.returncode, check.stderr.strip()), (0, ""))


class UnitMakesTheInstanceLock(unittest.TestCase):
    def test_the_lock_file_is_made_the_service_users_without_taking_it_from_a_holder(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to make a lock file in /run/norvo")
        daemon = Daemon().start()  # root's daemon holds the id
        try:
            path = instance_lock(daemon.instance)
            inode = os.stat(path).st_ino
            # nobody stands in for the service user.
            pre = [value.replace("%i", str(daemon.instance)).replace("zostowgate:zostowgate", "65534:65534")
                   for key, value in unit_settings() if key == "ExecStartPre"]
            self.assertTrue(pre and all(command.startswith("+") for command in pre), pre)  # run as root
            for command in pre:
                subprocess.run(command[1:].split(), check=True, timeout=60)
            info = os.stat(path)
            self.assertEqual((info.st_ino, info.st_uid, stat.S_IMODE(info.st_mode)), (inode, 65534, 0o600))
            self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o755)
            second = daemon.run_second()
            self.assertEqual(second.returncode, 3, second.stderr)  # the holder keeps the id
        finally:
            daemon.stop()
            if os.path.exists(instance_lock(daemon.instance)):  # nobody's now: root's daemon leaves it behind
                os.unlink(instance_lock(daemon.instance))


class InstalledSecondInstance(unittest.TestCase):
    def test_a_second_instance_with_a_root_of_its_own_serves_its_own_ports(self):
        first = Daemon(installation=ROOT, token_file=True)
        first.command, env = unit_start(first.instance, first.http_port)
        first.env.update(env)
        second_id, tcp, http = free_port(), free_port(), free_port()
        root = os.path.join(ROOT, f"instance-{second_id}")
        second = None
        try:
            first.start()
            # The README's steps for a second instance.
            for folder in ("data", "log", "sys/temp"):
                os.makedirs(os.path.join(root, folder))
            shutil.copytree(os.path.join(ROOT, "sys/pub"), os.path.join(root, "sys/pub"))
            with open(os.path.join(ROOT, "cfg", f"zostowgatesrv-{second_id}.env"), "w") as f:
                f.write(f"ZO_HTTP_PORT={http}\nNORVOSYS={root}\nTMPDIR={root}/sys/temp/\n")
            write_token_file(os.path.join(ROOT, "cfg", f"zostowgatesrv-{second_id}.token"))
            subprocess.run([os.path.join(ROOT, "sys/zo_config_seed"),
                            BASICS, "TcpListenerPort", "int", str(tcp),
                            BASICS, "ArchiveLibrary", "text", os.path.join(ROOT, "sys/plugins/zofolderarchive.so"),
                            BASICS, "TrustedIpList", "text", "127.0.0.1",
                            ARCLIB, "ArchivePath", "text", os.path.join(root, "data/archive"),
                            ARCLIB, "TempPath", "text", os.path.join(root, "sys/temp/")],
                           env=dict(first.env, NORVOSYS=root), check=True, timeout=60)
            args, env = unit_start(second_id)
            second = subprocess.Popen(args, env=dict(first.env, **env), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            first.wait_until(lambda: port_open(tcp) and port_open(http), "the second instance's ports")
            for daemon_tcp in (first.tcp_port, tcp):
                kind, parts = decode_reply(request(daemon_tcp, "<ALIVE><></ALIVE>"))
                self.assertEqual(dict(parts)["Result"], "up and running")
            # Its log is its own root's.
            logs = os.path.join(root, "log")

            def logged_own_id():  # the log thread writes a moment after the ports open
                for name in os.listdir(logs):
                    with open(os.path.join(logs, name), encoding="utf-8") as f:
                        if f"instance id is {second_id}" in f.read():
                            return True
                return False

            first.wait_until(logged_own_id, "the second instance's id in its own log")
            second.send_signal(signal.SIGTERM)
            self.assertEqual(second.wait(timeout=30), 0)
        finally:
            if second is not None and second.poll() is None:
                second.kill()
                second.wait()
            first.stop()


class InstalledStatusPage(unittest.TestCase):
    # Window sizes a person opens the page in; the phone-sized window is a narrow desktop window.
    WINDOWS = (("desktop", 1280, 800), ("phone", 390, 844))

    @classmethod
    def setUpClass(cls):
        # The installed daemon, started as the unit starts it (but not as the service user).
        cls.daemon = Daemon(installation=ROOT, token_file=True)
        cls.daemon.command, env = unit_start(cls.daemon.instance, cls.daemon.http_port)
        cls.daemon.env.update(env)
        cls.daemon.start()
        cls.browser = Browser(os.path.join(ARTIFACTS, "chromium.log"))

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.daemon.stop()

    FACTS = """(() => {
        const rect = id => document.getElementById(id).getBoundingClientRect();
        const style = selector => getComputedStyle(document.querySelector(selector));
        const splash = rect("splashbox"), info = rect("infobox");
        return {
            title: document.title, viewport: innerWidth, scrollWidth: document.documentElement.scrollWidth,
            rules: [...document.styleSheets].reduce((n, sheet) => n + sheet.cssRules.length, 0),
            splash: [splash.left, splash.right, splash.bottom], info: [info.left, info.right, info.top],
            splashImage: style("#splashbox").backgroundImage, infoShadow: style("#infobox").boxShadow,
            headingSize: parseFloat(style("#splashcontent").fontSize), headingColor: style("#splashcontent").color,
            statusSize: parseFloat(style(".splashinfotext").fontSize),
            heading: document.getElementById("splashcontent").innerText,
            status: document.querySelector(".splashinfotext").innerText};
    })()"""

    def test_page_in_a_browser_is_styled_complete_and_readable(self):
        origin = f"http://127.0.0.1:{self.daemon.http_port}"
        for name, width, height in self.WINDOWS:
            with self.subTest(window=name):
                page = self.browser.open(origin + "/", width, height)
                page.screenshot(os.path.join(ARTIFACTS, f"status-page-{name}.png"))
                # The browser's own guess at /favicon.ico is not part of the page (it names no icon).
                requests = {urlsplit(r["url"]).path: r for r in page.requests()
                            if not r["url"].endswith("/favicon.ico")}
                self.assertEqual(set(requests), {"/", "/pub/zokelvansrv.css", "/pub/zokelvansrv-mark.svg"})
                for path, r in requests.items():
                    self.assertEqual((r["url"], r["status"], r["failure"]), (origin + path, 200, None))
                self.assertEqual(requests["/pub/zokelvansrv.css"]["mimeType"], "text/css")
                self.assertEqual(requests["/pub/zokelvansrv-mark.svg"]["mimeType"], "image/svg+xml")
                self.assertEqual([e for e in page.log_entries() if not e.get("url", "").endswith("/favicon.ico")], [])

                facts = page.evaluate(self.FACTS)
                self.assertEqual(facts["title"], "NORVO STOWGATE DAEMON Service Status")
                self.assertGreater(facts["rules"], 0)
                # One card: the heading box on top of the status box, centred, no sideways scrolling.
                left, right, bottom = facts["splash"]
                self.assertEqual(facts["info"], [left, right, bottom])
                self.assertAlmostEqual(left, facts["viewport"] - right, delta=1)
                self.assertLessEqual(facts["scrollWidth"], facts["viewport"])
                self.assertLessEqual(right - left, 640)
                self.assertGreater(right - left, facts["viewport"] * (0.4 if name == "desktop" else 0.9))
                self.assertIn("zokelvansrv-mark.svg", facts["splashImage"])
                self.assertNotEqual(facts["infoShadow"], "none")
                self.assertGreaterEqual(facts["headingSize"], 1.25 * facts["statusSize"])
                self.assertEqual(facts["headingColor"], "rgb(255, 255, 255)")
                self.assertEqual(facts["heading"], "NORVO STOWGATE DAEMON")
                self.assertRegex(facts["status"], r"^NORVO STOWGATE DAEMON version \d+\.\d+\.\d+\.\d+ .* "
                                                  r"is up and running for \d+ seconds?\n")


class InstalledStamping(unittest.TestCase):
    def test_the_installed_daemon_stamps_through_the_helper_beside_it(self):
        # A stamp small and upright enough for the page to show all of it.
        daemon = Daemon(installation=ROOT, token_file=True,
                        extra=(BASICS, "StampSize", "int", "40", BASICS, "StampRotation", "int", "0"))
        daemon.command, env = unit_start(daemon.instance, daemon.http_port)
        daemon.env.update(env)
        daemon.start()
        try:
            pdf = make_pdf(os.path.join(daemon.temp, "ordinary.pdf"), 1)
            kind, parts = decode_reply(request(daemon.tcp_port, plain_message(
                "CREATEDOCEXT", [("OBJ(pdf)#", base64.b64encode(pdf)), ("STAMP", b"INSTALLED")])))
            result = dict(parts)
            self.assertEqual(result.get("Result"), "OK", result)
            folder = os.path.join(daemon.archive, result["DocId"])
            [archived] = [os.path.join(folder, n) for n in os.listdir(folder) if n != "document.txt"]
            text = subprocess.run(["pdftotext", archived, "-"], capture_output=True, check=True).stdout
            self.assertIn(b"INSTALLED", text.replace(b"\n", b"").replace(b" ", b""))
        finally:
            daemon.stop()


if __name__ == "__main__":
    unittest.main()
