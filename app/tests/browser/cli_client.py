"""One request on the program's command-line socket, for its X tests.

  cli_client.py SOCKET REQUEST   sends the JSON request framed as the socket
      reads it (a 32-bit length in this machine's order, then the text) and
      prints the one reply.
"""
import json
import socket
import struct
import sys


def receive(conn, size):
    out = b""
    while len(out) < size:
        part = conn.recv(size - len(out))
        if not part:
            sys.exit("the socket closed before its reply")
        out += part
    return out


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    data = json.dumps(json.loads(sys.argv[2])).encode()
    with socket.socket(socket.AF_UNIX) as conn:
        conn.connect(sys.argv[1])
        conn.sendall(struct.pack("=I", len(data)) + data)
        size = struct.unpack("=I", receive(conn, 4))[0]
        print(receive(conn, size).decode())


if __name__ == "__main__":
    main()
