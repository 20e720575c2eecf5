"""Scripts of the message connection's tests, on the test channel."""

import struct

from .. import keyx
from ..channels import TEST_ARRAY, TEST_ALL, TEST_CHANNEL, TEST_ITEMS, TEST_SEQ, TEST_TEXT
from . import script


def _pieces(options):
    """Write sizes: bytewise=1 sends one byte per write; pieces=a,b,c cuts
    the stream at those sizes (the last repeats)."""
    if options.get("bytewise"):
        return [1]
    if options.get("pieces"):
        return [int(x) for x in options["pieces"].split(",")]
    return None


def _pause(options):
    return float(options.get("pause_ms", "0")) / 1000.0


@script("echo", TEST_CHANNEL)
def echo(session, options):
    """Sends every client message back under its id until the client closes.
    keypieces=a,b cuts the key record into writes; bytewise=1 sends the
    echoes a byte per write; pause_ms spaces the writes."""
    keypieces = [int(x) for x in options["keypieces"].split(",")] if options.get("keypieces") else None
    session.handshake(pieces=keypieces, pause=_pause(options))
    while True:
        try:
            msg_id, values = session.recv_msg()
        except EOFError:
            return
        session.send_msg(msg_id, values, pieces=_pieces(options), pause=_pause(options))


@script("burst", TEST_CHANNEL)
def burst(session, options):
    """The key record and count=n sequence messages (values 1 to n) in one
    write."""
    record = session.accept_key(session.read_client_public())
    data = b"".join(TEST_CHANNEL.encode(TEST_SEQ, [n]) for n in range(1, int(options.get("count", "8")) + 1))
    session.send_plain(record + session.send_cipher.process(data))
    session.wait_closed()


@script("server-error", TEST_CHANNEL)
def server_error(session, options):
    """Refuses the client with code=n (a record of length=n bytes)."""
    session.read_client_public()
    session.send_plain(keyx.error_record(int(options.get("code", "7")), int(options.get("length", "6"))))
    session.wait_closed()


@script("handshake-bytes", TEST_CHANNEL)
def handshake_bytes(session, options):
    """Answers the client's public value with the raw bytes hex=..., then
    closes when close=1 or waits for the client."""
    session.read_client_public()
    session.send_plain(bytes.fromhex(options["hex"]))
    if not options.get("close"):
        session.wait_closed()


@script("wrong-exponent", TEST_CHANNEL)
def wrong_exponent(session, options):
    """Keys its ciphers with another private exponent, then sends messages.
    They go in one write: the client closes as soon as it reads the first,
    and a later write would then fail."""
    session.handshake(y=keyx.Y + 2)
    session.send(b"".join(TEST_CHANNEL.encode(TEST_SEQ, [n]) for n in range(1, 9)))
    session.wait_closed()


# Faulty messages after a correct key exchange, each ended by the client.
_FAULTS = {
    "unknown-id": lambda: struct.pack("<H", 999) + bytes(8),
    "long-string": lambda: TEST_CHANNEL.encode(TEST_TEXT, ["x" * 32], check=False),
    "array-count": lambda: TEST_CHANNEL.encode(TEST_ARRAY, [5, bytes(20)], check=False),
    "struct-count": lambda: TEST_CHANNEL.encode(TEST_ITEMS, [[[n] for n in range(4)]], check=False),
}


@script("fault", TEST_CHANNEL)
def fault(session, options):
    """A good sequence message, then the faulty message kind=..."""
    session.handshake()
    session.send_msg(TEST_SEQ, [1])
    session.send(_FAULTS[options["kind"]]())
    session.wait_closed()


@script("cut-off", TEST_CHANNEL)
def cut_off(session, options):
    """The first bytes=n bytes of a message with every field, then a close."""
    session.handshake()
    whole = TEST_CHANNEL.encode(TEST_ALL, [
        1, 2, 3, (4, 5), (6, 7), (8, 9, 10), 11, 12, 13, 14, 15, b"abcde", b"fgh", 1, bytes(4), 0, b"",
        "cut", [[1, "a", 0, b""]]])
    session.send(whole[:int(options.get("bytes", "20"))])
