"""Layer III streams written bit by bit from the layouts of ISO/IEC 11172-3
and 13818-3, for what lame never writes: dual channel, intensity stereo in
MPEG-1 and in MPEG-2 (with its intensity scale-factor rows), mixed blocks,
start and stop blocks, every Huffman table with its linbits and both
quadruple tables.

The frames carry random quantised values and scale factors; each frame's
main data fits in the frame itself (main_data_begin 0). fixtures() answers
(group, name, bytes) for each stream.
"""
import math
import random

# The standard's Huffman code tables (ISO/IEC 11172-3 Table B.7) as it
# prints them: for each x (rows) and y (columns), the code word in bits.
TABLES = {
    1: """
        1 001
        01 000
    """,
    2: """
        1 010 000001
        011 001 00001
        00011 00010 000000
    """,
    3: """
        11 10 000001
        001 01 00001
        00011 00010 000000
    """,
    5: """
        1 010 000110 0000101
        011 001 000100 0000100
        000111 000101 0000111 00000001
        0000110 000001 0000001 00000000
    """,
    6: """
        111 011 00101 0000001
        110 10 0011 00010
        0101 0100 00100 000001
        000011 00011 000010 0000000
    """,
    7: """
        1 010 001010 00010011 00010000 000001010
        011 0011 000111 0001010 0000101 00000011
        001011 00100 0001101 00010001 00001000 000000100
        0001100 0001011 00010010 000001111 000001011 000000010
        0000111 0000110 00001001 000001110 000000011 0000000001
        00000110 00000100 000000101 0000000011 0000000010 0000000000
    """,
    8: """
        11 100 000110 00010010 00001100 000000101
        101 01 0010 00010000 00001001 00000011
        000111 0011 000101 00001110 00000111 000000011
        00010011 00010001 00001111 000001101 000001010 0000000100
        00001101 0000101 00001000 000001011 0000000101 0000000001
        000001100 00000100 000000100 000000001 00000000001 00000000000
    """,
    9: """
        111 101 01001 001110 00001111 000000111
        110 100 0101 00101 000110 00000111
        0111 0110 01000 001000 0001000 00000101
        001111 00110 001001 0001010 0000101 00000001
        0001011 000111 0001001 0000110 00000100 000000001
        00001110 0000100 00000110 00000010 000000110 000000000
    """,
    10: """
        1 010 001010 00010111 000100011 000011110 000001100 0000010001
        011 0011 001000 0001100 00010010 000010101 00001100 00000111
        001011 001001 0001111 00010101 000100000 0000101000 000010011 000000110
        0001110 0001101 00010110 000100010 0000101110 0000010111 000010010 0000000111
        00010100 00010011 000100001 0000101111 0000011011 0000010110 0000001001 0000000011
        000011111 000010110 0000101001 0000011010 00000010101 00000010100 0000000101 00000000011
        00001110 00001101 000001010 0000001011 0000010000 0000000110 00000000101 00000000001
        000001001 00001000 000000111 0000001000 0000000100 00000000100 00000000010 00000000000
    """,
    11: """
        11 100 01010 0011000 00100010 000100001 00010101 000001111
        101 011 0100 001010 00100000 00010001 0001011 00001010
        01011 00111 001101 0010010 00011110 000011111 00010100 00000101
        0011001 001011 0010011 000111011 00011011 0000010010 00001100 000000101
        00100011 00100001 00011111 000111010 000011110 0000010000 000000111 0000000101
        00011100 00011010 000100000 0000010011 0000010001 00000001111 0000001000 00000001110
        00001110 0001100 0001001 00001101 000001110 0000001001 0000000100 0000000001
        00001011 0000100 00000110 000000110 0000000110 0000000011 0000000010 0000000000
    """,
    12: """
        1001 110 10000 0100001 00101001 000100111 000100110 000011010
        111 101 0110 01001 0010111 0010000 00011010 00001011
        10001 0111 01011 001110 0010101 00011110 0001010 00000111
        010001 01010 001111 001100 0010010 00011100 00001110 00000101
        0100000 001101 0010110 0010011 00010010 00010000 00001001 000000101
        00101000 0010001 00011111 00011101 00010001 000001101 00000100 000000010
        00011011 0001100 0001011 00001111 00001010 000000111 000000100 0000000001
        000011011 00001100 00001000 000001100 000000110 000000011 000000001 0000000000
    """,
    13: """
        1 0101 001110 0010101 00100010 000110011 000101110 0001000111 000101010 0000110100 00001000100 00000110100 000001000011 000000101100 0000000101011 0000000010011
        011 0100 001100 0010011 00011111 00011010 000101100 000100001 000011111 000011000 0000100000 0000011000 00000011111 000000100011 000000010110 000000001110
        001111 001101 0010111 00100100 000111011 000110001 0001001101 0001000001 000011101 0000101000 0000011110 00000101000 00000011011 000000100001 0000000101010 0000000010000
        0010110 0010100 00100101 000111101 000111000 0001001111 0001001001 0001000000 0000101011 00001001100 00000111000 00000100101 00000011010 000000011111 0000000011001 0000000001110
        00100011 0010000 000111100 000111001 0001100001 0001001011 00001110010 00001011011 0000110110 00001001001 00000110111 000000101001 000000110000 0000000110101 0000000010111 00000000011000
        000111010 00011011 000110010 0001100000 0001001100 0001000110 00001011101 00001010100 00001001101 00000111010 000001001111 00000011101 0000001001010 0000000110001 00000000101001 00000000010001
        000101111 000101101 0001001110 0001001010 00001110011 00001011110 00001011010 00001001111 00001000101 000001010011 000001000111 000000110010 0000000111011 0000000100110 00000000100100 00000000001111
        0001001000 000100010 0000111000 00001011111 00001011100 00001010101 000001011011 000001011010 000001010110 000001001001 0000001001101 0000001000001 0000000110011 00000000101100 0000000000101011 0000000000101010
        000101011 00010100 000011110 0000101100 0000110111 00001001110 00001001000 000001010111 000001001110 000000111101 000000101110 0000000110110 0000000100101 00000000011110 000000000010100 000000000010000
        0000110101 000011001 0000101001 0000100101 00000101100 00000111011 00000110110 0000001010001 000001000010 0000001001100 0000000111001 00000000110110 00000000100101 00000000010010 0000000000100111 000000000001011
        0000100011 0000100001 0000011111 00000111001 00000101010 000001010010 000001001000 0000001010000 000000101111 0000000111010 00000000110111 0000000010101 00000000010110 000000000011010 0000000000100110 00000000000010110
        00000110101 0000011001 0000010111 00000100110 000001000110 000000111100 000000110011 000000100100 0000000110111 0000000011010 0000000100010 00000000010111 000000000011011 000000000001110 000000000001001 0000000000000111
        00000100010 00000100000 00000011100 000000100111 000000110001 0000001001011 000000011110 0000000110100 00000000110000 00000000101000 000000000110100 000000000011100 000000000010010 0000000000010001 0000000000001001 0000000000000101
        000000101101 00000010101 000000100010 0000001000000 0000000111000 0000000110010 00000000110001 00000000101101 00000000011111 00000000010011 00000000001100 000000000001111 0000000000001010 000000000000111 0000000000000110 0000000000000011
        0000000110000 000000010111 000000010100 0000000100111 0000000100100 0000000100011 000000000110101 00000000010101 00000000010000 00000000000010111 000000000001101 000000000001010 000000000000110 00000000000000001 0000000000000100 0000000000000010
        000000010000 000000001111 0000000010001 00000000011011 00000000011001 00000000010100 000000000011101 00000000001011 000000000010001 000000000001100 0000000000010000 0000000000001000 0000000000000000001 000000000000000001 0000000000000000000 0000000000000001
    """,
    15: """
        111 1100 10010 0110101 0101111 01001100 001111100 001101100 001011001 0001111011 0001101100 00001110111 00001101011 00001010001 000001111010 0000000111111
        1101 101 10000 011011 0101110 0100100 00111101 00110011 00101010 001000110 000110100 0001010011 0001000001 0000101001 00000111011 00000100100
        10011 10001 01111 011000 0101001 0100010 00111011 00110000 00101000 001000000 000110010 0001001110 0000111110 00001010000 00000111000 00000100001
        011101 011100 011001 0101011 0100111 00111111 00110111 001011101 001001100 000111011 0001011101 0001001000 0000110110 00001001011 00000110010 00000011101
        0110100 010110 0101010 0101000 01000011 00111001 001011111 001001111 001001000 000111001 0001011001 0001000101 0000110001 00001000010 00000101110 00000011011
        01001101 0100101 0100011 01000010 00111010 00110100 001011011 001001010 000111110 000110000 0001001111 0000111111 00001011010 00000111110 00000101000 000000100110
        001111101 0100000 00111100 00111000 00110010 001011100 001001110 001000001 000110111 0001010111 0001000111 0000110011 00001001001 00000110011 000001000110 000000011110
        001101101 00110101 00110001 001011110 001011000 001001011 001000010 0001111010 0001011011 0001001001 0000111000 0000101010 00001000000 00000101100 00000010101 000000011001
        001011010 00101011 00101001 001001101 001001001 000111111 000111000 0001011100 0001001101 0001000010 0000101111 00001000011 00000110000 000000110101 000000100100 000000010100
        001000111 00100010 001000011 000111100 000111010 000110001 0001011000 0001001100 0001000011 00001101010 00001000111 00000110110 00000100110 000000100111 000000010111 000000001111
        0001101101 000110101 000110011 000101111 0001011010 0001010010 0000111010 0000111001 0000110000 00001001000 00000111001 00000101001 00000010111 000000011011 0000000111110 000000001001
        0001010110 000101010 000101000 000100101 0001000110 0001000000 0000110100 0000101011 00001000110 00000110111 00000101010 00000011001 000000011101 000000010010 000000001011 0000000001011
        00001110110 0001000100 000011110 0000110111 0000110010 0000101110 00001001010 00001000001 00000110001 00000100111 00000011000 00000010000 000000010110 000000001101 0000000001110 0000000000111
        00001011011 0000101100 0000100111 0000100110 0000100010 00000111111 00000110100 00000101101 00000011111 000000110100 000000011100 000000010011 000000001110 000000001000 0000000001001 0000000000011
        000001111011 00000111100 00000111010 00000110101 00000101111 00000101011 00000100000 00000010110 000000100101 000000011000 000000010001 000000001100 0000000001111 0000000001010 000000000010 0000000000001
        000001000111 00000100101 00000100010 00000011110 00000011100 00000010100 00000010001 000000011010 000000010101 000000010000 000000001010 000000000110 0000000001000 0000000000110 0000000000010 0000000000000
    """,
    16: """
        1 0101 001110 00101100 001001010 000111111 0001101110 0001011101 00010101100 00010010101 00010001010 000011110010 000011100001 000011000011 0000101111000 000010001
        011 0100 001100 0010100 00100011 000111110 000110101 000101111 0001010011 0001001011 0001000100 00001110111 000011001001 00001101011 000011001111 00001001
        001111 001101 0010111 00100110 001000011 000111010 0001100111 0001011010 00010100001 0001001000 00001111111 00001110101 00001101110 000011010001 000011001110 000010000
        00101101 0010101 00100111 001000101 001000000 0001110010 0001100011 0001010111 00010011110 00010001100 000011111100 000011010100 000011000111 0000110000011 0000101101101 0000011010
        001001011 00100100 001000100 001000001 0001110011 0001100101 00010110011 00010100100 00010011011 000100001000 000011110110 000011100010 0000110001011 0000101111110 0000101101010 000001001
        001000010 00011110 000111011 000111000 0001100110 00010111001 00010101101 000100001001 00010001110 000011111101 000011101000 0000110010000 0000110000100 0000101111010 00000110111101 0000010000
        0001101111 000110110 000110100 0001100100 00010111000 00010110010 00010100000 00010000101 000100000001 000011110100 000011100100 000011011001 0000110000001 0000101101110 00001011001011 0000001010
        0001100010 000110000 0001011011 0001011000 00010100101 00010011101 00010010100 000100000101 000011111000 0000110010111 0000110001101 0000101110100 0000101111100 000001101111001 000001101110100 0000001000
        0001010101 0001010100 0001010001 00010011111 00010011100 00010001111 000100000100 000011111001 0000110101011 0000110010001 0000110001000 0000101111111 00001011010111 00001011001001 00001011000100 0000000111
        00010011010 0001001100 0001001001 00010001101 00010000011 000100000000 000011110101 0000110101010 0000110010110 0000110001010 0000110000000 00001011011111 0000101100111 00001011000110 0000101100000 00000001011
        00010001011 00010000001 0001000011 00001111101 000011110111 000011101001 000011100101 000011011011 0000110001001 00001011100111 00001011100001 00001011010000 000001101110101 000001101110010 00000110110111 0000000100
        000011110011 00001111000 00001110110 00001110011 000011100011 000011011111 0000110001100 00001011101010 00001011100110 00001011100000 00001011010001 00001011001000 00001011000010 0000011011111 00000110110100 00000000110
        000011001010 000011100000 000011011110 000011011010 000011011000 0000110000101 0000110000010 0000101111101 0000101101100 000001101111000 00000110111011 00001011000011 00000110111000 00000110110101 0000011011000000 00000000100
        00001011101011 000011010011 000011010010 000011010000 0000101110010 0000101111011 00001011011110 00001011010011 00001011001010 0000011011000111 000001101110011 000001101101101 000001101101100 00000110110000011 000001101100001 00000000010
        0000101111001 0000101110001 00001100110 000010111011 00001011010110 00001011010010 0000101100110 00001011000111 00001011000101 000001101100010 0000011011000110 000001101100111 00000110110000010 000001101100110 00000110110010 00000000000
        000001100 00001010 00000111 000001011 000001010 0000010001 0000001011 0000001001 00000001101 00000001100 00000001010 00000000111 00000000101 00000000011 00000000001 00000011
    """,
    24: """
        1111 1101 101110 1010000 10010010 100000110 011111000 0110110010 0110101010 01010011101 01010001101 01010001001 01001101101 01000000101 010000001000 001011000
        1110 1100 10101 100110 1000111 10000010 01111010 011011000 011010001 011000110 0101000111 0101011001 0100111111 0100101001 0100010111 00101010
        101111 10110 101001 1001010 1000100 10000000 01111000 011011101 011001111 011000010 010110110 0101010100 0100111011 0100100111 01000011101 0010010
        1010001 100111 1001011 1000110 10000110 01111101 01110100 011011100 011001100 010111110 010110010 0101000101 0100110111 0100100101 0100001111 0010000
        10010011 1001000 1000101 10000111 01111111 01110110 01110000 011010010 011001000 010111100 0101100000 0101000011 0100110010 0100011101 01000011100 0001110
        100000111 1000010 10000001 01111110 01110111 01110010 011010110 011001010 011000000 010110100 0101010101 0100111101 0100101101 0100011001 0100000110 0001100
        011111001 01111011 01111001 01110101 01110001 011010111 011001110 011000011 010111001 0101011011 0101001010 0100110100 0100100011 0100010000 01000001000 0001010
        0110110011 01110011 01101111 01101101 011010011 011001011 011000100 010111011 0101100001 0101001100 0100111001 0100101010 0100011011 01000010011 00101111101 00010001
        0110101011 011010100 011010000 011001101 011001001 011000001 010111010 010110001 010101001 0101000000 0100101111 0100011110 0100001100 01000000010 00101111001 00010000
        0101001111 011000111 011000101 010111111 010111101 010110101 010101110 0101001101 0101000001 0100110001 0100100001 0100010011 01000001001 00101111011 00101110011 00001011
        01010011100 010111000 010110111 010110011 010101111 0101011000 0101001011 0100111010 0100110000 0100100010 0100010101 01000010010 00101111111 00101110101 00101101110 00001010
        01010001100 0101011010 010101011 010101000 010100100 0100111110 0100110101 0100101011 0100011111 0100010100 0100000111 01000000001 00101110111 00101110000 00101101010 00000110
        01010001000 0101000010 0100111100 0100111000 0100110011 0100101110 0100100100 0100011100 0100001101 0100000101 01000000000 00101111000 00101110010 00101101100 00101100111 00000100
        01001101100 0100101100 0100101000 0100100110 0100100000 0100011010 0100010001 0100001010 01000000011 00101111100 00101110110 00101110001 00101101101 00101101001 00101100101 00000010
        010000001001 0100011000 0100010110 0100010010 0100001011 0100001000 0100000011 00101111110 00101111010 00101110100 00101101111 00101101011 00101101000 00101100110 00101100100 00000000
        00101011 0010100 0010011 0010001 0001111 0001101 0001011 0001001 0000111 0000110 0000100 00000111 00000101 00000011 00000001 0011
    """,
}
# Quadruple table A by v w x y (v the highest bit); table B is the
# four bits inverted.
QUAD_A = "1 0101 0100 00101 0110 000101 00100 000100 0111 00011 00110 000000 00111 000010 000011 000001"

