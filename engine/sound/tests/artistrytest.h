// A registry of the test's own and the music plug-in stand-ins, reset to
// their first answers for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/os/osreg.h"
#include "engine/sound/artistry/artistry.h"
#include "engine/sound/tests/artistrydouble.h"
#include "platform/portal/portalload.h"
#include "platform/registry/registry.h"

class ArtistryFixture : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tqartistry.XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
        RegistrySetHiveFile(REGISTRY_HIVE_USER, (m_dir + "/user.reg").c_str());
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, (m_dir + "/machine.reg").c_str());
    }
    void TearDown() override {
        ArtistryUnload();
        for (PlatLibrary* library : m_held)
            PlatLibraryFree(library, nullptr, 0);
        m_held.clear();
        RegistrySetHiveFile(REGISTRY_HIVE_USER, nullptr);
        RegistrySetHiveFile(REGISTRY_HIVE_MACHINE, nullptr);
        ASSERT_EQ(system(("rm -rf " + m_dir).c_str()), 0);
    }

    void SetMusicPath(const std::string& folder) {
        char16_t wide[MAX_PATH];
        OsPathFromNative(folder.c_str(), wide, MAX_PATH);
        RegKey key = RegKeyCreate(REG_ROOT_CURRENT_USER, u"Software\\Artistry", KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        RegValueWriteString(key, u"MusicPath", wide);
        RegKeyClose(key);
    }

    // The stand-in in the folder, held open by the test so that its state
    // stays while the loader loads and unloads it; reset to its defaults.
    ArtistryDouble* DoubleState(const std::string& folder) {
        const std::string path = folder + "/ds_Tarnhollow.so";
        char error[256] = {};
        PlatLibrary* library = PlatLibraryLoad(path.c_str(), error, sizeof(error));
        EXPECT_TRUE(library) << error;
        if (!library)
            return nullptr;
        m_held.push_back(library);
        auto state = reinterpret_cast<ArtistryDoubleStateProc>(PlatLibraryFind(library, "ArtistryDoubleState"));
        EXPECT_TRUE(state);
        if (!state)
            return nullptr;
        *state() = ArtistryDoubleDefaults();
        return state();
    }

    // The working stand-in, loaded and ready.
    ArtistryDouble* LoadDouble() {
        ArtistryUnload();
        ArtistryDouble* state = DoubleState(TQ_ARTISTRY_DOUBLE);
        SetMusicPath(TQ_ARTISTRY_DOUBLE);
        EXPECT_TRUE(ArtistryLoad());
        return state;
    }

    std::string m_dir;
    std::vector<PlatLibrary*> m_held;
};
