// Disc descriptions ("CDROM.ini") as a user's disc may hold them, through
// the disc install: the input is the first disc's description, then, after
// a zero byte, what the drive holds when the second disc is asked for. Two
// fixture discs each hold one file. Whatever the numbers say, the install
// ends, the percentage stays within 0 to 100 and never goes back while one
// disc is copied, and the chapter is set only for a finished series.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alert/alertdlg.h"
#include "base/os/exe/exeio.h"
#include "base/os/osinput.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/path.h"
#include "base/rtl/str.h"
#include "download/dnint.h"
#include "download/download.h"

namespace {

constexpr uint32_t FIRST_FILE = 501;
constexpr uint32_t SECOND_FILE = 502;
constexpr uint32_t CODE_OK = 1;
constexpr uint32_t CODE_PERCENT = 2;

std::string s_root;
std::u16string s_source;
std::string s_second;
unsigned s_prompts;
uint32_t s_lastPercent;
bool s_chapterSet;

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

void WriteFile(const std::string& path, const void* data, size_t bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (bytes && std::fwrite(data, 1, bytes, f) != bytes)
        std::abort();
    std::fclose(f);
}

void MakeDisc(const std::string& name, uint32_t fileId, uint32_t bytes) {
    const std::u16string path = Wide(s_root + "/disc/setup/" + name);
    int error = 0;
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        std::abort();
    std::vector<uint8_t> data(bytes, (uint8_t)fileId);
    uint32_t opened = 0;
    ArchiveFileWrite(FileGetIoObject(archive), fileId, 0, data.data(), bytes, false, &opened);
    ArchiveFileClose(FileGetIoObject(archive), fileId, 0, &opened);
    HandleClose(archive);
}

void Press(DnDialog* dialog, uint32_t code) {
    AlertControl* control = dialog->FindControl(code);
    if (!control)
        std::abort();
    const int x = (control->m_rect.left + control->m_rect.right) / 2;
    const int y = (control->m_rect.top + control->m_rect.bottom) / 2;
    OsInputRecord down = {OS_INPUT_MOUSE_DOWN, x, y, 0, 0, nullptr};
    OsInputRecord up = {OS_INPUT_MOUSE_UP, x, y, 0, 0, nullptr};
    dialog->Input(&down);
    dialog->Input(&up);
}

// The user: puts in the second description at the first prompt, gives up at
// the next.
void Watch(uint32_t point, DnDialog* dialog) {
    if (point == DN_WATCH_DISC) {
        const uint32_t percent = dialog->FindControl(CODE_PERCENT)->Value();
        if (percent > 100 || percent < s_lastPercent)
            __builtin_trap();
        s_lastPercent = percent;
        return;
    }
    if (point != DN_WATCH_DISC_ASK)
        return;
    s_lastPercent = 0;  // the next disc counts anew when the series size is not believed
    if (s_prompts++) {
        DnSetWatch(nullptr);
        return;
    }
    WriteFile(s_root + "/disc/CDROM.ini", s_second.data(), s_second.size());
    Press(dialog, CODE_OK);
}

const DnOsApi s_os = {
    .patchStartup = [] { return 1u; },
    .patchInstall = [](const void*, unsigned, const char16_t*, bool) { return true; },
    .installRun = [](const void*, unsigned, const char16_t*, bool) { return false; },
    .checkAdmin = [] { return 1u; },
    .fileAllowAll = [](const char16_t*) {},
    .instanceLock = [](const char*, bool* timedOut) {
        *timedOut = false;
        return 0u;
    },
    .getSourceFolder = [](char16_t* dest, unsigned chars) { StrCopy(dest, s_source.c_str(), chars); },
    .browseFolder = [](unsigned, char16_t*) { return false; },
    .prepareFolder = [](void*, unsigned, char16_t*) { return false; },
    .getDefaultFolder = [](unsigned chars, char16_t* folder) { StrCopy(folder, u"", chars); },
    .getInstalledPath = [](unsigned chars, char16_t* path) {
        StrCopy(path, u"", chars);
        return false;
    },
    .setChapter = [](unsigned) { s_chapterSet = true; },
};

IoApi s_realApi;

void Setup() {
    // The prompt's wait for a user who has just given up is no work to fuzz.
    s_realApi = *IoApiGet();
    IoApi api = s_realApi;
    api.sleep = [](uint32_t) {};
    IoApiSet(api);
    char folder[] = "/tmp/dn_disc_fuzz.XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    s_root = folder;
    std::atexit([] {
        if (std::system(("rm -rf " + s_root).c_str()) != 0)
            std::fprintf(stderr, "%s stays\n", s_root.c_str());
    });
    if (std::system(("mkdir -p " + s_root + "/disc/setup").c_str()) != 0)
        std::abort();
    s_source = Wide(s_root + "/disc/setup");
    MakeDisc("Tq.dat", FIRST_FILE, 3000);
    MakeDisc("Tq2.dat", SECOND_FILE, 5000);
    DnOsSet(&s_os);
    DownloadInitialize(1);
    const std::u16string archive = Wide(s_root);
    DnArchiveSetFolder(archive.c_str());
    if (!DownloadArchiveOpen(1))
        std::abort();
    // Before the operating-system layer's own exit handler (registered
    // earlier, so run later): the archive saves and closes, and the drain of
    // the work queue times its bound with real sleeps again (without them
    // it gave up at once and a save in progress met a queue being torn down).
    std::atexit([] {
        DownloadArchiveRelease();
        IoApiSet(s_realApi);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t first = zero ? (size_t)(zero - data) : size;
    s_second.assign(zero ? (const char*)zero + 1 : "", zero ? size - first - 1 : 0);
    WriteFile(s_root + "/disc/CDROM.ini", data, first);
    // The files come again from the discs each time.
    ArchiveFileDelete(DownloadArchiveGet(), FIRST_FILE);
    ArchiveFileDelete(DownloadArchiveGet(), SECOND_FILE);
    s_prompts = 0;
    s_lastPercent = 0;
    s_chapterSet = false;
    DnSetWatch(Watch);
    const uint32_t finished = DnArchiveInstallFromDiscs();
    DnSetWatch(nullptr);
    if (s_chapterSet != (finished == 1))
        __builtin_trap();
    return 0;
}