LINBITS = {16: 1, 17: 2, 18: 3, 19: 4, 20: 6, 21: 8, 22: 10, 23: 13,
           24: 4, 25: 5, 26: 6, 27: 7, 28: 8, 29: 9, 30: 11, 31: 13}

# Scale factor band boundaries (Tables B.8 of both standards): long, short.
BANDS = {
    44100: ([0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576],
            [0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192]),
    48000: ([0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576],
            [0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192]),
    32000: ([0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576],
            [0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192]),
    22050: ([0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576],
            [0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192]),
    24000: ([0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576],
            [0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192]),
    16000: ([0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576],
            [0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192]),
}

SAMPLE_INDEX = {44100: 0, 48000: 1, 32000: 2, 22050: 0, 24000: 1, 16000: 2}
# Bit-rate indices of 320 kbps (MPEG-1) and 160 kbps (MPEG-2), the largest.
BITRATE_INDEX = 14
BITRATE = {1: 320000, 0: 160000}

# MPEG-1 scalefac_compress: (slen1, slen2).
SLEN = [(0, 0), (0, 1), (0, 2), (0, 3), (3, 0), (1, 1), (1, 2), (1, 3),
        (2, 1), (2, 2), (2, 3), (3, 1), (3, 2), (3, 3), (4, 2), (4, 3)]

