"""The DevTools endpoint's framing edges, which a protocol client never sends: fragments, a ping
with binary bytes, a frame over the cap, an unmasked frame, a connection closed mid-frame, 65
connections at once and a request that never finishes. After each the endpoint still answers.
Argument: the endpoint's address. Exits non-zero on the first failed check."""

import asyncio
import json
import os
import socket
import struct
import sys
import time
from urllib.parse import urlparse

import websockets

ADDRESS = sys.argv[1]
HOST, PORT = "127.0.0.1", urlparse(ADDRESS).port
ASK = json.dumps({"id": 1, "method": "Browser.getVersion"})


async def still_serving(what):
    async with websockets.connect(ADDRESS, max_size=None) as ws:
        await ws.send(ASK)
        answer = json.loads(await asyncio.wait_for(ws.recv(), 30))
        assert answer["result"]["product"] == "velquin built-in browser (WebKitGTK)", answer
    print("serving after", what)


def raw_upgrade():
    s = socket.create_connection((HOST, PORT))
    path = urlparse(ADDRESS).path
    s.sendall(("GET %s HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" % path).encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        assert chunk, head
        head += chunk
    assert head.startswith(b"HTTP/1.1 101 "), head
    return s


def read_frame(s):
    def exact(n):
        out = b""
        while len(out) < n:
            chunk = s.recv(n - len(out))
            assert chunk, out
            out += chunk
        return out
    b0, b1 = exact(2)
    n = b1 & 0x7F
    if n == 126:
        n = struct.unpack(">H", exact(2))[0]
    elif n == 127:
        n = struct.unpack(">Q", exact(8))[0]
    return b0, exact(n)


async def main():
    # A message in three fragments arrives whole.
    async with websockets.connect(ADDRESS, max_size=None) as ws:
        await ws.send(iter(['{"id":7,', '"method":"Browser', '.getVersion"}']))
        answer = json.loads(await asyncio.wait_for(ws.recv(), 30))
        assert answer["id"] == 7 and "result" in answer, answer
        # A ping with binary bytes is answered with the same bytes (the library checks them).
        waiter = await ws.ping(b"\x00\xff\xfe\x80")
        await asyncio.wait_for(waiter, 30)
    await still_serving("fragments and a binary ping")

    # A frame announcing more than 256 MiB is closed 1009 before its payload.
    s = raw_upgrade()
    s.sendall(b"\x82\xff" + struct.pack(">Q", 268435457) + b"\x01\x02\x03\x04")
    op, payload = read_frame(s)
    assert op == 0x88 and struct.unpack(">H", payload[:2])[0] == 1009, (op, payload)
    s.close()
    await still_serving("a frame over the cap")

    # An unmasked client frame is taken as it is.
    s = raw_upgrade()
    data = ASK.encode()
    s.sendall(bytes([0x81, len(data)]) + data)
    op, payload = read_frame(s)
    assert op == 0x81 and json.loads(payload)["id"] == 1, (op, payload)
    s.close()
    await still_serving("an unmasked frame")

    # A connection closed in the middle of a frame.
    s = raw_upgrade()
    s.sendall(b"\x81\xfe\x10\x00\x01\x02")
    s.close()
    await still_serving("a connection closed mid-frame")

    # 64 connections at once are held; the 65th is closed at accept without an answer.
    held = [socket.create_connection((HOST, PORT)) for _ in range(64)]
    time.sleep(0.5)
    extra = socket.create_connection((HOST, PORT))
    extra.settimeout(30)
    try:
        extra.sendall(b"GET /json/version HTTP/1.1\r\n\r\n")
        got = extra.recv(100)
    except (ConnectionResetError, BrokenPipeError):
        got = b""
    assert got == b"", got
    extra.close()
    for h in held:
        h.close()
    time.sleep(0.5)
    await still_serving("65 connections at once")

    # A request that never finishes is cut; the time it took is printed, not judged.
    slow = socket.create_connection((HOST, PORT))
    slow.settimeout(60)
    slow.sendall(b"GET /json/version HTTP/1.1\r\nHost: x\r\n")
    start = time.monotonic()
    try:
        got = slow.recv(100)
    except ConnectionResetError:
        got = b""
    assert got == b"", got
    print("a slow request was cut after %.1f s (its limit: 10 s)" % (time.monotonic() - start))
    slow.close()
    await still_serving("a slow request")


try:
    asyncio.run(main())
except BaseException as e:  # noqa: BLE001 - any failure fails the run with its reason
    import traceback
    traceback.print_exc(file=sys.stdout)
    print("FAILED:", repr(e))
    sys.exit(1)
