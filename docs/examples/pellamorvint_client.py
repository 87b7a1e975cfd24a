#!/usr/bin/env python3
"""Set one output word of the module through pellamorvint's control socket and read it back.

    pellamorvint --display=headless --control=unix &
    python3 pellamorvint_client.py "${XDG_RUNTIME_DIR:-/tmp/pellamorvint-$(id -u)}/pellamorvint.sock" 3 0x55

With a loop-back plug (or the simulated module, whose inputs read its outputs) the input word
shows what its output word sent from the next scan on: the write's reply carries the inputs of
the scan that sent it, and a "scan" request the inputs of the scan after. Exits 0 when the word
reads back as written, 1 when it does not, 2 when it was called wrongly or found no program.
Standard library only.
"""

import json
import socket
import sys


class Module:
    """One connection to a running pellamorvint: a request per line, a reply per line."""

    def __init__(self, path):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.connect(path)
        self._lines = self._socket.makefile("rw", encoding="utf-8", newline="\n")
        self._next_id = 1

    def request(self, op, **fields):
        """Sends one request and returns its reply; raises RuntimeError on an error reply."""
        request_id = self._next_id
        self._next_id += 1
        self._lines.write(json.dumps({"op": op, "id": request_id, **fields}) + "\n")
        self._lines.flush()
        while True:
            line = self._lines.readline()
            if not line:
                raise RuntimeError("pellamorvint closed the connection")
            reply = json.loads(line)
            if reply.get("id") != request_id:
                continue  # an event of a watch, or the reply to another request
            if not reply["ok"]:
                raise RuntimeError(reply["error"])
            return reply

    def close(self):
        self._lines.close()
        self._socket.close()


USAGE = """usage: pellamorvint_client.py SOCKET WORD VALUE
Sets output word WORD (0-15) to VALUE (0-255; 0x55 in hex) through the control socket SOCKET
of a running `pellamorvint --control=unix[:PATH]`, and reads the word back."""


def main(arguments):
    try:
        if len(arguments) != 3:
            raise ValueError("three arguments")
        path, word, value = arguments[0], int(arguments[1], 0), int(arguments[2], 0)
    except ValueError:
        print(USAGE, file=sys.stderr)
        return 2
    try:
        module = Module(path)
    except OSError as error:
        print(f"cannot connect to {path}: {error.strerror or error}"
              " (does pellamorvint run with --control=unix there?)", file=sys.stderr)
        return 2
    try:
        state = module.request("state")
        if state["words"] <= word:
            module.request("configure", words=word + 1)
        written = module.request("write", word=word, value=value)
        read = module.request("scan")
    finally:
        module.close()
    got = read["iw"][word]
    print(f"word {word}: wrote {value:02X}h in pass {written['pass']}, "
          f"read {got:02X}h in pass {read['pass']}")
    return 0 if got == value else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
