// Compresses a file with the program's own compressor: dn_pack IN OUT. The
// output is the stored form when compressing saves nothing.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/compress/cmpapi.h"

// Reads IN whole into memory, compresses it and unpacks the result again to compare it with the
// input. OUT is opened only after that check, so a mismatch leaves an existing OUT untouched.
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN OUT\n", argv[0]);
        return 1;
    }
    FILE* in = fopen(argv[1], "rb");
    if (!in)
        return 1;
    std::vector<uint8_t> data;
    // c is an int so that a 0xFF byte is not taken for EOF.
    for (int c; (c = fgetc(in)) != EOF;)
        data.push_back((uint8_t)c);
    fclose(in);
    std::vector<uint8_t> out(data.size());
    uint32_t bytes = 0;
    CmpCompress(out.data(), &bytes, data.data(), (uint32_t)data.size(), nullptr, 0, 0);
    // Equal size counts as no saving: 100 bytes packed to 100 are stored as they came, packed to
    // 99 they stay packed.
    if (!bytes || bytes >= data.size()) {
        out = data;
        bytes = (uint32_t)data.size();
    }
    std::vector<uint8_t> check(data.size());
    if (!CmpDecompress(check.data(), (uint32_t)check.size(), out.data(), bytes, nullptr, 0) || check != data) {
        fprintf(stderr, "%s: the packed form does not unpack\n", argv[1]);
        return 1;
    }
    FILE* f = fopen(argv[2], "wb");
    if (!f || fwrite(out.data(), 1, bytes, f) != bytes)
        return 1;
    fclose(f);
    return 0;
}
