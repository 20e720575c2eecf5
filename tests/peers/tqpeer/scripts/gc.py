"""The authentication and game servers behind one listener: the first word
of a connection's plain header tells them apart (0x000C0400 authentication,
0x000C0500 game)."""

import struct
import threading

from .. import keyx
from ..channels import AUTH_CHANNEL, GAME_CHANNEL
from ..fields import ProtocolError
from . import script

AUTH_HEADER = (0x000C0400, 37125, 1, 4)
GAME_HEADER_WORD = 0x000C0500
BUILD = 37125
PRODUCT = 1
KEEP_ALIVE_MS = 120000
SERVER_DATA_PIECE = 4096

# Shared by the connections of one run, which run side by side.
_lock = threading.Lock()
_auth_count = [0]


def _ints(text):
    return [int(x, 0) for x in text.split(",")] if text else []


def _pieces(options):
    return [1] if options.get("bytewise") else None


def _expect(session, msg_id):
    got, values = session.recv_msg()
    if got != msg_id:
        raise ProtocolError("client message %d, expected %d" % (got, msg_id))
    return values


def _send(session, options, msg_id, values, check=True):
    session.send_msg(msg_id, values, check=check, pieces=_pieces(options))


@script("gc")
def gc(session, options):
    """Options of the authentication side:
    key=exponent|length|error: a faulty key exchange, then the end;
    lang=n: message 22 with n follows message 2;
    motd=n, challenge=n: the hello's values;
    crc=a,b,...: the CRC that message 35 carries on the first, second ...
      authentication connection;
    sdf=hex: the server data file (its wire form), sdf_piece=n its piece size;
      without it the file is announced empty;
    login=1: the login reply, answered by the system information;
    auth_result=serial,error: message 3 (a request's result);
    lang_later=n: a later message 22 with n; logout=n: message 13 with n;
    keepalives=n: n further keep-alives, 120 s apart on the client's clock;
    end=wait|close|cut|count: wait for the client to close, close, close in
      the middle of a message, or send a piece count above 4096.
    Options of the game side:
    fps=n: message 12, answered by message 9 with n;
    rtt=a,b,...: round-trip samples; notice=1: a notice; error=n: message 11;
    result=serial,error: message 10; leave=1: the client's message 8 ends it;
    agents=world: then the world's agents (scripts/agents.py) until the end.
    bytewise=1 sends every message a byte per write."""
    word = struct.unpack("<I", session.recv_plain(4))[0]
    if word == AUTH_HEADER[0]:
        _auth(session, options)
    elif word == GAME_HEADER_WORD:
        game(session, options)
    else:
        raise ProtocolError("header word %#x" % word)


@script("gc-refuse")
def gc_refuse(session, options):
    """Closes every connection as soon as it is accepted."""


@script("gc-silent")
def gc_silent(session, options):
    """Accepts and says nothing until the client closes."""
    session.wait_closed()


def _auth(session, options):
    machine = auth_open(session, options)
    if machine is None:
        return
    _auth_rest(session, options, machine)


def auth_open(session, options):
    """The authentication session up to the server data file: the machine
    id the client sent, or None when a faulty key exchange ended it."""
    header = struct.unpack("<3I", session.recv_plain(12))
    if header != AUTH_HEADER[1:]:
        raise ProtocolError("auth header %r" % (header,))
    with _lock:
        index = _auth_count[0]
        _auth_count[0] += 1
    session.channel = AUTH_CHANNEL
    key = options.get("key")
    if key in ("length", "error"):
        session.read_client_public()
        if key == "length":
            session.send_plain(bytes((keyx.HANDSHAKE_SERVER_KEY, 30)) + bytes(28))
        else:
            session.send_plain(keyx.error_record(int(options.get("code", "9"))))
        session.wait_closed()
        return None
    session.handshake(y=keyx.Y + 2 if key == "exponent" else keyx.Y, pieces=_pieces(options))
    if key == "exponent":
        # The client deciphers noise: it breaks off.
        _send(session, options, 1, [1, 2, 3, 4])
        session.send(bytes(200))
        session.wait_closed()
        return None

    user, computer = _expect(session, 1)
    if len(user) > 31 or len(computer) > 31:
        raise ProtocolError("names %r %r" % (user, computer))
    build, machine = _expect(session, 2)
    if build != BUILD or len(machine) != 16:
        raise ProtocolError("build %d" % build)
    if "lang" in options:
        language, = _expect(session, 22)
        if language != int(options["lang"]):
            raise ProtocolError("language %d" % language)
    _send(session, options, 1, [int(options.get("challenge", "0x1234"), 0), int(options.get("motd", "7"), 0), 0, 0])
    clock, = _expect(session, 0)
    if not clock & 1:
        raise ProtocolError("keep-alive clock %#x without bit 0" % clock)
    session.clock = clock
    crc, = _expect(session, 35)
    wanted = _ints(options.get("crc", ""))
    if index < len(wanted) and crc != wanted[index]:
        raise ProtocolError("server data CRC %#x, expected %#x" % (crc, wanted[index]))

    data = bytes.fromhex(options.get("sdf", ""))
    piece = int(options.get("sdf_piece", str(SERVER_DATA_PIECE)))
    for pos in range(0, len(data), piece):
        chunk = data[pos:pos + piece]
        _send(session, options, 23, [len(chunk), chunk])
    _send(session, options, 23, [0, b""])
    return machine


