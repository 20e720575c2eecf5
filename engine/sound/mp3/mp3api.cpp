// The decoder's interface: start-up, opening, frame by frame decoding.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "engine/sound/mp3/mp3int.h"

bool s_mp3Started;

void Mp3Startup() {
    if (s_mp3Started)
        return;
    Mp3BuildTables();
    // The code tables are the program's own data: a fault there is fatal.
    ASSERTMSG(Mp3BuildHuffman(), "Mp3BuildHuffman()");
    Mp3UseKernels(Mp3CpuFeatures());
    s_mp3Started = true;
}

void Mp3Shutdown() {
    if (!s_mp3Started)
        return;
    Mp3FreeHuffman();
    Mp3FreeTables();
    s_mp3Started = false;
}

bool Mp3Open(Mp3Decoder* mp, const uint8_t* data, uint32_t bytes, WAVEFORMATEX* format) {
    ASSERT(s_mp3Started);
    std::memset((void*)mp, 0, sizeof(*mp));
    mp->m_data = data;
    mp->m_bytes = data ? bytes : 0;
    if (!Mp3FindFrame(mp, 0))
        return false;
    // The tag frame holds no sound: played, it is a frame of silence before
    // the sound, heard as a gap each time a looping sound starts again.
    if (Mp3IsTagFrame(mp))
        mp->m_audioStart = mp->m_pos - mp->m_sideBytes - mp->m_headerSize + mp->m_frameBytes;
    mp->m_searchFromStart = 1;
    if (format) {
        format->wFormatTag = WAVE_FORMAT_PCM;
        format->nChannels = (uint16_t)mp->m_channels;
        format->nSamplesPerSec = mp->m_sampleRate;
        format->nAvgBytesPerSec = 2 * mp->m_channels * mp->m_sampleRate;
        format->nBlockAlign = (uint16_t)(2 * mp->m_channels);
        format->wBitsPerSample = 16;
        format->cbSize = 0;
    }
    return true;
}

int32_t Mp3Decode(Mp3Decoder* mp, uint8_t** dstPtr, uint32_t* dstBytes) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    const uint32_t start = mp->m_searchFromStart ? mp->m_audioStart : mp->m_pos;
    mp->m_searchFromStart = 0;
    if (!Mp3FindFrame(mp, start))
        return 0;
    Mp3DecodeFrame(mp);
    const uint32_t produced = mp->m_pcmBytes;
    if (!produced)
        return 0;
    if (produced > *dstBytes) {
        mp->m_pcmBytes = 0;
        return -2;
    }
    std::memcpy(*dstPtr, mp->m_pcm, produced);
    *dstPtr += produced;
    *dstBytes -= produced;
    mp->m_pcmDone = produced;
    return 1;
}

uint32_t Mp3GetFrameBytes(uint32_t samplingRate, uint32_t channels, uint32_t bytesPerSample) {
    ASSERT(channels==1 || channels==2);
    ASSERT(bytesPerSample == 2);
    return (samplingRate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
