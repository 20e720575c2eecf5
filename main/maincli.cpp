#include <cstdio>

#include "base/os/oscmd.h"
#include "base/os/osstr.h"
#include "base/os/oswindow.h"
#include "base/rtl/product.h"
#include "platform/window/platwindow.h"

int main(int argc, char** argv) {
    // The composition root: the operating-system layer shows its windows,
    // dialogs and boxes through the window stand-in.
    OsWindowApiSet(PlatWindowGetApi());
    OsSetCommandLine(argc, argv);
    char name[64];
    OsStrToNarrow(name, ProductGetName(), sizeof(name));
    printf("%s build %u\n", name, ProductGetBuild());
    return 0;
}
