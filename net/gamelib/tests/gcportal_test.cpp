// The portal bridge writing the library out of the archive: the image goes
// beside the program, the same bytes are left alone, a read-only target
// gets a "TqA" copy that goes again at unloading; and the account cache's
// feature list and account data.
#include "net/gamelib/tests/gctest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "net/gamelib/gcaccountint.h"
#include "net/gamelib/gcportal.h"

namespace {

namespace fs = std::filesystem;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempCopies(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("TqA", 0) == 0)
            names.push_back(name);
    }
    return names;
}

class GcPortal : public GcTest {
protected:
    void SetUp() override {
        GcTest::SetUp();
        char pattern[] = "/tmp/tqportalXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        const std::string folder = m_folder.string();
        GcPortalSetFolder(std::u16string(folder.begin(), folder.end()).c_str());
    }
    void TearDown() override {
        GcTest::TearDown();
        GcPortalSetFolder(nullptr);
        std::error_code error;
        fs::permissions(m_folder / "TqLoginClient.so", fs::perms::owner_all, error);
        fs::remove_all(m_folder, error);
    }
    fs::path m_folder;
};

TEST_F(GcPortal, ArchiveImageIsWrittenOutOnce) {
    const Bytes scripted = ReadFile(TQ_PORTAL_SCRIPTED);
    const Bytes real = ReadFile(TQ_PORTAL_LIBRARY);
    ASSERT_FALSE(scripted.empty());
    ASSERT_NE(scripted, real);
    TestArchivePut(GC_FILE_PORTAL_LIBRARY, 0, scripted);
    // A copy left over from an earlier run goes.
    std::ofstream(m_folder / "TqA0badc0de.so") << "stale";
    StartPeer("gc-silent");
    Startup(m_peer.Port());
    InContext([] { EXPECT_TRUE(GcPortalIsLoaded()); });
    const fs::path target = m_folder / "TqLoginClient.so";
    EXPECT_EQ(ReadFile(target), scripted);
    EXPECT_TRUE(TempCopies(m_folder).empty());
    Shutdown();

    // The same bytes are not written again: a read-only target is fine.
    fs::permissions(target, fs::perms::owner_read);
    Startup(m_peer.Port());
    InContext([] { EXPECT_TRUE(GcPortalIsLoaded()); });
    EXPECT_TRUE(TempCopies(m_folder).empty());
    Shutdown();

}

TEST_F(GcPortal, ReadOnlyTargetWithOtherBytesGetsATemporaryCopy) {
    const Bytes scripted = ReadFile(TQ_PORTAL_SCRIPTED);
    const Bytes real = ReadFile(TQ_PORTAL_LIBRARY);
    const fs::path target = m_folder / "TqLoginClient.so";
    std::ofstream(target, std::ios::binary).write((const char*)scripted.data(), (std::streamsize)scripted.size());
    fs::permissions(target, fs::perms::owner_read);
    if (access(target.c_str(), W_OK) == 0)
        GTEST_SKIP() << "read-only files are writable for this user";
    // A temporary copy, loaded and deleted at unloading.
    StartPeer("gc-silent");
    TestArchivePut(GC_FILE_PORTAL_LIBRARY, 0, real);
    Startup(m_peer.Port());
    InContext([] { EXPECT_TRUE(GcPortalIsLoaded()); });
    const std::vector<std::string> copies = TempCopies(m_folder);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadFile(m_folder / copies[0]), real);
    EXPECT_EQ(ReadFile(target), scripted);
    Shutdown();
    EXPECT_TRUE(TempCopies(m_folder).empty());
}

TEST_F(GcPortal, ImageThatDoesNotLoadFailsTheBridge) {
    TestArchivePut(GC_FILE_PORTAL_LIBRARY, 0, Bytes(64, 0x5A));
    StartPeer("gc-silent");
    Startup(m_peer.Port());
    InContext([] { EXPECT_FALSE(GcPortalIsLoaded()); });
    EXPECT_EQ(LoggedContaining("Failed to load Portal .dll"), 1);
    EXPECT_TRUE(Logged("1:Portal initialize failed = 0"));
    Shutdown();
}

TEST(GcAccount, FeaturesSortByIdAndFindTheFirstOfEqualIds) {
    GcAccountReset();
    EXPECT_EQ(GcGetAccountFeature(5), 0u);
    // {u16 id, u16 value}: id in the low half.
    const uint32_t features[] = {0x00070009, 0x00010005, 0x00020005, 0x00030001, 0x0004FFFF};
    GcSetFeatures(features, std::size(features));
    EXPECT_EQ(GcGetAccountFeature(9), 7u);
    EXPECT_EQ(GcGetAccountFeature(5), 1u);
    EXPECT_EQ(GcGetAccountFeature(1), 3u);
    EXPECT_EQ(GcGetAccountFeature(0xFFFF), 4u);
    EXPECT_EQ(GcGetAccountFeature(6), 0u);
    // Many ids in falling order: a deep sort stays bounded.
    std::vector<uint32_t> many;
    for (uint32_t id = 5000; id > 0; --id)
        many.push_back(id | (id << 16));
    GcSetFeatures(many.data(), (uint32_t)many.size());
    EXPECT_EQ(GcGetAccountFeature(1234), 1234u);
    GcAccountReset();
}

TEST(GcAccount, AccountDataWaitsForTheLogin) {
    GcAccountReset();
    const uint8_t blob[4] = {1, 2, 3, 4};
    EXPECT_FALSE(GcStoreAccountData(sizeof(blob), blob));
    EXPECT_DEATH(
        {
            TArray<uint8_t> data;
            GcGetAccountData(&data);
        },
        "s_authDataError != NET_PENDING");
    // Delivered by a login: the same blob needs no request.
    GcAccountSetData(blob, sizeof(blob));
    GcAccountSetDataError(0);
    EXPECT_TRUE(GcStoreAccountData(sizeof(blob), blob));
    EXPECT_EQ(GcTransCount(), 0u);
    GcAccountReset();
}

}  // namespace