# MPEG-2 scale factor bands per slen group (13818-3 Table B.2 nr_of_sfb):
# by row, then long, short, mixed blocks.
NR_OF_SFB = [
    [[6, 5, 5, 5], [9, 9, 9, 9], [6, 9, 9, 9]],
    [[6, 5, 7, 3], [9, 9, 12, 6], [6, 9, 12, 6]],
    [[11, 10, 0, 0], [18, 18, 0, 0], [15, 18, 0, 0]],
    [[7, 7, 7, 0], [12, 12, 12, 0], [6, 15, 12, 0]],
    [[6, 6, 6, 3], [12, 9, 9, 6], [6, 12, 9, 6]],
    [[8, 8, 5, 0], [15, 12, 9, 0], [6, 18, 9, 0]],
]


def parse_tables():
    tables = {}
    for t, text in TABLES.items():
        rows = [line.split() for line in text.strip().splitlines()]
        tables[t] = {(x, y): code for x, row in enumerate(rows) for y, code in enumerate(row)}
    return tables


HUFF = parse_tables()
QUAD = {0: QUAD_A.split(), 1: [format(15 - i, "04b") for i in range(16)]}


def base_table(t):
    if 16 <= t <= 23:
        return 16
    if t >= 24:
        return 24
    return t


def table_max(t):
    if t == 0:
        return 0
    size = int(math.isqrt(len(HUFF[base_table(t)])))
    return 15 + (1 << LINBITS[t]) - 1 if t in LINBITS else size - 1


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def code(self, text):
        self.bits.extend(int(c) for c in text)

    def __len__(self):
        return len(self.bits)

    def extend(self, other):
        self.bits.extend(other.bits)

    def tobytes(self):
        bits = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


