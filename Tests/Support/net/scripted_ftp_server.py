#!/usr/bin/env python3
"""A small FTP server for the odd behaviours real servers rarely show.

It listens on 127.0.0.1 only and serves one session at a time. Before each
session the test writes a scenario (JSON) to the scenario file:

  name        normal, one-byte, combined-150-226, multi-line, reply-125,
              abort-426, short-226, no-226, pasv-no-parens, long-line,
              wrong-password,
              random
  file        the file every RETR sends
  pasv_host   the address the PASV reply announces (the board's view)
  pasv_port   the port it announces (0: the data socket's own port)
  seed        for random: what is cut, split or changed

Every socket wait is bounded, so a client that goes away never blocks the
server for long.
"""
import argparse
import json
import random
import socket
import time

WAIT = 12.0


class Session:
    def __init__(self, ctrl, scenario):
        self.ctrl = ctrl
        self.sc = scenario
        self.name = scenario.get("name", "normal")
        self.rng = random.Random(scenario.get("seed", 0))
        self.data_listener = None
        self.sent = 0
        self.cut_at = None      # control bytes after which the connection is cut
        self.split = False      # replies go out in random pieces
        self.data_cut = None    # bytes of the file sent before the data connection is closed
        self.final_code = 226
        self.combined = False
        self.size_supported = True
        with open(scenario["file"], "rb") as f:
            self.payload = f.read()
        if self.name == "random":
            self.plan_random()

    def plan_random(self):
        r = self.rng
        self.split = r.random() < 0.7
        if r.random() < 0.5:
            self.cut_at = r.randrange(0, 600)
        if r.random() < 0.3:
            self.data_cut = r.randrange(0, len(self.payload) + 1)
            self.final_code = r.choice([226, 426, 250])
        self.combined = r.random() < 0.3
        # A short file confirmed as complete is only detectable through the
        # size announced before it; without SIZE no client could tell.
        self.size_supported = r.random() < 0.8 or (self.data_cut is not None and self.final_code != 426)

    # --- output ---

    def send(self, text):
        data = text.encode("latin-1") if isinstance(text, str) else text
        if self.cut_at is not None and self.sent + len(data) > self.cut_at:
            keep = self.cut_at - self.sent
            self.raw(data[:max(keep, 0)])
            raise ConnectionAbortedError("cut")
        self.sent += len(data)
        self.raw(data)

    def raw(self, data):
        if self.name == "one-byte":
            for i in range(len(data)):
                self.ctrl.sendall(data[i:i + 1])
                time.sleep(0.001)
        elif self.split and len(data) > 1:
            pos = 0
            while pos < len(data):
                n = self.rng.randrange(1, len(data) - pos + 1)
                self.ctrl.sendall(data[pos:pos + n])
                pos += n
                if self.rng.random() < 0.3:
                    time.sleep(0.001)
        else:
            self.ctrl.sendall(data)

    def reply(self, code, text):
        if self.name == "multi-line":
            self.send("%d-First line of a long reply\r\n%d-Second line\r\n%d %s\r\n" % (code, code, code, text))
        else:
            self.send("%d %s\r\n" % (code, text))

    # --- input ---

    def read_line(self, buf):
        while b"\n" not in buf[0]:
            chunk = self.ctrl.recv(4096)
            if not chunk:
                return None
            buf[0] += chunk
        line, _, rest = buf[0].partition(b"\n")
        buf[0] = rest
        return line.decode("latin-1").rstrip("\r")

    # --- commands ---

    def greeting(self):
        if self.name == "long-line":
            self.send("220-" + "x" * 3000 + "\r\n220 " + "y" * 2000 + "\r\n")
        else:
            self.reply(220, "Scripted server ready")

    def pasv(self):
        if self.data_listener is not None:
            self.data_listener.close()
        self.data_listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.data_listener.bind(("127.0.0.1", 0))
        self.data_listener.listen(1)
        self.data_listener.settimeout(WAIT)
        port = self.sc.get("pasv_port") or self.data_listener.getsockname()[1]
        host = self.sc.get("pasv_host", "127.0.0.1").replace(".", ",")
        numbers = "%s,%d,%d" % (host, port >> 8, port & 0xFF)
        if self.name == "pasv-no-parens":
            self.send("227 Entering Passive Mode %s\r\n" % numbers)
            raise ConnectionAbortedError("no usable passive reply")
        self.reply(227, "Entering Passive Mode (%s)" % numbers)

    def retr(self):
        if self.data_listener is None:
            self.reply(425, "Use PASV first")
            return
        try:
            data, _ = self.data_listener.accept()
        except OSError:
            self.reply(425, "No data connection")
            return
        payload = self.payload
        if self.name == "abort-426":
            self.data_cut, self.final_code = len(payload) // 2, 426
        if self.name == "short-226":
            self.data_cut = len(payload) // 2
        if self.name == "no-226":
            self.final_code = None
        start = 125 if self.name == "reply-125" else 150
        opening = "%d Opening BINARY mode data connection (%d bytes)\r\n" % (start, len(payload))
        final = {226: "226 Transfer complete\r\n", 250: "250 Requested file action okay\r\n",
                 426: "426 Connection closed; transfer aborted.\r\n", None: ""}[self.final_code]
        if self.name == "combined-150-226" or self.combined:
            # The data first, then both replies in one segment.
            self.send_data(data, payload)
            self.send(opening + final)
        else:
            if self.name == "multi-line":
                self.send("%d-Accepted data connection\r\n" % start)
            self.send(opening)
            self.send_data(data, payload)
            self.send(final)
        if self.final_code is None:
            raise ConnectionAbortedError("no final reply")

    def send_data(self, data, payload):
        if self.data_cut is not None:
            payload = payload[:self.data_cut]
        try:
            if self.name == "one-byte":
                for i in range(len(payload)):
                    data.sendall(payload[i:i + 1])
            else:
                data.sendall(payload)
        finally:
            data.close()

    def run(self):
        self.greeting()
        buf = [b""]
        while True:
            line = self.read_line(buf)
            if line is None:
                return
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                self.reply(331, "Password required")
            elif verb == "PASS":
                if self.name == "wrong-password":
                    self.reply(530, "Login incorrect")
                else:
                    self.reply(230, "Logged in")
            elif verb == "TYPE":
                self.reply(200, "Type set to I")
            elif verb == "PASV":
                self.pasv()
            elif verb == "SIZE":
                if self.size_supported:
                    self.reply(213, "%d" % len(self.payload))
                else:
                    self.reply(502, "SIZE not implemented")
            elif verb == "RETR":
                self.retr()
            elif verb == "REST":
                self.reply(350, "Restarting at 0")
            elif verb == "QUIT":
                self.reply(221, "Goodbye")
                return
            else:
                self.reply(502, "Command not implemented")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--scenario-file", required=True)
    args = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(8)
    with open(args.port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.getsockname()[1])
    import os
    os.replace(args.port_file + ".tmp", args.port_file)
    while True:
        ctrl, _ = server.accept()
        ctrl.settimeout(WAIT)
        ctrl.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        session = None
        try:
            with open(args.scenario_file) as f:
                scenario = json.load(f)
            session = Session(ctrl, scenario)
            session.run()
        except (OSError, ConnectionError, ValueError, KeyError):
            pass
        finally:
            if session is not None and session.data_listener is not None:
                session.data_listener.close()
            try:
                ctrl.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            ctrl.close()


if __name__ == "__main__":
    main()
