#include <cstdio>

#include "base/os/oscmd.h"
#include "base/os/osstr.h"
#include "base/rtl/product.h"

int main(int argc, char** argv) {
    OsSetCommandLine(argc, argv);
    char name[64];
    OsStrToNarrow(name, ProductGetName(), sizeof(name));
    printf("%s build %u\n", name, ProductGetBuild());
    return 0;
}