class Granule:
    """Side information, scale factors and quantised values of one granule
    and channel."""

    def __init__(self):
        self.window_switching = 0
        self.block_type = 0
        self.mixed = 0
        self.tables = [0, 0, 0]
        self.subblock_gain = [0, 0, 0]
        self.region0 = 0
        self.region1 = 0
        self.global_gain = 150
        self.scalefac_compress = 0
        self.preflag = 0
        self.scalefac_scale = 0
        self.count1table = 0
        self.big_values = 0
        self.values = [0] * 576
        self.scf_long = [0] * 21
        self.scf_short = [[0, 0, 0] for _ in range(12)]
        self.part23 = 0

    def short(self):
        return self.window_switching and self.block_type == 2

    def region_bounds(self, bands):
        long, short = bands
        if self.window_switching:
            if self.block_type == 2:
                return short[3] * 3, 576
            return long[8], 576
        return long[min(self.region0 + 1, 22)], long[min(self.region0 + self.region1 + 2, 22)]


# Tables written so far, and those whose largest value was written.
USED = set()
USED_MAX = set()


def write_pair(bits, t, x, y):
    USED.add(t)
    if t and max(abs(x), abs(y)) == table_max(t):
        USED_MAX.add(t)
    if t == 0:
        assert x == 0 and y == 0
        return
    lb = LINBITS.get(t, 0)
    ax, ay = abs(x), abs(y)
    bits.code(HUFF[base_table(t)][(min(ax, 15) if lb else ax, min(ay, 15) if lb else ay)])
    if lb and ax >= 15:
        bits.put(ax - 15, lb)
    if ax:
        bits.put(1 if x < 0 else 0, 1)
    if lb and ay >= 15:
        bits.put(ay - 15, lb)
    if ay:
        bits.put(1 if y < 0 else 0, 1)


def write_values(bits, g, bands, count1_end):
    r1, r2 = g.region_bounds(bands)
    end = g.big_values * 2
    for i in range(0, end, 2):
        region = 0 if i < r1 else (1 if i < r2 else 2)
        write_pair(bits, g.tables[region], g.values[i], g.values[i + 1])
    for i in range(end, count1_end, 4):
        q = g.values[i:i + 4]
        index = sum((1 if v else 0) << (3 - k) for k, v in enumerate(q))
        bits.code(QUAD[g.count1table][index])
        for v in q:
            if v:
                bits.put(1 if v < 0 else 0, 1)


def write_scalefactors_mpeg1(bits, g, gr, scfsi):
    slen1, slen2 = SLEN[g.scalefac_compress]
    if g.short():
        if g.mixed:
            for sfb in range(8):
                bits.put(g.scf_long[sfb], slen1)
            first = 3
        else:
            first = 0
        for sfb in range(first, 12):
            for w in range(3):
                bits.put(g.scf_short[sfb][w], slen1 if sfb < 6 else slen2)
        return
    groups = [(0, 6), (6, 11), (11, 16), (16, 21)]
    for band, (a, b) in enumerate(groups):
        if gr == 1 and scfsi[band]:
            continue
        for sfb in range(a, b):
            bits.put(g.scf_long[sfb], slen1 if band < 2 else slen2)


