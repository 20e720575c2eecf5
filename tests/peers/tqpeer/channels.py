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

# The authentication server's channel (key 3): the connection-level messages
# and the login reply.
AUTH_CHANNEL_KEY = 3
AUTH_CHANNEL = Channel({
    0: [_INT4],                                                  # keep-alive clock
    1: [code(STRING, 1, 32), code(STRING, 1, 32)],               # user and computer name
    2: [_INT4, code(BYTES, 0, 16)],                              # build, machine id
    13: [_INT4],                                                 # logout
    15: [code(COUNT, 0, 92), code(ARRAY), code(BYTES, 0, 16)],   # system information, machine id
    22: [_INT4],                                                 # language
    35: [_INT4],                                                 # CRC-32 of the server data file
}, {
    0: [_INT4],
    1: [_INT4, _INT4, _INT4, _INT4],                             # challenge, message of the day, mode, -
    3: [_INT4, _INT4],                                           # serial, error
    13: [_INT4, _INT4, _STR256, _STR256],                        # notice
    17: [_INT4, _INT4, _INT4, code(BYTES, 0, 8), code(BYTES, 0, 8), code(BYTES, 0, 16), code(BYTES, 0, 16),
         _INT4, code(COUNT, 0, 200), code(ARRAY), code(INT, 0, 1), _INT4],  # login reply
    23: [code(COUNT, 0, 4096), code(ARRAY)],                     # a piece of the server data file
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
