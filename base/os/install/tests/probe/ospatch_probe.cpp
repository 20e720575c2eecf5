// Started by the patch tests: takes part in the self-patching flow and notes
// each run in a marker file.
//   ospatch_probe --plain <marker>
//   ospatch_probe --install <marker> <new image> <target>
//   ospatch_probe --setup <marker> <new image>   (installs the image over itself)
// and, installed, answers as the installed program does:
//   ospatch_probe --records <marker> <territory> <chapter>
//   ospatch_probe --uninstall <marker>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/os/install/ininstall.h"
#include "base/os/oscmd.h"
#include "base/os/ospatch.h"
#include "base/os/ospath.h"
#include "base/os/osstr.h"

namespace {

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void InitOnce() {
    static const char* const texts[INSTALL_STRINGS] = {
        "TARNHOLLOW", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
        "Error: unable to create folder.", "OK", "Cancel", "", "Tarnhollow Web Site",
        "Tarnhollow Support Web Site", "http://www.tarnhollow.example/", "https://support.tarnhollow.example/",
        "", "Uninstall Successful"};
    InstallInit(texts, nullptr);
    // The test's folder for every user's programs, as the test has it.
    if (const char* shared = getenv("TQ_TEST_SHARED_PROGRAMS"))
        InstallSetSharedProgramFolder(shared);
}

// What the installed program finds of its installation, before and after
// recording a territory and a chapter.
int Records(const char* marker, int territory, int chapter) {
    InitOnce();
    char16_t path[MAX_PATH];
    char native[MAX_PATH * 4];
    OsPathToNative(InstallGetPath(MAX_PATH, path) ? path : u"", native, sizeof(native));
    std::ofstream out(marker, std::ios::app);
    out << "path=" << native << " territory=" << InstallGetTerritory();
    InstallSetTerritory((uint32_t)territory);
    InstallSetChapter((unsigned)chapter);
    out << " then " << InstallGetTerritory() << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    OsSetCommandLine(argc, argv);
    if (argc < 3)
        return 2;
    std::string first = argv[1];
    if (first == "--records" && argc >= 5)
        return Records(argv[2], atoi(argv[3]), atoi(argv[4]));
    if (first == "--uninstall") {
        InitOnce();
        InstallUninstall();
        return 0;
    }
    if (!OsPatchStartup())
        return 0;
    char16_t self[MAX_PATH];
    PathGetProgramFile(self, MAX_PATH);
    char selfNative[MAX_PATH * 4];
    OsPathToNative(self, selfNative, sizeof(selfNative));
    std::string mode = argv[1];
    std::string note = selfNative;
    bool install = false;
    if ((mode == "--install" && argc >= 5) || (mode == "--setup" && argc >= 4)) {
        std::string image = ReadFile(argv[3]);
        if (ReadFile(selfNative) == image) {
            note += " new";
        } else {
            note += " old";
            install = true;
        }
    }
    for (int i = 1; i < argc; ++i)
        note += std::string(" ") + argv[i];
    {
        std::ofstream out(argv[2], std::ios::app);
        out << note << "\n";
    }
    if (install && mode == "--setup") {
        InitOnce();
        std::string image = ReadFile(argv[3]);
        return InstallRun(image.data(), (unsigned)image.size(), self, false) ? 0 : 1;
    }
    if (install) {
        std::string image = ReadFile(argv[3]);
        char16_t target[MAX_PATH];
        OsPathFromNative(argv[4], target, MAX_PATH);
        return OsPatchInstall(image.data(), (unsigned)image.size(), target, false) ? 0 : 1;
    }
    return 0;
}
