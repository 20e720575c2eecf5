// Streams through Mp3Open and Mp3Decode as the decode thread drives them:
// room for one frame from Mp3GetFrameBytes (or, by the first byte's choice,
// a byte less, which must give -2 and lose nothing else), and re-opening
// once part way, as looping sounds do. Every call that gives PCM gives one
// frame's bytes, and the calls end within a count the size bounds. The
// dictionary of frame headers beside this file is used unless another is
// named.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/sound/mp3/mp3api.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    Mp3Startup();
    for (int i = 1; i < *argc; ++i)
        if (std::strncmp((*argv)[i], "-dict=", 6) == 0)
            return 0;
    static std::vector<char*> args;
    static char dict[] = "-dict=" TQ_MP3_FUZZ_DICT;
    args.assign(*argv, *argv + *argc);
    args.push_back(dict);
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF)
        return 0;
    const uint8_t options = data[0];
    // Exact-size copy, so that a read past the end is seen.
    std::vector<uint8_t> input(data + 1, data + size);
    const uint32_t bytes = (uint32_t)input.size();
    const uint8_t* stream = bytes ? input.data() : nullptr;
    Mp3Decoder* mp = new Mp3Decoder;
    WAVEFORMATEX format;
    if (Mp3Open(mp, stream, bytes, &format)) {
        if (format.nChannels != 1 && format.nChannels != 2)
            __builtin_trap();
        const uint32_t frame = Mp3GetFrameBytes(format.nSamplesPerSec, format.nChannels, 2);
        std::vector<uint8_t> out(frame);
        const uint32_t reopenAt = options & 0x0F;
        const bool short1 = options & 0x10;
        size_t calls = 0;
        bool reopened = false;
        for (;;) {
            // A frame is at least 13 bytes; re-opening decodes the calls
            // before it once more.
            if (++calls > bytes / 13 + 4 + reopenAt)
                __builtin_trap();
            if (!reopened && reopenAt && calls == reopenAt) {
                reopened = true;
                WAVEFORMATEX again;
                if (!Mp3Open(mp, stream, bytes, &again) || again.nChannels != format.nChannels ||
                    again.nSamplesPerSec != format.nSamplesPerSec)
                    __builtin_trap();
            }
            uint8_t* dst = out.data();
            uint32_t room = (short1 && calls == 1) ? frame - 1 : frame;
            const uint32_t given = room;
            const int32_t result = Mp3Decode(mp, &dst, &room);
            if (result == 0)
                break;
            if (result == -2) {
                if (room != given || dst != out.data() || given >= frame)
                    __builtin_trap();
                continue;
            }
            if (result != 1 || room != 0 || dst != out.data() + frame)
                __builtin_trap();
        }
    }
    delete mp;
    return 0;
}
