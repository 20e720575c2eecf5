// Writes the decoder target's seed corpus: real streams, plain and against
// old data, each behind the target's four header bytes. Run with the corpus
// folder as its argument; the seeds are kept in the repository.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/compress/cmpapi.h"

namespace {

std::vector<uint8_t> Content(unsigned seed, unsigned bytes) {
    std::vector<uint8_t> out;
    const char* words[] = {"keep ", "moss ", "gate ", "tower ", "\r\n", "0123 ", "\x01\x02\xFF"};
    while (out.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        std::string w = words[(seed >> 16) % 7];
        out.insert(out.end(), w.begin(), w.end());
    }
    out.resize(bytes);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 1;
    }
    const unsigned sizes[] = {1, 17, 300, 4000, 20000};
    int n = 0;
    for (unsigned size : sizes) {
        for (unsigned oldBlocks : {0u, 2u}) {
            std::vector<uint8_t> src = Content(size, size);
            uint32_t oldBytes = oldBlocks << 9;
            // The old data the target makes for this header.
            std::vector<uint8_t> old(oldBytes);
            for (uint32_t i = 0; i < oldBytes; ++i)
                old[i] = (uint8_t)(i * 131 + (i >> 7));
            if (oldBytes)
                for (uint32_t i = 0; i < size && i < oldBytes; i += 3)
                    src[i] = old[i];
            std::vector<uint8_t> packed(size * 2 + 64);
            uint32_t packedBytes = 0;
            CmpCompress(packed.data(), &packedBytes, src.data(), size, oldBytes ? old.data() : nullptr, oldBytes,
                        0);
            std::vector<uint8_t> seed = {(uint8_t)((size - 1) & 0xFF), (uint8_t)((size - 1) >> 8), 0,
                                         (uint8_t)oldBlocks};
            if (size - 1 > 0xFFFF)
                continue;
            seed.insert(seed.end(), packed.begin(), packed.begin() + packedBytes);
            std::string path = std::string(argv[1]) + "/stream" + std::to_string(n++);
            FILE* f = fopen(path.c_str(), "wb");
            if (!f)
                return 1;
            fwrite(seed.data(), 1, seed.size(), f);
            fclose(f);
        }
    }
    return 0;
}
