// MPEG-1, MPEG-2 and MPEG-2.5 audio layer III decoding to 16-bit PCM, from a
// file's bytes held in memory. One decoder per decoding task; the module
// tables are built once by Mp3Startup.
#pragma once

#include <cstdint>

// The PCM format record, also the sound devices'.
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
constexpr uint16_t WAVE_FORMAT_PCM = 1;

constexpr uint32_t MP3_RESERVOIR_BYTES = 8192;
constexpr uint32_t MP3_MAX_FRAME_SAMPLES = 1152;

struct Mp3Header {
    uint8_t m_mpeg25;  // 1 for MPEG-2.5
    uint8_t m_id;      // 1 for MPEG-1
    uint8_t m_layer;
    uint8_t m_protection;
    uint8_t m_bitRateIndex;
    uint8_t m_sampleRateIndex;
    uint8_t m_padding;
    uint8_t m_private;
    uint8_t m_mode;
    uint8_t m_modeExtension;
    uint8_t m_copyright;
    uint8_t m_original;
    uint8_t m_emphasis;
};

struct Mp3GranuleInfo {
    uint16_t m_part23Length;
    uint16_t m_bigValues;
    uint16_t m_globalGain;
    uint16_t m_scalefacCompress;
    uint8_t m_windowSwitching;
    uint8_t m_blockType;
    uint8_t m_mixedBlock;
    uint8_t m_tableSelect[3];
    uint8_t m_subblockGain[3];
    uint8_t m_region0Count;
    uint8_t m_region1Count;
    uint8_t m_preflag;
    uint8_t m_scalefacScale;
    uint8_t m_count1Table;
};

struct Mp3Decoder {
    // Input.
    const uint8_t* m_data;
    uint32_t m_bytes;
    uint32_t m_pos;
    uint8_t m_searchFromStart;
    // Where the first decode searches from: past the encoder's tag frame
    // when the stream starts with one, else 0.
    uint32_t m_audioStart;

    // The current frame.
    Mp3Header m_header;
    uint8_t m_headerBytes[4];
    uint16_t m_crc;
    uint32_t m_headerSize;

    // The first frame's header, which later frames must agree with.
    Mp3Header m_first;
    uint8_t m_firstChannels;
    uint8_t m_firstSet;

    // Side information.
    uint16_t m_mainDataBegin;
    uint8_t m_privateBits;
    uint8_t m_scfsi[2][4];
    Mp3GranuleInfo m_granule[2][2];

    // Frame quantities.
    uint32_t m_channels;
    uint32_t m_granules;
    uint32_t m_bitRate;
    uint32_t m_sampleRate;
    uint32_t m_frameBytes;
    uint32_t m_sideBytes;
    uint32_t m_mainBytes;

    // Bit reservoir.
    uint8_t m_reservoir[MP3_RESERVOIR_BYTES];
    uint32_t m_reservoirWrite;
    uint32_t m_reservoirBit;

    // Per granule and channel.
    uint8_t m_scaleLong[2][2][22];
    uint8_t m_scaleShort[2][2][13][3];
    // MPEG-2 and 2.5 intensity: each band's largest position, which marks it
    // as not intensity-coded.
    uint8_t m_isIllegalLong[22];
    uint8_t m_isIllegalShort[13][3];
    uint16_t m_nonZero[2][2];

    // Hybrid filter bank overlap and polyphase synthesis state.
    alignas(16) float m_overlap[2][32][18];
    alignas(16) float m_synth[2][16][64];
    uint32_t m_synthIndex;

    // Output of the current frame.
    alignas(16) int16_t m_pcm[MP3_MAX_FRAME_SAMPLES * 2];
    uint32_t m_pcmBytes;
    uint32_t m_pcmDone;
};

// Once per process; later calls return at once.
void Mp3Startup();
// Frees the module tables; decoding needs Mp3Startup again afterwards.
void Mp3Shutdown();
// 1 with MMX, + 2 with 3DNow!, + 4 with SSE; 0 without MMX.
uint32_t Mp3CpuFeatures();

// Zeroes the decoder and finds the first frame; false when there is none.
// With a format record it describes the PCM that decoding gives. Opening
// again restarts at the first frame.
bool Mp3Open(Mp3Decoder* mp, const uint8_t* data, uint32_t bytes, WAVEFORMATEX* format);
// Decodes the next frame into *dstPtr and moves it and *dstBytes on by the
// PCM bytes: 1 when PCM came, 0 at the end (or a frame without PCM), -2 when
// the frame's PCM is larger than *dstBytes (that frame's PCM is then lost).
int32_t Mp3Decode(Mp3Decoder* mp, uint8_t** dstPtr, uint32_t* dstBytes);
// The PCM bytes of one frame.
uint32_t Mp3GetFrameBytes(uint32_t samplingRate, uint32_t channels, uint32_t bytesPerSample);