def lsf_row_and_compress(slen, intensity, intensity_scale, row):
    """The 9-bit scalefac_compress for the chosen row and slen values."""
    s1, s2, s3, s4 = slen
    if not intensity:
        if row == 0:
            return ((s1 * 5 + s2) << 4) + (s3 << 2) + s4
        if row == 1:
            return 400 + ((s1 * 5 + s2) << 2) + s3
        return 500 + s1 * 3 + s2
    if row == 3:
        isc = s1 * 36 + s2 * 6 + s3
    elif row == 4:
        isc = 180 + (s1 << 4) + (s2 << 2) + s3
    else:
        isc = 244 + s1 * 3 + s2
    return isc * 2 + intensity_scale


# The slen ranges each row allows.
LSF_SLEN_MAX = {0: (4, 4, 3, 3), 1: (4, 4, 3, 0), 2: (3, 2, 0, 0), 3: (4, 5, 5, 0), 4: (3, 3, 3, 0), 5: (3, 2, 0, 0)}


def lsf_scalefactor_list(g):
    """The scale factors in stream order, with the slen group of each."""
    kind = 1 if g.short() and not g.mixed else (2 if g.short() else 0)
    out = []
    if kind == 0:
        out = [g.scf_long[sfb] for sfb in range(21)]
    elif kind == 1:
        out = [g.scf_short[sfb][w] for sfb in range(12) for w in range(3)]
    else:
        out = [g.scf_long[sfb] for sfb in range(6)] + [g.scf_short[sfb][w] for sfb in range(3, 12) for w in range(3)]
    return kind, out


def write_scalefactors_lsf(bits, g, row, slen):
    kind, values = lsf_scalefactor_list(g)
    k = 0
    for part in range(4):
        for _ in range(NR_OF_SFB[row][kind][part]):
            bits.put(values[k], slen[part])
            k += 1


class Stream:
    def __init__(self, mpeg1, rate, mode, mode_ext, seed):
        self.mpeg1 = mpeg1
        self.rate = rate
        self.mode = mode
        self.mode_ext = mode_ext
        self.channels = 1 if mode == 3 else 2
        self.granules = 2 if mpeg1 else 1
        self.bands = BANDS[rate]
        self.rng = random.Random(seed)
        self.frames = []
        self.frame_bytes = (144 if mpeg1 else 72) * BITRATE[1 if mpeg1 else 0] // rate
        self.side_bytes = (17 if self.channels == 1 else 32) if mpeg1 else (9 if self.channels == 1 else 17)
        self.main_bits = (self.frame_bytes - 6 - self.side_bytes) * 8
        self.crc = False

    # Values ---------------------------------------------------------------

    def random_value(self, limit):
        r = self.rng
        if limit == 0:
            return 0
        roll = r.random()
        if roll < 0.35:
            v = 0
        elif roll < 0.9:
            v = r.randint(1, min(limit, 3))
        else:
            v = r.randint(1, limit)
        return -v if r.random() < 0.5 else v

    def fill_values(self, g, big_pairs, quads, zero_from=576):
        """Random values: big_pairs pairs through the regions' tables (each
        table's largest value at least once), then quads quadruples."""
        g.values = [0] * 576
        g.big_values = big_pairs
        r1, r2 = g.region_bounds(self.bands)
        end = big_pairs * 2
        placed = set()
        for i in range(0, end):
            region = 0 if i < r1 else (1 if i < r2 else 2)
            limit = table_max(g.tables[region])
            if i >= zero_from:
                continue
            v = self.random_value(limit)
            if limit and region not in placed and i % 2 == 0:
                v = limit if self.rng.random() < 0.5 else -limit
                placed.add(region)
            g.values[i] = v
        count1_end = min(end + 4 * quads, 576)
        for i in range(end, count1_end):
            if i < zero_from:
                g.values[i] = self.rng.choice([-1, 0, 0, 1])
        return count1_end

    def set_gain(self, g):
        peak = max(1, max(abs(v) for v in g.values))
        amp = 0.03 / peak ** (4.0 / 3.0)
        g.global_gain = max(0, min(255, int(round(210 + 4 * math.log2(amp)))))

    # Frames ----------------------------------------------------------------

    def main_data(self, gr, ch, g, count1_end, scfsi, lsf):
        bits = Bits()
        if self.mpeg1:
            write_scalefactors_mpeg1(bits, g, gr, scfsi)
        else:
            write_scalefactors_lsf(bits, g, *lsf)
        write_values(bits, g, self.bands, count1_end)
        g.part23 = len(bits)
        return bits

    def add_frame(self, granules, scfsi=None, lsf=None):
        """granules[gr][ch] = (Granule, count1_end); lsf[ch] = (row, slen)."""
        scfsi = scfsi or [[0] * 4, [0] * 4]
        main = Bits()
        for gr in range(self.granules):
            for ch in range(self.channels):
                g, count1_end = granules[gr][ch]
                main.extend(self.main_data(gr, ch, g, count1_end, scfsi[ch], lsf[ch] if lsf else None))
        assert len(main) <= self.main_bits, (len(main), self.main_bits)
        frame = Bits()
        # Header: sync, version (11 MPEG-1, 10 MPEG-2), layer III, protection.
        frame.put(0x7FF, 11)
        frame.put(3 if self.mpeg1 else 2, 2)
        frame.put(1, 2)
        frame.put(0 if self.crc else 1, 1)
        frame.put(BITRATE_INDEX, 4)
        frame.put(SAMPLE_INDEX[self.rate], 2)
        frame.put(0, 1)  # padding
        frame.put(0, 1)  # private
        frame.put(self.mode, 2)
        frame.put(self.mode_ext, 2)
        frame.put(0, 4)  # copyright, original, emphasis
        # Side information.
        if self.mpeg1:
            frame.put(0, 9)
            frame.put(0, 5 if self.channels == 1 else 3)
            for ch in range(self.channels):
                for band in range(4):
                    frame.put(scfsi[ch][band], 1)
        else:
            frame.put(0, 8)
            frame.put(0, 1 if self.channels == 1 else 2)
        for gr in range(self.granules):
            for ch in range(self.channels):
                g = granules[gr][ch][0]
                frame.put(g.part23, 12)
                frame.put(g.big_values, 9)
                frame.put(g.global_gain, 8)
                frame.put(g.scalefac_compress, 4 if self.mpeg1 else 9)
                frame.put(g.window_switching, 1)
                if g.window_switching:
                    frame.put(g.block_type, 2)
                    frame.put(g.mixed, 1)
                    frame.put(g.tables[0], 5)
                    frame.put(g.tables[1], 5)
                    for w in range(3):
                        frame.put(g.subblock_gain[w], 3)
                else:
                    for r in range(3):
                        frame.put(g.tables[r], 5)
                    frame.put(g.region0, 4)
                    frame.put(g.region1, 3)
                if self.mpeg1:
                    frame.put(g.preflag, 1)
                frame.put(g.scalefac_scale, 1)
                frame.put(g.count1table, 1)
        assert len(frame) == (4 + self.side_bytes) * 8
        if self.crc:
            # CRC-16 (x^16 + x^15 + x^2 + 1, from all ones) over the header's
            # last 16 bits and the side information, after the header.
            crc = 0xFFFF
            for bit in frame.bits[16:]:
                top = (crc >> 15) & 1
                crc = (crc << 1) & 0xFFFF
                if top ^ bit:
                    crc ^= 0x8005
            word = Bits()
            word.put(crc, 16)
            frame.bits[32:32] = word.bits
        frame.extend(main)
        data = frame.tobytes()
        self.frames.append(data + bytes(self.frame_bytes - len(data)))

    def tobytes(self):
        return b"".join(self.frames)


