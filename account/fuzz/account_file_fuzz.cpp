// Template files of any bytes: the store scans them, reads them and renames
// them without a fatal assertion; a file that does not decode is never
// renamed and stays on disk.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "account/cli/acctcliint.h"
#include "base/os/exe/exeio.h"
#include "base/os/ospath.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/path.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"

namespace fs = std::filesystem;

namespace {

// Built on the first input and kept for the whole process, so the frame root is created once. The
// process id in the folder name keeps parallel fuzzers apart.
fs::path Home() {
    static const fs::path home = [] {
        fs::path path = fs::temp_directory_path() / ("account_file_fuzz_" + std::to_string(getpid()));
        fs::create_directories(path);
        // Removes the folder at a normal exit. An abort runs no static destructors, so after a
        // failed check the files are still there to look at.
        static const struct Cleanup {
            fs::path path;
            ~Cleanup() { fs::remove_all(path); }
        } s_cleanup{path};
        setenv("XDG_DATA_HOME", path.c_str(), 1);
        FrameCreateRoot();
        return path;
    }();
    return home;
}

// Asks the store for its own folder, so the input is written where the scan will look.
fs::path Folder(uint32_t type) {
    char16_t folder[MAX_PATH];
    AccountCliTemplateGetFolder(type, ACCOUNT_TEMPLATE_STORE_LOCAL, folder);
    char native[1024];
    if (!OsPathToNative(folder, native, sizeof(native)))
        abort();
    return fs::path(native);
}

// The file layer writes behind a save; the next input starts once it has
// let the renamed file go, as a player's next session would.
void Settle(const fs::path& path) {
    const std::string narrow = path.string();
    const std::u16string wide(narrow.begin(), narrow.end());
    char16_t full[MAX_PATH];
    if (!PathFromString(full, wide.c_str(), MAX_PATH))
        abort();
    // The lock's scope ends before the sleep, so it is not held while waiting. A file still held
    // after 5000 polls counts as a failure.
    for (int i = 0; i < 5000; ++i) {
        {
            FileLayerScope lock;
            if (!IoObjectFind(full))
                return;
        }
        ExeSleep(1);
    }
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    const fs::path home = Home();
    // A new context for each input, so no ids, records or loaded flags carry over from the last
    // one.
    PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
    for (uint32_t type = 0; type < ACCOUNT_TEMPLATE_TYPES; ++type) {
        const fs::path folder = Folder(type);
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "Input.txt", std::ios::binary).write((const char*)bytes, (std::streamsize)size);
        AccountCliTemplateLoad(type);
        uint32_t id = 0;
        // The scan goes by file name, so Input.txt must give a template whatever its bytes are.
        if (!AccountCliTemplateEnum(type, u"", &id))
            abort();
        // Starts at a value that equals none of the expected results, so a call that leaves the
        // error unset is noticed.
        uint32_t error = 99;
        bool read;
        if (type == ACCOUNT_TEMPLATE_TYPE_SKILL) {
            AccountTemplateDataSkill data;
            read = AccountCliTemplateSkillGet(id, &data, &error);
        } else {
            AccountTemplateDataEquip data;
            read = AccountCliTemplateEquipGet(id, &data, &error);
        }
        if (read != (error == ACCOUNT_TEMPLATE_ERROR_NONE))
            abort();
        AccountCliTemplateRename(id, u"Renamed", &error);
        const bool renamed = error == ACCOUNT_TEMPLATE_ERROR_NONE;
        // A file that decodes must have moved: Input.txt gone and Renamed.txt present. One that
        // does not decode must show exactly the reverse.
        if (renamed != read || fs::exists(folder / "Input.txt") == renamed ||
            fs::exists(folder / "Renamed.txt") != renamed)
            abort();
        Settle(folder / "Renamed.txt");
    }
    AccountCliContextDestroy(static_cast<AccountCliContext*>(PropGet(PROP_SLOT_ACCOUNT)));
    PropSet(PROP_SLOT_ACCOUNT, nullptr);
    return 0;
}
