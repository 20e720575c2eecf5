// Frame search: the header, the optional CRC and the side information of the
// next frame that agrees with the stream's first one.
#include <cstring>
#include <initializer_list>

#include "base/rtl/byteio.h"
#include "engine/sound/mp3/mp3int.h"

namespace {

// The search steps one byte at a time from a start position until four bytes parse as a Layer III
// header that agrees with the first frame accepted, then fills the decoder with that frame's
// sizes, rates and side information. The first success fixes the version, sampling rate and
// channel count for later calls. Channel, granule and side sizes are set before ReadSideInfo,
// which depends on them. Mp3IsTagFrame works from the same fields, so it needs a successful search
// first.
const uint32_t s_bitRates[2][15] = {
    {0, 8000, 16000, 24000, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 144000, 160000},
    {0, 32000, 40000, 48000, 56000, 64000, 80000, 96000, 112000, 128000, 160000, 192000, 224000, 256000, 320000},
};
const uint32_t s_sampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

Mp3Header ParseHeader(uint32_t h) {
    Mp3Header hd;
    hd.m_mpeg25 = ((h >> 20) & 1) ? 0 : 1;
    hd.m_id = (h >> 19) & 1;
    hd.m_layer = (h >> 17) & 3;
    hd.m_protection = (h >> 16) & 1;
    hd.m_bitRateIndex = (h >> 12) & 15;
    hd.m_sampleRateIndex = (h >> 10) & 3;
    hd.m_padding = (h >> 9) & 1;
    hd.m_private = (h >> 8) & 1;
    hd.m_mode = (h >> 6) & 3;
    hd.m_modeExtension = (h >> 4) & 3;
    hd.m_copyright = (h >> 3) & 1;
    hd.m_original = (h >> 2) & 1;
    hd.m_emphasis = h & 3;
    return hd;
}

// Fields are read in bitstream order, so none can be moved or skipped. Their widths use up
// m_sideBytes exactly: MPEG-1 stereo takes 9 + 3 + 8 bits plus four granule records of 59, which
// is 256 bits or 32 bytes.
void ReadSideInfo(Mp3Decoder* mp, const uint8_t* side) {
    Mp3Bits bits = {side, mp->m_sideBytes, 0};
    const bool mpeg1 = mp->m_header.m_id == 1;
    const uint32_t channels = mp->m_channels;
    if (mpeg1) {
        mp->m_mainDataBegin = (uint16_t)bits.Get(9);
        mp->m_privateBits = (uint8_t)bits.Get(channels == 1 ? 5 : 3);
        for (uint32_t ch = 0; ch < channels; ++ch)
            for (uint32_t band = 0; band < 4; ++band)
                mp->m_scfsi[ch][band] = (uint8_t)bits.Get1();
    } else {
        mp->m_mainDataBegin = (uint16_t)bits.Get(8);
        mp->m_privateBits = (uint8_t)bits.Get(channels == 1 ? 1 : 2);
    }
    for (uint32_t gr = 0; gr < mp->m_granules; ++gr) {
        for (uint32_t ch = 0; ch < channels; ++ch) {
            Mp3GranuleInfo& g = mp->m_granule[gr][ch];
            // Clearing first gives the fields a branch skips a known value: with window switching
            // the region counts and third table stay 0, and outside MPEG-1 so does m_preflag.
            g = {};
            g.m_part23Length = (uint16_t)bits.Get(12);
            g.m_bigValues = (uint16_t)bits.Get(9);
            g.m_globalGain = (uint16_t)bits.Get(8);
            g.m_scalefacCompress = (uint16_t)bits.Get(mpeg1 ? 4 : 9);
            g.m_windowSwitching = (uint8_t)bits.Get1();
            // Both branches consume 22 bits (2 + 1 + 10 + 9 or 15 + 4 + 3), so the flags after
            // them keep their place.
            if (g.m_windowSwitching) {
                g.m_blockType = (uint8_t)bits.Get(2);
                g.m_mixedBlock = (uint8_t)bits.Get1();
                g.m_tableSelect[0] = (uint8_t)bits.Get(5);
                g.m_tableSelect[1] = (uint8_t)bits.Get(5);
                for (int w = 0; w < 3; ++w)
                    g.m_subblockGain[w] = (uint8_t)bits.Get(3);
            } else {
                for (int r = 0; r < 3; ++r)
                    g.m_tableSelect[r] = (uint8_t)bits.Get(5);
                g.m_region0Count = (uint8_t)bits.Get(4);
                g.m_region1Count = (uint8_t)bits.Get(3);
            }
            if (mpeg1)
                g.m_preflag = (uint8_t)bits.Get1();
            g.m_scalefacScale = (uint8_t)bits.Get1();
            g.m_count1Table = (uint8_t)bits.Get1();
        }
    }
}

}  // namespace

