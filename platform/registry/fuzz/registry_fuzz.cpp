// Hive files of any content: reading never fails hard, and a hive rewritten
// after a change reads back with the change.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
    return 0;
}
