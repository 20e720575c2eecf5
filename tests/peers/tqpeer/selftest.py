"""Checks the peer's own codecs against published values before any test
trusts it: the shared protocol values, RC4's RFC 6229 vectors and the field
layouts."""

import sys

from . import keyx
from .missionmsgs import play_map
from .fields import BYTES, COUNT, ARRAY, INT, STRING, STRUCT, DWORD, code, decode_fields, encode_fields
from .rc4 import Rc4, mix_key

PARAM_RECORD_HEX = (
    "0100000004000000170f63039438a61350022c18e922d045a79d3c37a7dfcb91ce3f141b3024fe5b4798241769bca09b"
    "16f48c767d0b9459d3e9536b0030d667bc33b742336a38f0066ac75839f2764a3583c0eba4b0f407a03f5bf1d64b7869"
    "ef22ae974d315cc2aa64021936600a668447d015893c88d8c13af1bbd3ccb5c6856edaf312e44e8b")

# key -> mixed key -> first 16 bytes of the stream.
MIX_VECTORS = [
    ("000102030405060708090a0b0c0d0e0f10111213", "92187984f320573ed7bc4e1891fe08be54184573",
     "505e56e6ead900295047f34e3f1be00e"),
    ("0000000000000000000000000000000000000000", "5d52edda1ada1825fbcbb82fce8bd92cfd986b4d",
     "28e83cddc4a41f9128ed11fd81aa67d8"),
    ("ffffffffffffffffffffffffffffffffffffffff", "bf071899aadc2fb5ca9dc37374432f04851a56cc",
     "8310b83e01894f243587c05e1548aead"),
]

# RFC 6229: key -> {offset: 16 bytes of the stream}.
RC4_VECTORS = [
    ("0102030405", {0: "b2396305f03dc027ccc3524a0a1118a8", 16: "6982944f18fc82d589c403a47a0d0919",
                    240: "28cb1132c96ce286421dcaadb8b69eae", 4096: "ff25b58995996707e51fbdf08b34d875"}),
    ("0102030405060708090a0b0c0d0e0f10", {0: "9ac7cc9a609d1ef7b2932899cde41b97",
                                          256: "d39d566bc6bce3010768151549f3873f",
                                          4080: "ff38265c1642c1abe8d3c2fe5e572bf8"}),
    ("833222772a", {0: "80ad97bdc973df8a2e879e92a497efda", 4096: "bf42c3018c2f7c66bfde524975768115"}),
]


def probably_prime(n):
    if n < 2 or n % 2 == 0:
        return n == 2
    d, r = n - 1, 0
    while d % 2 == 0:
        d //= 2
        r += 1
    for a in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def check(failures, condition, what):
    if not condition:
        failures.append(what)


def main():
    failures = []
    check(failures, keyx.param_record().hex() == PARAM_RECORD_HEX, "parameter record bytes")
    check(failures, pow(keyx.G, keyx.Y, keyx.P) == keyx.S, "S = g^y mod p")
    check(failures, probably_prime(keyx.P) and probably_prime((keyx.P - 1) // 2), "p is a safe prime")
    check(failures, keyx.P.bit_length() == 512, "p has 512 bits")

    for key, mixed, stream in MIX_VECTORS:
        got = mix_key(bytes.fromhex(key))
        check(failures, got.hex() == mixed, "mixed key of %s" % key)
        check(failures, Rc4(got).process(bytes(16)).hex() == stream, "stream of %s" % key)
    check(failures, mix_key(b"\x01\x02") == mix_key(b"\x01\x02" + bytes(18)), "short keys are zero-padded")

    for key, rows in RC4_VECTORS:
        stream = Rc4(bytes.fromhex(key)).process(bytes(max(rows) + 16))
        for offset, expected in rows.items():
            check(failures, stream[offset:offset + 16].hex() == expected, "RC4 %s at %d" % (key, offset))
    # Cut anywhere, the stream goes on where it stopped.
    cipher = Rc4(b"\x01\x02\x03\x04\x05")
    pieces = b"".join(cipher.process(bytes(n)) for n in (1, 15, 7, 233, 4096))
    check(failures, pieces == Rc4(b"\x01\x02\x03\x04\x05").process(bytes(len(pieces))), "RC4 in pieces")

    # Field layouts.
    check(failures, encode_fields([code(INT, 0, 1)], [0x1234]) == b"\x34", "1-byte integer")
    check(failures, encode_fields([code(COUNT, 2, 4), code(ARRAY)], [0, b""]) == b"\x00\x00", "empty array")
    check(failures, encode_fields([code(STRUCT, 0, 4), code(DWORD)], [[]]) == b"\x00", "struct of none")
    codes = [code(STRING, 1, 8), code(BYTES, 0, 2), code(STRUCT, 0, 2), code(INT, 0, 3)]
    wire = encode_fields(codes, ["h\u00e9", b"\x00\xff", [[0x10203], [7]]])
    check(failures, wire == bytes.fromhex("0200" "6800e900" "00ff" "02" "030201" "070000"), "field bytes")
    data = iter(wire)
    check(failures, decode_fields(lambda n: bytes(next(data) for _ in range(n)), codes)
          == ["h\u00e9", b"\x00\xff", [[0x10203], [7]]], "field decoding")

    seed = keyx.key_seed(pow(keyx.G, 12345, keyx.P))
    check(failures, seed == keyx.number_bytes(pow(keyx.S, 12345, keyx.P))[:20], "both ends agree on the seed")

    # A client whose frame stalls sends the agents' clock messages amid the
    # map's answers; they are no fault and do not count as its traffic.
    class FakeSession:
        def __init__(self, incoming):
            self.incoming = list(incoming)

        def send_msg(self, msg_id, values):
            pass

        def recv_msg(self):
            if not self.incoming:
                raise EOFError("no more")
            return self.incoming.pop(0), []

    for incoming, wanted in (([143, 10, 144, 11, 134], "game traffic as expected: 143,144,134"),
                             ([143, 144, 144], None), ([143, 10], "game: the client left after 143")):
        lines = []
        try:
            play_map(FakeSession(incoming), {"map": "12"}, lines.append)
            result = lines[-1]
        except Exception as e:  # the peer's own fault report
            result = None if "144, 144" in str(e) else repr(e)
        check(failures, result == wanted, "map traffic %s" % incoming)

    # The map is entered only once the client holds the files of its
    # manifest: 419 and 397 go after the client's 134, the manifest before.
    class OrderSession:
        def __init__(self, incoming):
            self.incoming = list(incoming)
            self.events = []

        def send_msg(self, msg_id, values):
            self.events.append(("sent", msg_id))

        def recv_msg(self):
            if not self.incoming:
                raise EOFError("no more")
            msg_id = self.incoming.pop(0)
            self.events.append(("got", msg_id))
            return msg_id, []

    for options, incoming in (({"map": "12", "map_manifest": "10002,10071"}, [143, 134, 144]),
                              ({"map": "12", "map_expect": "143,134"}, [143, 10, 134])):
        session = OrderSession(incoming)
        play_map(session, options, lambda line: None)
        events = session.events
        done = events.index(("got", 134)) if ("got", 134) in events else len(events)
        check(failures, ("sent", 406) in events[:done] and ("sent", 419) in events[done:]
              and ("sent", 397) in events[done:], "map entered after its manifest %s: %s" % (incoming, events))

    for what in failures:
        print("selftest: %s is wrong" % what, file=sys.stderr)
    print("selftest: %s" % ("failed" if failures else "ok"))
    return 1 if failures else 0
