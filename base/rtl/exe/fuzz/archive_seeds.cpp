// Writes the archive target's seed corpus: archives the manager itself wrote,
// with several files, streams (plain and compressed), links and deletes, so
// that the search starts from inputs that hold whole tables. Run with the
// corpus folder as its argument; the seeds are kept in the repository.
#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/exe/exearchive.h"
#include "base/rtl/exe/tests/archivefake.h"

namespace {

void Put(FakeArchiveFile* file, uint32_t fileId, uint32_t stream, const std::string& content, bool raw) {
    std::vector<uint8_t> packed(content.size() + ARCHIVE_TRAILER_BYTES + 64);
    uint32_t extra = 0;
    uint32_t bytes = ArchiveContentPack(content.data(), (uint32_t)content.size(), raw, packed.data(), &extra);
    uint32_t id;
    ArchiveMgrWriteStream(file->mgr, fileId, stream, &id, packed.data(), bytes, extra);
    file->Run();
}

std::string Text(unsigned seed, unsigned bytes) {
    std::string s;
    const char* words[] = {"stone ", "river ", "lantern ", "hollow ", "tarn ", "ash ", "\r\n"};
    while (s.size() < bytes) {
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 7];
    }
    s.resize(bytes);
    return s;
}

void Save(const FakeArchiveFile& file, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(file.bytes.data(), 1, file.bytes.size(), f);
    fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 1;
    }
    std::string dir = argv[1];
    for (unsigned variant = 0; variant < 6; ++variant) {
        FakeArchiveFile file;
        file.Open(true);
        file.Run();
        if (variant % 2)
            ArchiveMgrSetAutoFlush(file.mgr, false);
        unsigned files = 2 + variant * 3;
        for (unsigned i = 0; i < files; ++i) {
            uint32_t fileId = 0x100 + i * 7;
            Put(&file, fileId, 0, Text(i + variant, 40 + i * 90), i % 3 == 0);
            if (i % 2)
                Put(&file, fileId, 1 + i % 5, Text(i * 3, 12 + i), true);
            if (i % 4 == 3)
                Put(&file, fileId, 0, Text(i * 11, 300), false);  // rewritten
        }
        if (variant >= 2) {
            ArchiveMgrLinkFile(file.mgr, 0x9000, 0x100);
            ArchiveMgrLinkFile(file.mgr, 0x9001, 0x100 + 7);
        }
        if (variant >= 3) {
            ArchiveMgrDeleteFile(file.mgr, 0x100 + 14);
            ArchiveMgrDeleteFile(file.mgr, 0x9000);
        }
        ArchiveMgrSetAutoFlush(file.mgr, true);
        file.Run();
        file.Close();
        Save(file, dir + "/archive" + std::to_string(variant));
    }
    return 0;
}
