// The decoder's module tables, its kernels and the steps of a frame.
#pragma once

#include <cstdint>

#include "engine/sound/mp3/mp3api.h"

constexpr uint32_t MP3_CPU_MMX = 1;
constexpr uint32_t MP3_CPU_3DNOW = 2;
constexpr uint32_t MP3_CPU_SSE = 4;

constexpr uint32_t MP3_SEARCH_LIMIT = 4096;
constexpr uint32_t MP3_POW43_COUNT = 8208;
constexpr uint32_t MP3_HUFF_TABLES = 34;  // 0..31, then the two quadruple tables
constexpr uint32_t MP3_HUFF_NODES = 512;

// Band boundaries of one sampling rate (in lines of one granule).
struct Mp3Bands {
    uint16_t m_long[23];
    uint16_t m_short[14];
};

// A decoding tree node: two child indices, then x and y (-1: an inner node).
struct Mp3HuffNode {
    int16_t m_child[2];
    int16_t m_x;
    int16_t m_y;
};

// First-level lookup by the next 8 bits: x and y (4 bits each) and the code
// length; a length above 8 sends the decoder into the tree at m_node.
struct Mp3HuffLookup {
    uint8_t m_xy;
    uint8_t m_length;
    uint16_t m_node;
};

struct Mp3HuffTable {
    Mp3HuffNode* m_tree;  // null for the tables the standard leaves empty
    Mp3HuffLookup m_lookup[256];
    uint8_t m_linbits;
};

struct Mp3Kernels {
    // 36-point IMDCT of 18 lines, windowed, added to the overlap; writes 18
    // time samples and the new overlap.
    void (*m_long)(const float* in, const float* window, float* overlap, float* out);
    // Three 12-point IMDCTs (lines interleaved by window), windowed and added.
    void (*m_short)(const float* in, float* overlap, float* out);
    // One time slot of polyphase synthesis for one channel: 32 subband samples
    // into the channel's ring at `index`, 32 samples written `stride` apart.
    void (*m_synth)(const float* in, float (*ring)[64], uint32_t index, int16_t* out, uint32_t stride);
};

struct Mp3Tables {
    float* m_pow43;  // i^(4/3), MP3_POW43_COUNT entries
    float m_gain[512];  // 2^((i - 400) / 4)
    float m_scaleHalf[256];  // 2^(-i/2)
    float m_scaleQuarter2[256];  // 2^(-2i)
    float m_window[4][36];  // long block windows by block type (2: unused)
    float m_window12[12];
    float m_imdct36[18][20];  // by input line: 18 distinct outputs, padded
    float m_imdct12[6][6];
    float m_aliasCs[8];
    float m_aliasCa[8];
    alignas(16) float m_synthWindow[512];  // scaled to 16-bit sample values
    // The synthesis DCT's even and odd outputs, from sums and differences of
    // mirrored inputs: by input k < 16, then output 2m or 2m + 1.
    alignas(16) float m_dctEven[16][16];
    alignas(16) float m_dctOdd[16][16];
    float m_isRatio[7][2];  // MPEG-1 intensity positions: left, right
    float m_isLsf[2][32];  // MPEG-2 intensity: powers of 2^(-1/4), 2^(-1/2)
    Mp3HuffTable m_huff[MP3_HUFF_TABLES];
    Mp3Kernels m_kernels;
};

extern Mp3Tables s_mp3;
extern bool s_mp3Started;
extern const Mp3Bands s_mp3Bands[9];
extern const uint8_t s_mp3Pretab[22];

void Mp3BuildTables();
void Mp3FreeTables();
bool Mp3BuildHuffman();
void Mp3FreeHuffman();

// Chooses the kernels for the given processor features (portable when 0).
void Mp3UseKernels(uint32_t features);
extern const Mp3Kernels s_mp3Portable;
extern const Mp3Kernels s_mp3Sse;

// Frame search from a position; reads header and side information.
bool Mp3FindFrame(Mp3Decoder* mp, uint32_t start);
// Whether the found frame is the encoder's "Xing" or "Info" tag frame: the
// tag where the frame's main data would start, and no coded bits in any
// granule (skipping it drops no sound).
bool Mp3IsTagFrame(const Mp3Decoder* mp);
// Decodes the found frame's main data into m_pcm (m_pcmBytes 0: no PCM).
void Mp3DecodeFrame(Mp3Decoder* mp);

// Bits read most significant first from bytes held in memory; bits beyond
// the held bytes read as zeros.
struct Mp3Bits {
    const uint8_t* m_data;
    uint32_t m_bytes;
    uint32_t m_pos;  // in bits

    // The next 32 bits; at least 25 of them are the stream's.
    uint32_t Peek32() const {
        const uint32_t byte = m_pos >> 3;
        uint32_t v = 0;
        if (byte < m_bytes && m_bytes - byte >= 4) {
            const uint8_t* p = m_data + byte;
            v = (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
        } else {
            for (uint32_t i = 0; i < 4; ++i)
                v = v << 8 | (byte < m_bytes && i < m_bytes - byte ? m_data[byte + i] : 0u);
        }
        return v << (m_pos & 7);
    }
    // Up to 24 bits.
    uint32_t Get(uint32_t count) {
        if (count == 0)
            return 0;
        const uint32_t v = Peek32() >> (32 - count);
        m_pos += count;
        return v;
    }
    uint32_t Get1() { return Get(1); }
};