ALL_TABLES = [t for t in range(32) if t not in (4, 14)]
BLOCKS = [(0, 0, 0), (1, 1, 0), (1, 2, 0), (1, 2, 1), (1, 3, 0)]


def granule(s, block, tables, big_pairs, quads, count1table, gr_index=0):
    g = Granule()
    g.window_switching, g.block_type, g.mixed = block
    g.tables = list(tables)
    g.count1table = count1table
    r = s.rng
    if not g.window_switching:
        g.region0 = r.randint(0, 15)
        g.region1 = r.randint(0, 7)
    else:
        g.tables[2] = 0
        g.subblock_gain = [r.randint(0, 7) for _ in range(3)] if g.block_type == 2 else [0, 0, 0]
    g.scalefac_scale = r.randint(0, 1)
    if s.mpeg1:
        g.preflag = r.randint(0, 1) if not g.short() else 0
    return g, s.fill_values(g, big_pairs, quads)


def random_scalefactors_mpeg1(s, g, compress=None):
    g.scalefac_compress = s.rng.randint(0, 15) if compress is None else compress
    slen1, slen2 = SLEN[g.scalefac_compress]
    g.scf_long = [s.rng.randint(0, (1 << (slen1 if sfb < 11 else slen2)) - 1) for sfb in range(21)]
    g.scf_short = [[s.rng.randint(0, (1 << (slen1 if sfb < 6 else slen2)) - 1) for _ in range(3)] for sfb in range(12)]


def agreed_position(s, slen):
    """An MPEG-2 intensity position that the standard (whose marker of a
    band without intensity is the largest value of its length, 2^slen - 1)
    and libmpg123 (which takes 7 for it at every length) read alike; length
    0 has none, so those bands are cleared in both channels instead."""
    if slen == 3:
        return s.rng.randint(0, 7)
    return s.rng.choice([p for p in range((1 << slen) - 1) if p != 7] or [0])


def lsf_band_lines(s, g):
    """The line ranges of the scale factors in stream order (the last band,
    which has none, goes with the one below it)."""
    long, short = s.bands
    kind, _ = lsf_scalefactor_list(g)
    out = []
    if kind != 1:
        for sfb in range(21 if kind == 0 else 6):
            out.append([(long[sfb], long[sfb + 1])])
        if kind == 0:
            out[20].append((long[21], 576))
    if kind != 0:
        for sfb in range(0 if kind == 1 else 3, 12):
            for w in range(3):
                ranges = []
                for band in ((sfb, 12) if sfb == 11 else (sfb,)):
                    width = short[band + 1] - short[band]
                    start = 3 * short[band] + w * width
                    ranges.append((start, start + width))
                out.append(ranges)
    return out


def clear_unpositioned_bands(s, left, right, row, slen):
    """Clears both channels in the bands whose position has no bits."""
    lines = lsf_band_lines(s, right)
    k = 0
    for part in range(4):
        for _ in range(NR_OF_SFB[row][lsf_scalefactor_list(right)[0]][part]):
            if slen[part] == 0:
                for a, b in lines[k]:
                    for i in range(a, b):
                        left.values[i] = 0
                        right.values[i] = 0
            k += 1


def random_scalefactors_lsf(s, g, row, intensity=False, intensity_scale=0):
    top = LSF_SLEN_MAX[row]
    slen = [s.rng.randint(0, m) for m in top]
    kind, _ = lsf_scalefactor_list(g)
    counts = NR_OF_SFB[row][kind]
    values = []
    for part in range(4):
        values += [agreed_position(s, slen[part]) if intensity else s.rng.randint(0, (1 << slen[part]) - 1)
                   for _ in range(counts[part])]
    k = 0
    if kind != 1:
        for sfb in range(21 if kind == 0 else 6):
            g.scf_long[sfb] = values[k]
            k += 1
    if kind != 0:
        for sfb in range(0 if kind == 1 else 3, 12):
            for w in range(3):
                g.scf_short[sfb][w] = values[k]
                k += 1
    g.scalefac_compress = lsf_row_and_compress(slen, intensity, intensity_scale, row)
    if not intensity and row == 2:
        g.preflag = 1
    return (row, slen)


