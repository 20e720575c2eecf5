"""Channel definitions the test servers speak."""

from .fields import (ARRAY, ARRAY_2, BYTES, BYTES_2, COUNT, DWORD, FLOAT, FLOAT2, FLOAT3, INT, INT_2,
                     STRING, STRUCT, Channel, code)

# The message-layer test channel (key 0x10): both directions carry the same
# definitions under the same ids.
TEST_CHANNEL_KEY = 0x10
TEST_ALL, TEST_EMPTY, TEST_FILL, TEST_TEXT, TEST_SEQ, TEST_ARRAY, TEST_ITEMS = range(1, 8)

_TEST_DEFS = {
    # Every field type, tags included, ending in a struct.
    TEST_ALL: [code(DWORD), code(DWORD, 1), code(FLOAT), code(FLOAT2), code(FLOAT2, 1), code(FLOAT3),
               code(INT, 0, 1), code(INT, 0, 2), code(INT, 0, 3), code(INT, 0, 4), code(INT_2, 0, 2),
               code(BYTES, 0, 5), code(BYTES_2, 0, 3), code(COUNT, 2, 8), code(ARRAY), code(COUNT, 0, 6),
               code(ARRAY_2), code(STRING, 1, 32), code(STRUCT, 0, 4), code(INT, 0, 2), code(STRING, 1, 8),
               code(COUNT, 1, 4), code(ARRAY)],
    TEST_EMPTY: [],
    # Exactly fills a 1460-byte send buffer with its id.
    TEST_FILL: [code(BYTES, 0, 512), code(BYTES, 0, 512), code(BYTES, 0, 434)],
    TEST_TEXT: [code(STRING, 1, 32)],
    TEST_SEQ: [code(DWORD)],
    TEST_ARRAY: [code(COUNT, 2, 4), code(ARRAY)],
    TEST_ITEMS: [code(STRUCT, 0, 3), code(DWORD)],
}

TEST_CHANNEL = Channel(_TEST_DEFS, _TEST_DEFS)

_INT4 = code(INT, 0, 4)
_STR256 = code(STRING, 1, 256)

# The authentication server's channel (key 3): every message both ways.
AUTH_CHANNEL_KEY = 3


def _s(n):
    return code(STRING, 1, n)


def _b(n):
    return code(BYTES, 0, n)


_DIGEST = code(BYTES_2, 0, 20)
_SER = _INT4
_DWORDS128 = [code(COUNT, 2, 128), code(ARRAY)]