bool Mp3FindFrame(Mp3Decoder* mp, uint32_t start) {
    ByteReader reader(mp->m_data, mp->m_bytes);
    for (uint32_t pos = start;; ++pos) {
        if (pos - start > MP3_SEARCH_LIMIT)
            return false;
        if (!reader.Seek(pos))
            return false;
        const uint8_t* bytes = reader.Take(4);
        if (!bytes)
            return false;
        // The sync pattern is eleven set bits. The next bit is left out of the test because
        // ParseHeader takes it as the MPEG-2.5 flag.
        if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0)
            continue;
        // Rejecting bit rate index 15 and sampling rate index 3 also keeps the later lookups
        // inside their tables, which have 15 and 3 columns.
        const Mp3Header hd = ParseHeader(ByteLoadU32Be(bytes));
        // The MPEG-2.5 flag with the MPEG-1 id is a reserved version, whose
        // frames would outgrow the reservoir.
        if (hd.m_bitRateIndex == 15 || hd.m_sampleRateIndex == 3 || hd.m_layer != 1 || (hd.m_mpeg25 && hd.m_id))
            continue;
        // Channel counts are compared, not modes, so a stream may switch between stereo and joint
        // stereo from frame to frame.
        const uint32_t channels = hd.m_mode == 3 ? 1 : 2;
        if (mp->m_firstSet && (hd.m_id != mp->m_first.m_id || hd.m_mpeg25 != mp->m_first.m_mpeg25 ||
                                  hd.m_sampleRateIndex != mp->m_first.m_sampleRateIndex ||
                                  channels != mp->m_firstChannels))
            continue;

        // From here the decoder's fields are overwritten, so a false return for a truncated CRC or
        // side information leaves them partly updated; m_first is untouched by then.
        mp->m_header = hd;
        for (int i = 0; i < 4; ++i)
            mp->m_headerBytes[i] = bytes[i];
        mp->m_crc = 0;
        mp->m_headerSize = 4;
        // A protection bit of 0 means a 16-bit CRC follows the header. It is stored here, not
        // compared.
        if (!hd.m_protection) {
            const uint8_t* crc = reader.Take(2);
            if (!crc)
                return false;
            mp->m_crc = (uint16_t)(crc[0] << 8 | crc[1]);
            mp->m_headerSize = 6;
        }
        const bool mpeg1 = hd.m_id == 1;
        mp->m_channels = channels;
        mp->m_granules = mpeg1 ? 2 : 1;
        mp->m_sideBytes = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
        const uint8_t* side = reader.Take(mp->m_sideBytes);
        if (!side)
            return false;
        mp->m_bitRate = s_bitRates[mpeg1 ? 1 : 0][hd.m_bitRateIndex];
        mp->m_sampleRate = s_sampleRates[mpeg1 ? 0 : (hd.m_mpeg25 ? 2 : 1)][hd.m_sampleRateIndex];
        // The factor is samples per frame over 8: 1152 / 8 = 144, or 576 / 8 = 72. At 128000 bit/s
        // and 44100 Hz the division gives 417, and padding makes it 418.
        mp->m_frameBytes = mp->m_bitRate * (mpeg1 ? 144 : 72) / mp->m_sampleRate + hd.m_padding;
        const uint32_t overhead = mp->m_sideBytes + mp->m_headerSize;
        // The clamp keeps the unsigned subtraction from wrapping. Bit rate index 0 gives a rate of
        // 0, so the frame size is just the padding and m_mainBytes becomes 0.
        mp->m_mainBytes = mp->m_frameBytes > overhead ? mp->m_frameBytes - overhead : 0;
        ReadSideInfo(mp, side);
        if (!mp->m_firstSet) {
            mp->m_first = hd;
            mp->m_firstChannels = (uint8_t)channels;
            mp->m_firstSet = 1;
        }
        // The reader has passed header, CRC and side information, so m_pos is where the main data
        // starts, not the frame.
        mp->m_pos = (uint32_t)reader.Offset();
        return true;
    }
}

bool Mp3IsTagFrame(const Mp3Decoder* mp) {
    for (uint32_t gr = 0; gr < mp->m_granules; ++gr)
        for (uint32_t ch = 0; ch < mp->m_channels; ++ch)
            if (mp->m_granule[gr][ch].m_part23Length)
                return false;
    // Undoes the advance made by Mp3FindFrame. For a frame at 0 with 32 side bytes and a CRC,
    // m_pos is 38 and the places tried are 36 and 38; without a CRC both are 36.
    const uint32_t frameStart = mp->m_pos - mp->m_sideBytes - mp->m_headerSize;
    // Encoders put the tag right after the side information counted from the
    // header, so a protected frame's CRC shifts the side information over
    // the tag's first two bytes' place; either place is taken.
    for (uint32_t at : {frameStart + 4 + mp->m_sideBytes, mp->m_pos}) {
        ByteReader reader(mp->m_data, mp->m_bytes);
        // The four tag bytes must end within this frame, so a match in the next one doesn't count.
        // The 64-bit sums can't wrap.
        if ((uint64_t)at + 4 > (uint64_t)frameStart + mp->m_frameBytes || !reader.Seek(at))
            continue;
        const uint8_t* tag = reader.Take(4);
        if (tag && (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
            return true;
    }
    return false;
}