def _auth_rest(session, options, machine):
    clock = session.clock
    if "auth_result" in options:
        _send(session, options, 3, _ints(options["auth_result"]))
    if "lang_later" in options:
        language, = _expect(session, 22)
        if language != int(options["lang_later"]):
            raise ProtocolError("language %d" % language)
    if "logout" in options:
        value, = _expect(session, 13)
        if value != int(options["logout"]):
            raise ProtocolError("logout value %d" % value)
    if options.get("login"):
        _send(session, options, 17, [5, 1, 0, bytes(8), bytes(8), bytes(16), bytes(16), 0, 0, b"", 0, 0])
        count, info, machine_again = _expect(session, 15)
        if count != 92 or machine_again != machine:
            raise ProtocolError("system information of %d bytes" % count)
    for _ in range(int(options.get("keepalives", "0"))):
        later, = _expect(session, 0)
        if not later & 1 or (later - clock) & 0xFFFFFFFF < KEEP_ALIVE_MS:
            raise ProtocolError("keep-alive %#x after %#x" % (later, clock))
        clock = later

    end = options.get("end", "wait")
    if end == "close":
        return
    if end == "cut":
        whole = AUTH_CHANNEL.encode(13, [1, 2, "cut", "off"])
        session.send(whole[:len(whole) // 2])
        return
    if end == "count":
        session.send(AUTH_CHANNEL.encode(23, [4097, bytes(4097)], check=False))
    session.wait_closed()


def game(session, options):
    header = session.recv_plain(60)
    build, product = struct.unpack("<2I", header[:8])
    if build != BUILD or product != PRODUCT:
        raise ProtocolError("game header build %d product %d" % (build, product))
    session.channel = GAME_CHANNEL
    session.handshake(pieces=_pieces(options))
    # Callers that build the options themselves (the world) add what the
    # server does once the client is in: each gets the session and options.
    for enter in options.get("on_enter", ()):
        enter(session, options)
    if "map" in options:
        # The mission messages: the map, its manifest and the client's
        # answers; then the world's agents, on the map entered.
        from ..missionmsgs import extend, play_map
        extend(session.channel)
        play_map(session, options, options.get("_log") or (lambda line: None))
        if options.get("agents") == "world":
            from .agents import world
            world(session, options)
            return
        session.wait_closed()
        return
    if "fps" in options:
        _send(session, options, 12, [])
        ms, = _expect(session, 9)
        if ms != int(options["fps"]):
            raise ProtocolError("frame time %d" % ms)
    for sample in _ints(options.get("rtt", "")):
        _send(session, options, 13, [sample])
    if options.get("notice"):
        _send(session, options, 14, [3, 4, "first", "second"])
    if "result" in options:
        _send(session, options, 10, _ints(options["result"]))
    if "error" in options:
        _send(session, options, 11, [int(options["error"])])
    if options.get("leave"):
        _expect(session, 8)
        # Nothing follows the leave message.
        try:
            msg_id, _ = session.recv_msg()
        except EOFError:
            return
        raise ProtocolError("client message %d after leaving" % msg_id)
    if options.get("agents") == "world":
        from .agents import world
        world(session, options)
        return
    session.wait_closed()
