// Paths and text files as a user or a download hands them over. The first
// byte picks the part: path normalisation (the rest as 16-bit text), whose
// result normalises to itself and never grows past its buffer; or the file
// layer's text loading (the rest as a file's bytes), which always gives
// marked, terminated text of whole units.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/ospath.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"

#define CHECK(x) ((x) ? (void)0 : __builtin_trap())

namespace {

void Quiet(int, const char16_t*) {}

void Normalise(const uint8_t* data, size_t size) {
    std::vector<char16_t> path(size / 2 + 1, 0);
    memcpy(path.data(), data, size / 2 * 2);
    for (unsigned chars : {MAX_PATH, 8u}) {
        std::vector<char16_t> once(chars + 4, 0x5A5A);
        if (!PathFromString(once.data(), path.data(), chars)) {
            CHECK(once[0] == 0);
            continue;
        }
        CHECK(once[chars] == 0x5A5A);
        CHECK(StrLen(once.data()) < chars);
        char16_t twice[MAX_PATH];
        CHECK(PathFromString(twice, once.data(), MAX_PATH));
        CHECK(StrCmp(once.data(), twice) == 0);
    }
}

void LoadText(const uint8_t* data, size_t size) {
    static std::string name = "/tmp/tqpathfuzz-" + std::to_string(getpid()) + ".txt";
    FILE* f = fopen(name.c_str(), "wb");
    CHECK(f);
    fwrite(data, 1, size, f);
    fclose(f);
    std::u16string wide(name.begin(), name.end());
    int error = 0;
    HFile file = FileOpen(wide.c_str(), FILE_OPEN_READ, &error);
    CHECK(file);
    uint32_t bytes = 0;
    const char16_t* text = FileLockText(file, &bytes);
    CHECK(text);
    CHECK(bytes % 2 == 0 && bytes >= 2);
    CHECK(text[0] == 0xFEFF);
    CHECK(text[bytes / 2] == 0);
    FileUnlock(file, text);
    HandleClose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = LogSinkInstall(Quiet);
    (void)quiet;
    if (!size || size > 65536)
        return 0;
    if (data[0] & 1)
        LoadText(data + 1, size - 1);
    else
        Normalise(data + 1, size - 1);
    return 0;
}
