"""What an operator meets at the edges: one process per instance id, a taken port, the numeric forms of loopback."""
import socket
import subprocess
import tempfile
import unittest

from daemon_fixture import Daemon
from http_raw import exchange
from test_http_guards import get_request


class OneProcessPerInstance(unittest.TestCase):
    def test_a_second_process_with_its_own_runtime_folder_ends_with_code_3(self):
        daemon = Daemon().start()
        try:
            with tempfile.TemporaryDirectory() as runtime:
                # A root shell or another user's session: another runtime and temp folder, the same id.
                daemon.env = dict(daemon.env, XDG_RUNTIME_DIR=runtime, TMPDIR=runtime + "/")
                second = daemon.run_second()
            self.assertEqual(second.returncode, 3, second.stderr)
            self.assertEqual(second.stderr.decode().splitlines(),
                             [f"zostowgatesrv: instance id {daemon.instance} is already running"])
            self.assertIsNone(daemon.process.poll())
        finally:
            daemon.stop()


class TakenPorts(unittest.TestCase):
    def test_a_taken_tagged_port_is_reported_as_the_tagged_port(self):
        daemon = Daemon()
        with socket.socket() as taken:
            taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            taken.bind(("0.0.0.0", daemon.tcp_port))
            taken.listen()
            try:
                daemon.start(wait=False)
                daemon.wait_log("tcp server is not listening")
                log = daemon.log()
                self.assertIn(f"unable to start tcp server (bind to 0.0.0.0 port {daemon.tcp_port}: Address already "
                              "in use)", log)
                self.assertNotIn("unable to start http server", log)
            finally:
                daemon.stop()


class NumericLoopbackHosts(unittest.TestCase):
    def test_curl_reaches_the_daemon_by_the_short_forms_of_loopback(self):
        daemon = Daemon().start()
        try:
            for host in ["127.1", "2130706433", "0x7f.1", "127.0.0.1"]:
                with self.subTest(host=host):
                    # curl sends the form it was given as the Host.
                    result = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                             f"http://{host}:{daemon.http_port}/"], capture_output=True, timeout=60)
                    self.assertEqual(result.stdout, b"200")
            # A short form of another address names another host.
            self.assertEqual(exchange(daemon.http_port, get_request("/", f"10.1:{daemon.http_port}"))[0], 403)
        finally:
            daemon.stop()


if __name__ == "__main__":
    unittest.main()
