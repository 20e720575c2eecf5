// The world map's tests over the graphics core's recording back end and an
// archive in memory: chunk, parchment and satellite files are written as
// the tests need them, and the archive's readiness can be held back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "const/constgame.h"
#include "engine/gr/ddi.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grimage.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/tests/recbackend.h"
#include "tests/support/testarchive.h"
#include "ui/game/map/tests/gmmapfake.h"

// The readiness wrapper in SetUp captures nothing, so what it reads lives at namespace scope.
// SetUp sets this back to true, so a test that holds files back does not affect the next one.
inline bool s_gmMapFilesReady = true;
// The unwrapped table, kept apart from m_api so that the wrapper can forward to it without calling
// itself.
inline FileArchiveApi s_gmMapTestArchive;

class GmMapGrTest : public GmMapTest {
protected:
    void SetUp() override {
        GmMapTest::SetUp();
        s_gmMapFilesReady = true;
        s_gmMapTestArchive = TestArchiveApi();
        m_api = s_gmMapTestArchive;
        m_api.fileIsReady = [](CIoObject* archive, uint32_t fileId, uint8_t stream, uint32_t opened) {
            return s_gmMapFilesReady && s_gmMapTestArchive.fileIsReady(archive, fileId, stream, opened);
        };
        // Installed before ArchiveOpen so that the archive is opened with the wrapped table in
        // place. The pointer is to a member, so TearDown resets it before the fixture goes away.
        FileSetArchiveApi(&m_api);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        GrTransformStacksInit();
        m_device = GrDeviceCreate(DDI_INTERFACE_D3D9, 0, nullptr);
        ASSERT_TRUE(m_device);
        DeviceDraws(true);
    }
    // Undoes SetUp from the device back: the property context is unset before it is destroyed, and
    // the archive closes while its table is still installed.
    void TearDown() override {
        HandleCloseSafe(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
        HandleCloseSafe(m_archive);
        FileSetArchiveApi(nullptr);
        GmMapTest::TearDown();
    }
    // Answers the device's material check (a flush succeeds on OK).
    void DeviceDraws(bool draws) {
        // The flag is captured by value because the answer is called long after this function
        // returns. With false only the material check fails; other commands still get OK.
        m_rec.answer = [draws](uint32_t, const RecRecord& record) -> uint32_t {
            return record.type == DDI_CMD_VALIDATE_MATERIAL && !draws ? DDI_RESULT_FAILED : DDI_RESULT_OK;
        };
    }
    static void Store(const char16_t* name, const std::vector<uint8_t>& bytes) {
        // A failed assertion leaves only Store, so the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(name);
        HFile file = FileOpenId(FileIdFromName(name), FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }
    static std::vector<uint8_t> Image(uint32_t side) {
        const Coord2u dims = {side, side};
        uint8_t** bits = GrImageAlloc(GR_FMT_ARGB_8888, &dims, 1, nullptr);
        TArray<uint8_t> file;
        EXPECT_TRUE(GrImageWriteMemory(&file, u"tga", bits, nullptr, GR_FMT_ARGB_8888, &dims, 1));
        GrImageFree(bits);
        return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
    }
    // Every chunk of the world's rectangle as a small image.
    static void StoreChunks(uint32_t world, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        const std::vector<uint8_t> image = Image(8);
        // The upper bounds are exclusive: 0, 0, 2, 2 stores four chunks, (0, 0) to (1, 1), and
        // equal bounds store none.
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                Store(ConstWorldMapGetChunkFile(world, x, y), image);
    }
    RecBackend m_rec;
    HGrDevice m_device = nullptr;
    FileArchiveApi m_api = {};
    HArchive m_archive = nullptr;
    PropContext* m_property = nullptr;
};