def fit(s, make):
    """Calls make(big_pairs, quads) with fewer values until the frame fits."""
    big, quads = 150, 40
    while True:
        try:
            return make(big, quads)
        except AssertionError:
            big, quads = big * 2 // 3, quads // 2
            if big < 2:
                raise


def add_random_frame(s, blocks, tables_for, lsf_rows=None, shape=None):
    """One frame of random content; blocks[gr][ch] the block kind, tables_for
    (gr, ch) the three table selectors, shape(gr, ch, g) a last touch."""
    state = s.rng.getstate()

    def make(big, quads):
        s.rng.setstate(state)
        granules = []
        lsf = []
        for gr in range(s.granules):
            row = []
            for ch in range(s.channels):
                g, end = granule(s, blocks[gr][ch], tables_for(gr, ch), big, quads, s.rng.randint(0, 1))
                if s.mpeg1:
                    random_scalefactors_mpeg1(s, g)
                else:
                    lsf.append(random_scalefactors_lsf(s, g, lsf_rows[ch] if lsf_rows else s.rng.randint(0, 2)))
                if shape:
                    end = shape(gr, ch, g, end)
                s.set_gain(g)
                row.append((g, end))
            granules.append(row)
        s.add_frame(granules, lsf=lsf or None)

    fit(s, make)


def table_sweep(mpeg1, rate, seed):
    s = Stream(mpeg1, rate, 3, 0, seed)
    order = ALL_TABLES * 2
    k = [0]

    def tables(gr, ch):
        t = [order[(k[0] + i) % len(order)] for i in range(3)]
        k[0] += 3
        return t

    for f in range(14):
        s.add_frame_blocks = None
        add_random_frame(s, [[(0, 0, 0)] * s.channels] * s.granules, tables)
    return s.tobytes()


def block_sweep(mpeg1, rate, mode, mode_ext, seed, s=None):
    s = s or Stream(mpeg1, rate, mode, mode_ext, seed)
    for f in range(14):
        blocks = [[BLOCKS[(f * s.granules + gr + 2 * ch) % len(BLOCKS)] for ch in range(s.channels)]
                  for gr in range(s.granules)]
        add_random_frame(s, blocks, lambda gr, ch: [s.rng.choice(ALL_TABLES) for _ in range(3)])
    return s.tobytes()


def mark(s, g, i, end):
    """A non-zero value at line i where the stream can carry one."""
    if i >= end:
        return
    if i < g.big_values * 2:
        r1, r2 = g.region_bounds(s.bands)
        if table_max(g.tables[0 if i < r1 else (1 if i < r2 else 2)]) == 0:
            return
    g.values[i] = 1


def zero_short_from(s, g, window, sfb_from):
    short = s.bands[1]
    for sfb in range(sfb_from, 13):
        width = short[sfb + 1] - short[sfb]
        start = 3 * short[sfb] + window * width
        for i in range(start, start + width):
            g.values[i] = 0


def intensity(mpeg1, rate, mode_ext, seed, blocks_of):
    """Joint stereo with intensity: the right channel is zero above a bound
    and its scale factors there are intensity positions, some of them the
    illegal one."""
    s = Stream(mpeg1, rate, 1, mode_ext, seed)
    long, short = s.bands

    for f in range(14):
        block = blocks_of(f)
        rows = None
        if not mpeg1:
            rows = [s.rng.randint(0, 2), 3 + f % 3]

        def shape(gr, ch, g, end):
            if ch == 0:
                return end
            if mpeg1:
                # Positions 0..7 need three bits in both slen groups.
                random_scalefactors_mpeg1(s, g, compress=s.rng.choice([13, 15]))
                for sfb in range(21):
                    g.scf_long[sfb] = s.rng.randint(0, 7)
                for sfb in range(12):
                    g.scf_short[sfb] = [s.rng.randint(0, 7) for _ in range(3)]
            if g.short():
                first = 3 if g.mixed else 0
                keep_long = g.mixed and s.rng.random() < 0.5
                for w in range(3):
                    if keep_long:
                        bound = first
                    else:
                        bound = s.rng.randint(first + 1, 11)
                    zero_short_from(s, g, w, bound)
                if g.mixed and keep_long:
                    bound = s.rng.randint(1, 7 if mpeg1 else 5)
                    for i in range(long[bound], 36):
                        g.values[i] = 0
            else:
                bound = s.rng.randint(2, 18)
                for i in range(long[bound], 576):
                    g.values[i] = 0
                mark(s, g, long[bound - 1], end)
            return end

        if mpeg1:
            add_random_frame(s, [[block, block]] * 2, lambda gr, ch: [s.rng.choice(ALL_TABLES) for _ in range(3)],
                             shape=shape)
        else:
            add_lsf_intensity_frame(s, block, rows, shape, f)
    return s.tobytes()


def add_lsf_intensity_frame(s, block, rows, shape, f):
    state = s.rng.getstate()

    def make(big, quads):
        s.rng.setstate(state)
        granules = []
        lsf = []
        row = []
        for ch in range(2):
            g, end = granule(s, block, [s.rng.choice(ALL_TABLES) for _ in range(3)], big, quads, s.rng.randint(0, 1))
            end = shape(0, ch, g, end)
            lsf.append(random_scalefactors_lsf(s, g, rows[ch], intensity=(ch == 1), intensity_scale=f & 1))
            s.set_gain(g)
            row.append((g, end))
        clear_unpositioned_bands(s, row[0][0], row[1][0], *lsf[1])
        granules.append(row)
        s.add_frame(granules, lsf=lsf)

    fit(s, make)