AUTH_CHANNEL = Channel({
    0: [_INT4],                                                  # keep-alive clock
    1: [_s(32), _s(32)],                                         # user and computer name
    2: [_INT4, _b(16)],                                          # build, machine id
    3: [_SER, _s(64), _DIGEST, _s(26)],                          # create account
    4: [_SER, _INT4, _DIGEST, _s(64), _s(20), _s(20)],
    5: [_SER, _INT4, _DIGEST, _DIGEST, _s(64)],                  # change account name
    6: [_INT4, _INT4],
    7: [_SER, _s(20)],                                           # delete character
    8: [_INT4, _s(20)],
    9: [_SER, _s(20), code(COUNT, 0, 64), code(ARRAY)],          # create character
    10: [_SER, _s(20)],                                          # select character
    11: [_SER, _INT4, _INT4, _INT4],                             # district counts
    12: [_SER, _INT4, _b(16)],                                   # friend by id
    13: [_INT4],                                                 # logout
    14: [_INT4],                                                 # status
    15: [code(COUNT, 0, 92), code(ARRAY), _b(16)],               # system information, machine id
    16: [_INT4],
    17: [_STR256],
    18: [_SER, _INT4, _DIGEST, _s(64), _s(104), _s(20), _s(20)],
    20: [_INT4, _INT4, _s(64), _s(64), _STR256],
    21: [_SER],                                                  # content list
    22: [_INT4],                                                 # language
    23: [_SER],
    24: [_SER, _s(64)],
    25: [_SER, _INT4, _DIGEST, _DIGEST],                         # change password
    26: [_SER, _INT4, _s(20), _s(20)],                           # friend by name
    27: [_SER, _b(16), _s(20)],                                  # friend lookup
    29: [_SER, _INT4],                                           # store open
    31: [_SER] + [_INT4] * 5 + [_s(n) for n in (64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64)],
    32: [_SER, code(COUNT, 0, 512), code(ARRAY)],                # account data piece
    33: [_SER, _INT4],                                           # account data total
    34: [_INT4],
    35: [_INT4],                                                 # CRC-32 of the server data file
    37: [_SER, _INT4, _INT4, _INT4, _INT4, _b(16)],              # travel with extra bytes
    38: [code(INT, 0, 1)],
    39: [_SER],                                                  # catalog
    40: [_INT4] + [_s(n) for n in (28, 28, 32, 32, 12, 28, 28)],
    41: [_SER, _INT4, _INT4, _INT4, _INT4, _INT4],               # travel
    42: [_SER, _s(20), _s(20)],                                  # rename
    43: [_SER] + _DWORDS128 + _DWORDS128,                        # cart
    44: [_SER] + [_INT4] * 5 + [_s(n) for n in (32, 64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10, 6)]
        + _DWORDS128 + _DWORDS128,
    45: [_SER],
    46: [],
    48: [_SER],                                                  # catalog, second form
    49: [_INT4],
    50: [_SER, _s(10)],
    51: [_SER, _INT4, _INT4, _INT4, _s(18)],
    52: [_SER, _INT4, _INT4],
    53: [_SER],
    54: [_SER] + [_INT4] * 5 + [_b(256)] + [_s(n) for n in (32, 64, 64, 28, 4, 4, 12, 8, 32, 28, 64, 64, 10)]
        + _DWORDS128 + _DWORDS128,                               # card payment
    55: [_SER, _s(20), _s(20)],                                  # paid rename
    56: [_SER, _b(16), _b(16), _s(20), _s(20)],                  # login with the portal's id and token
}, {
    0: [_INT4],
    1: [_INT4, _INT4, _INT4, _INT4],                             # challenge, message of the day, mode, -
    2: [_SER, _INT4],
    3: [_SER, _INT4],                                            # serial, error
    4: [_SER, _s(2048)],                                         # a text for a request
    7: [_SER, _b(16), _INT4, _s(20), code(COUNT, 0, 64), code(ARRAY)],  # a character of the login
    8: [_SER, _INT4, _b(24), _INT4],                             # value, address, error
    9: [_SER, _INT4, _INT4, _b(24), _INT4],                      # travel: map, b, address, server value
    10: [_SER, _INT4, _b(16), _s(20)],
    11: [_INT4, _b(16), _s(20), _s(20)],
    12: [_INT4, _s(20), _STR256],
    13: [_INT4, _INT4, _STR256, _STR256],                        # notice
    14: [_SER, _INT4, code(COUNT, 0, 32), code(ARRAY)],          # content pairs
    16: [_INT4, _INT4, _b(16), _s(20), _s(20), _STR256],
    17: [_SER, _INT4, _INT4, _b(8), _b(8), _b(16), _b(16),
         _INT4, code(COUNT, 0, 200), code(ARRAY), code(INT, 0, 1), _INT4],  # login data
    18: [_INT4, _INT4, _b(16), _s(20), _s(20), _STR256],
    19: [_INT4],
    20: [_SER, _INT4],                                           # account state
    22: [_SER, code(COUNT, 0, 2048), code(ARRAY)],               # account data
    23: [code(COUNT, 0, 4096), code(ARRAY)],                     # a piece of the server data file
    24: [_INT4, _b(8), _b(8), code(COUNT, 0, 200), code(ARRAY)],
    26: [_SER, code(STRUCT, 0, 11), code(INT, 0, 1), code(INT, 0, 1)],  # district counts
    27: [_SER, _INT4, _INT4, _INT4],
    28: [_SER, _INT4],
    29: [_SER, _INT4, _INT4],                                    # catalog header
    30: [_SER] + [_INT4] * 8,                                    # price
    31: [_SER, code(COUNT, 2, 16), code(ARRAY), code(COUNT, 2, 16), code(ARRAY)],
    32: [_INT4, code(INT, 0, 2), code(INT, 0, 1), code(INT, 0, 1), _s(20)],
    33: [_INT4, code(INT, 0, 2), code(INT, 0, 1), code(INT, 0, 1), _s(20)],
    34: [_SER, _b(12)],
    35: [_SER, _INT4, _b(16), _b(16), _b(16), _s(16)],          # catalog item
    36: [_SER, _INT4, _INT4, _s(4), _s(20), _s(16)],
    38: [_SER, _INT4],
})

# The game server's own messages on channel 0.
GAME_CHANNEL_KEY = 0
GAME_CHANNEL = Channel({
    8: [],                                                       # leave
    9: [code(DWORD)],                                            # milliseconds per frame
}, {
    10: [code(DWORD), code(DWORD)],                              # serial, error
    11: [code(DWORD)],                                           # error
    12: [],                                                      # asks for message 9
    13: [code(DWORD)],                                           # round-trip sample
    14: [code(DWORD), code(DWORD), _STR256, _STR256],            # notice
})
