// The user interface's pictures of model files: from the archive's image and
// mask streams (unpacked from the model when missing) or from a model file's
// image chunk, with the placeholder for pictures that do not decode.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"
#include "engine/gr/grimage.h"
#include "engine/gr/gruitex.h"
#include "engine/gr/img/imgcalc.h"
#include "engine/gr/tests/grtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Global because the log sink is a plain function that receives no object to store into. SetUp
// empties it before the sink is installed.
std::vector<std::u16string> s_logged;

void Capture(int, const char16_t* text) {
    s_logged.emplace_back(text);
}

// Gives each test a fresh archive in a directory of its own and makes it the default one. Textures
// a test loads have to be closed before it ends, since TearDown expects no texture data to be
// left.
class GrUiTexture : public GrTest {
protected:
    std::filesystem::path dir;
    HArchive archive = nullptr;
    std::mt19937 rng{7};

    void SetUp() override {
        GrTest::SetUp();
        // The random suffix keeps test processes that run at the same time out of each other's
        // archive.
        dir = std::filesystem::temp_directory_path() / ("tquitex-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir);
        std::u16string path = Path("Tq.dat");
        int error = 0;
        archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_TRUE(archive) << error;
        // Store and the ArchiveHasFile check pass a null archive and rely on this default.
        ArchiveSetDefault(archive);
        s_logged.clear();
        LogSinkInstall(Capture);
    }
    void TearDown() override {
        LogSinkRemove(Capture);
        // TearDown also runs when the assertion in SetUp failed, so the archive may still be null.
        // It is closed before its directory is deleted.
        if (archive)
            HandleClose(archive);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(IGrTextureGetDataCount(), 0u);
        GrTest::TearDown();
    }
    // Widens the path one byte at a time, which is right for ASCII paths.
    std::u16string Path(const std::string& name) {
        std::string p = (dir / name).string();
        return std::u16string(p.begin(), p.end());
    }
    // An ATEX file of random "DXT1" blocks, and its level 0.
    Bytes Image(Coord2u dims, Bytes* level0 = nullptr) {
        uint8_t** bits = GrImageAlloc(GR_FMT_DXT1, &dims, 1, nullptr);
        // DXT1 takes 8 bytes per block of 4 x 4, so 16 x 16 gives 128 bytes and 8 x 8 gives 32.
        size_t size = (size_t)ImgCalcLevelSize(GR_FMT_DXT1, dims, 0);
        for (size_t i = 0; i < size; ++i)
            bits[0][i] = (uint8_t)rng();
        TArray<uint8_t> file;
        EXPECT_TRUE(GrImageWriteMemory(&file, u"atex", bits, nullptr, GR_FMT_DXT1, &dims, 1));
        if (level0)
            level0->assign(bits[0], bits[0] + size);
        GrImageFree(bits);
        return Bytes(file.Ptr(), file.Term());
    }
    // The image chunk: version, a word, 1, the offset of the image file.
    static Bytes ImageChunk(const Bytes& image, uint32_t version = 1, uint32_t offset = 16) {
        // The vector starts zeroed, so the word at 4 stays 0. The image is appended at 16 whatever
        // offset is written, which lets a test store an offset that does not match.
        Bytes chunk(16);
        ByteStoreU32(chunk.data(), version);
        ByteStoreU32(chunk.data() + 8, 1);
        ByteStoreU32(chunk.data() + 12, offset);
        chunk.insert(chunk.end(), image.begin(), image.end());
        return chunk;
    }
    static Bytes Model(uint8_t type, const std::vector<std::pair<uint32_t, Bytes>>& chunks) {
        HRiff riff = RiffCreate(type);
        for (const auto& c : chunks) {
            // The returned array belongs to the chunk being written, and the bytes go in before
            // the matching end call.
            TArray<uint8_t>* out = RiffChunkWriteBegin(riff, c.first);
            out->Append(c.second.data(), (uint32_t)c.second.size());
            RiffChunkWriteEnd(riff, c.first);
        }
        TArray<uint8_t> saved;
        RiffSave(riff, &saved);
        HandleClose(riff);
        return Bytes(saved.Ptr(), saved.Term());
    }
    void Store(uint32_t fileId, uint8_t stream, const Bytes& bytes) {
        int error = 0;
        HFile file = FileOpenArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    std::u16string Disk(const std::string& name, const Bytes& bytes) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream((dir / name).string(), std::ios::binary).write((const char*)bytes.data(), bytes.size());
        return Path(name);
    }
    static CIGrTexture2dData* Data(HGrTexture texture) {
        return static_cast<CIGrTexture2dData*>(TextureObject(texture)->m_data);
    }
    // Dimensions once loaded (a blocking completion).
    static Coord2u Loaded(HGrTexture texture) {
        Coord2u dims;
        uint32_t levels, flags;
        Data(texture)->GetInfo(&dims, &levels, &flags);
        return dims;
    }
    static bool IsMissingTexture(HGrTexture texture) {
        CIGrTexture2dData* data = Data(texture);
        // A 4 x 4 DXT1 picture is a single block of 8 bytes, so this comparison covers the whole
        // level.
        static const uint8_t WHITE[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
        return data->m_format == GR_FMT_DXT1 && data->m_dims.x == 4 && data->m_dims.y == 4 &&
               (data->m_flags & GR_TEXTURE_ENABLE_MODIFICATION) && !memcmp(data->m_bits[0], WHITE, 8);
    }
};

TEST_F(GrUiTexture, ArchivePicturesComeFromTheModelsStreams) {
    Bytes level0;
    // The different sizes, 16 and 32, show which of the two images ended up in which texture.
    Bytes picture = Image({16, 16}, &level0), mask = Image({32, 32});
    struct Case {
        const char* name;
        uint32_t fileId;
        bool withMask;   // the model has a mask chunk
        bool unpacked;   // streams 1 and 12 are there before the call
    };
    const Case cases[] = {{"packed with a mask", 0x10001, true, false},
                          {"packed without a mask", 0x10002, false, false},
                          {"already unpacked", 0x10003, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture in chunk 4003 carries the 16-byte header, while the mask in chunk 4010 is a
        // bare image file.
        std::vector<std::pair<uint32_t, Bytes>> chunks = {{4003, ImageChunk(picture)}};
        if (c.withMask)
            chunks.push_back({4010, mask});
        if (c.unpacked) {
            // Stream 0 is of no use: only the unpacked streams can serve.
            Store(c.fileId, 1, ImageChunk(picture));
            Store(c.fileId, 12, mask);
        } else {
            Store(c.fileId, 0, Model(5, chunks));
        }
        char16_t name[3];
        FileIdToName(c.fileId, name);
        // The value 1 is neither null nor a texture. It shows whether the call wrote to the
        // output, and it must never be closed.
        HGrTexture texture = nullptr, maskTexture = (HGrTexture)1;
        UiTextureLoad(name, &texture, GR_TEXTURE_NO_MIPS, c.withMask ? &maskTexture : nullptr, 0);
        ASSERT_TRUE(texture);
        // For the packed cases just stream 0 was stored, so finding stream 1 proves that the load
        // unpacked the model into the archive.
        EXPECT_TRUE(ArchiveHasFile(nullptr, c.fileId, 1));
        EXPECT_EQ(Data(texture)->m_dims.x, 16u);
        // One level, because mips were declined; the models on disk below are loaded without that
        // flag and get four.
        EXPECT_EQ(Data(texture)->m_levels, 1u);
        EXPECT_EQ(memcmp(Data(texture)->m_bits[0], level0.data(), level0.size()), 0);
        if (c.withMask) {
            ASSERT_TRUE(maskTexture);
            // The mask's size is asked for through Loaded, which completes the load first; the
            // picture's fields above are read directly.
            EXPECT_EQ(Loaded(maskTexture).x, 32u);
            HandleClose(maskTexture);
        }
        HandleClose(texture);
        // Without the mask's stream, a mask asked for stays none.
        if (!c.withMask) {
            maskTexture = (HGrTexture)1;
            // Either output may be null. Here the mask alone is requested, and the marker must be
            // replaced by null.
            UiTextureLoad(name, nullptr, 0, &maskTexture, 0);
            EXPECT_EQ(maskTexture, nullptr);
        }
    }
    // An id of which the archive holds nothing gives nothing.
    char16_t name[3];
    FileIdToName(0x10009, name);
    HGrTexture texture = (HGrTexture)1, maskTexture = (HGrTexture)1;
    UiTextureLoad(name, &texture, 0, &maskTexture, 0);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(maskTexture, nullptr);
}

TEST_F(GrUiTexture, ModelFilesOnDiskAndTheirBrokenPictures) {
    Bytes level0;
    Bytes picture = Image({8, 8}, &level0);
    Bytes odd(picture);
    ByteStoreU16(odd.data() + 8, 12);  // 12 x 8: no texture has such sides
    // NONE means that no texture is made, MISSING that the placeholder stands in. A bad container
    // or chunk header gives the first; a good header whose image cannot be used gives the second.
    enum Outcome { NONE, PICTURE, MISSING };
    struct Case {
        const char* name;
        Bytes content;
        Outcome outcome;
    };
    // The offset check has its edges here: 12 lies inside the 16-byte header and 216 beyond the
    // chunk, so neither gives a texture. An offset of 16 in a chunk of exactly 16 bytes is
    // accepted, and the empty image then fails to decode.
    const Case cases[] = {
        {"model of type 2", Model(2, {{4003, ImageChunk(picture)}}), PICTURE},
        {"model of type 5", Model(5, {{1, Bytes(4)}, {4003, ImageChunk(picture)}}), PICTURE},
        {"first word 0", Model(5, {{4003, ImageChunk(picture, 0)}}), NONE},
        {"image offset inside the header", Model(5, {{4003, ImageChunk(picture, 1, 12)}}), NONE},
        {"image offset past the chunk", Model(5, {{4003, ImageChunk(picture, 1, 16 + 200)}}), NONE},
        {"chunk of 12 bytes", Model(5, {{4003, Bytes(12, 1)}}), NONE},
        {"no image chunk", Model(5, {{4010, picture}}), NONE},
        {"container of type 3", Model(3, {{4003, ImageChunk(picture)}}), NONE},
        {"an image file itself", picture, NONE},
        {"image that does not decode", Model(5, {{4003, ImageChunk(Bytes(40, 0x41))}}), MISSING},
        {"empty image at the chunk's end", Model(5, {{4003, ImageChunk(Bytes())}}), MISSING},
        {"image of sides no texture has", Model(5, {{4003, ImageChunk(odd)}}), MISSING},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string path = Disk("model" + std::to_string(i++) + ".mdl", c.content);
        HGrTexture texture = (HGrTexture)1, mask = (HGrTexture)1;
        UiTextureLoad(path.c_str(), &texture, 0, &mask, 0);
        // Holds for all cases, even for the model that has a 4010 chunk: a model file on disk
        // yields no mask.
        EXPECT_EQ(mask, nullptr);
        if (c.outcome == NONE) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_TRUE(texture);
        if (c.outcome == MISSING) {
            EXPECT_TRUE(IsMissingTexture(texture));
        } else {
            EXPECT_EQ(Data(texture)->m_dims.x, 8u);
            // The file stores one level, but without the no-mips flag an 8 x 8 texture has four:
            // 8, 4, 2 and 1. Level 0 must still be the file's own blocks.
            EXPECT_EQ(Data(texture)->m_levels, 4u);
            EXPECT_EQ(memcmp(Data(texture)->m_bits[0], level0.data(), level0.size()), 0);
        }
        HandleClose(texture);
    }
    HGrTexture texture = (HGrTexture)1;
    UiTextureLoad(Path("absent.mdl").c_str(), &texture, 0, nullptr, 0);
    EXPECT_EQ(texture, nullptr);
}

}  // namespace