def lsf_positions(slen, position, seed):
    """MPEG-2 intensity stereo whose right channel carries no values and the
    same position in every band: its sound is the left channel's unless the
    position marks the bands as not intensity-coded."""
    s = Stream(False, 22050, 1, 1, seed)
    for f in range(6):
        state = s.rng.getstate()

        def make(big, quads):
            s.rng.setstate(state)
            left, end = granule(s, (0, 0, 0), [s.rng.choice([1, 2, 3]) for _ in range(3)], big, quads, 0)
            lsf_left = random_scalefactors_lsf(s, left, 0)
            s.set_gain(left)
            right, _ = granule(s, (0, 0, 0), [0, 0, 0], 0, 0, 0)
            right.scf_long = [position] * 21
            right.scalefac_compress = lsf_row_and_compress(list(slen) + [0], True, f & 1, 3)
            s.add_frame([[(left, end), (right, 0)]], lsf=[lsf_left, (3, list(slen) + [0])])

        fit(s, make)
    return s.tobytes()


def mpeg1_positions(position, seed):
    """MPEG-1 intensity stereo whose right channel carries no values, with
    4-bit scale factors holding the position in the lower bands and 7 (no
    intensity) in the upper ones."""
    s = Stream(True, 44100, 1, 1, seed)
    for f in range(3):
        state = s.rng.getstate()

        def make(big, quads):
            s.rng.setstate(state)
            granules = []
            for gr in range(2):
                left, end = granule(s, (0, 0, 0), [s.rng.choice([1, 2, 3]) for _ in range(3)], big, quads, 0)
                random_scalefactors_mpeg1(s, left)
                s.set_gain(left)
                right, _ = granule(s, (0, 0, 0), [0, 0, 0], 0, 0, 0)
                right.scalefac_compress = 15
                right.scf_long = [position] * 11 + [7] * 10
                granules.append([(left, end), (right, 0)])
            s.add_frame(granules)

        fit(s, make)
    return s.tobytes()


def crc_pair(mpeg1, rate, mode, mode_ext, seed):
    """The same frames without and with a CRC."""
    plain = block_sweep(mpeg1, rate, mode, mode_ext, seed)
    s = Stream(mpeg1, rate, mode, mode_ext, seed)
    s.crc = True
    protected = block_sweep(mpeg1, rate, mode, mode_ext, seed, s)
    return plain, protected


def fixtures():
    out = []
    for mpeg1, rate, mode, ext in ((True, 44100, 1, 2), (False, 22050, 3, 0)):
        plain, protected = crc_pair(mpeg1, rate, mode, ext, 90 + rate)
        v = "mpeg1" if mpeg1 else "mpeg2"
        out.append(("writer-crc", "writer-crc-%s-%d-off" % (v, rate), plain))
        out.append(("writer-crc", "writer-crc-%s-%d-on" % (v, rate), protected))
    USED.clear()
    USED_MAX.clear()
    out.append(("writer-tables", "writer-tables-mpeg1-44100", table_sweep(True, 44100, 1)))
    out.append(("writer-tables", "writer-tables-mpeg2-22050", table_sweep(False, 22050, 2)))
    missing = set(ALL_TABLES) - USED, set(ALL_TABLES) - {0} - USED_MAX
    assert not missing[0] and not missing[1], "tables not swept: %s" % (missing,)
    out.append(("writer-blocks", "writer-blocks-mpeg1-mono-48000", block_sweep(True, 48000, 3, 0, 3)))
    out.append(("writer-blocks", "writer-blocks-mpeg1-ms-44100", block_sweep(True, 44100, 1, 2, 4)))
    out.append(("writer-blocks", "writer-blocks-mpeg2-mono-24000", block_sweep(False, 24000, 3, 0, 5)))
    out.append(("writer-blocks", "writer-blocks-mpeg2-ms-16000", block_sweep(False, 16000, 1, 2, 6)))
    out.append(("writer-dual", "writer-dual-mpeg1-32000", block_sweep(True, 32000, 2, 0, 7)))
    out.append(("writer-dual", "writer-dual-mpeg2-22050", block_sweep(False, 22050, 2, 0, 8)))
    for ext in (1, 3):
        tag = "is" if ext == 1 else "is-ms"
        out.append(("writer-intensity", "writer-%s-mpeg1-long-44100" % tag,
                    intensity(True, 44100, ext, 10 + ext, lambda f: (0, 0, 0))))
        out.append(("writer-intensity", "writer-%s-mpeg1-short-32000" % tag,
                    intensity(True, 32000, ext, 20 + ext, lambda f: (1, 2, 0))))
        out.append(("writer-intensity", "writer-%s-mpeg1-mixed-48000" % tag,
                    intensity(True, 48000, ext, 30 + ext, lambda f: (1, 2, 1))))
        out.append(("writer-intensity", "writer-%s-mpeg2-long-22050" % tag,
                    intensity(False, 22050, ext, 40 + ext, lambda f: (0, 0, 0))))
        out.append(("writer-intensity", "writer-%s-mpeg2-short-24000" % tag,
                    intensity(False, 24000, ext, 50 + ext, lambda f: (1, 2, 0))))
        # No MPEG-2 mixed blocks with intensity: libmpg123 reads their
        # intensity positions at MPEG-1's places, two scale factors on from
        # where it reads them for requantisation, so it cannot judge them.
    # MPEG-2 intensity positions that mark bands as not intensity-coded, and
    # some that do not: judged by the decoder's tests, not by libmpg123.
    for slen, position in (((2, 2, 2), 3), ((4, 4, 4), 15), ((0, 0, 0), 0), ((3, 3, 3), 7), ((2, 2, 2), 2),
                           ((4, 4, 4), 7), ((1, 1, 1), 0)):
        out.append(("positions", "positions-mpeg2-slen%d-%d" % (slen[0], position),
                    lsf_positions(slen, position, 60 + position)))
    for position in (9, 15, 3):
        out.append(("positions", "positions-mpeg1-%d" % position, mpeg1_positions(position, 80 + position)))
    return out
