"""What the real daemon says when it cannot serve: one process per instance id, a taken port, a failed start."""
import os
import socket
import tempfile
import unittest

from daemon_fixture import Daemon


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


if __name__ == "__main__":
    unittest.main()
