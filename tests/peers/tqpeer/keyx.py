"""The server side of the key exchange."""

VERSION = 1
G = 4
P = int("F0386A3342B733BC67D630006B53E9D359940B7D768CF4169BA0BC69172498475B"
        "FE24301B143FCE91CBDFA7373C9DA745D022E9182C025013A6389403630F17", 16)
# The servers' private exponent and public value S = G^Y mod P.
Y = int("638D36EC1F845C51F47DADEE3E89BC02AB3741FB058A124492973F8E60691212"
        "F50ADDE556E524D3A17F9D7D3FF97D1594B524BD1E8E351F8AC65F154F0412C6", 16)
S = int("8B4EE412F3DA6E85C6B5CCD3BBF13AC1D8883C8915D04784660A6036190264AA"
        "C25C314D97AE22EF69784BD6F15B3FA007F4B0A4EBC083354A76F23958C76A06", 16)
NUMBER_BYTES = 64
KEY_BYTES = 20

HANDSHAKE_CLIENT_PUBLIC = 0
HANDSHAKE_SERVER_KEY = 1
HANDSHAKE_SERVER_ERROR = 2


def param_record(g=G, p=P, s=S, version=VERSION):
    """The 136-byte parameter record the client carries."""
    return (version.to_bytes(4, "little") + g.to_bytes(4, "little")
            + p.to_bytes(NUMBER_BYTES, "little") + s.to_bytes(NUMBER_BYTES, "little"))


def number_bytes(value):
    """Least significant byte first, whole 32-bit words, no leading zero words."""
    words = (value.bit_length() + 31) // 32
    return value.to_bytes(4 * words, "little")


def parse_client_public(payload):
    if len(payload) % 4 or len(payload) > NUMBER_BYTES:
        raise ValueError("client public value of %d bytes" % len(payload))
    if payload[-4:] == bytes(4) and payload:
        raise ValueError("client public value with a leading zero word")
    value = int.from_bytes(payload, "little")
    if not 1 < value < P - 1:
        raise ValueError("client public value out of range")
    return value


def key_seed(client_public, y=Y):
    """The 20 bytes both ends take from the shared secret C^y mod p."""
    secret = number_bytes(pow(client_public, y, P))[:KEY_BYTES]
    return secret + bytes(KEY_BYTES - len(secret))


def session_key(seed, key_material):
    return bytes(a ^ b for a, b in zip(seed, key_material))


def key_record(key_material):
    return bytes((HANDSHAKE_SERVER_KEY, 2 + KEY_BYTES)) + bytes(key_material)


def error_record(code, length=6):
    body = code.to_bytes(4, "little")
    return bytes((HANDSHAKE_SERVER_ERROR, length)) + body[:max(0, length - 2)]
