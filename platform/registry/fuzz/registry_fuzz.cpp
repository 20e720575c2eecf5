// Hive files of any content: reading never fails hard, and a hive rewritten
// after a change reads back with the change; a file that was not read whole
// is kept aside, byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry/registry.h"

namespace {

// The registry is a leaf: the fuzzer's own abort reports a broken promise.
void Check(bool ok) {
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string file = "/tmp/tqreg-fuzz-" + std::to_string(getpid()) + ".reg";
    RegistrySetHiveFile(REGISTRY_HIVE_USER, file.c_str());
    FILE* f = fopen(file.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    RegistryTakeReport(REGISTRY_HIVE_USER, nullptr);
    char buf[64];
    uint32_t type = 0, value = 0;
    RegistryKeyExists(REGISTRY_HIVE_USER, "K");
    RegistryValueReadString(REGISTRY_HIVE_USER, "K", "V", buf, 64, &type);
    RegistryValueReadDword(REGISTRY_HIVE_USER, "K", "D", &value, &type);
    Check(RegistryKeyCreate(REGISTRY_HIVE_USER, "Fuzz\\Key") == REGISTRY_OK);
    Check(RegistryValueWriteDword(REGISTRY_HIVE_USER, "Fuzz\\Key", "N", 7) == REGISTRY_OK);
    value = 0;
    Check(RegistryValueReadDword(REGISTRY_HIVE_USER, "Fuzz\\Key", "N", &value, &type) == REGISTRY_OK);
    Check(value == 7 && type == REGISTRY_TYPE_DWORD);
    char aside[512];
    RegistryGetAsideFile(REGISTRY_HIVE_USER, aside, sizeof(aside));
    if (RegistryTakeReport(REGISTRY_HIVE_USER, nullptr) & REGISTRY_REPORT_SET_ASIDE) {
        FILE* kept = fopen(aside, "rb");
        Check(kept != nullptr);
        std::string bytes(size + 1, 0);
        Check(fread(bytes.data(), 1, bytes.size(), kept) == size && !memcmp(bytes.data(), data, size));
        fclose(kept);
        // The next input must find the name free again.
        unlink(aside);
    }
    return 0;
}
