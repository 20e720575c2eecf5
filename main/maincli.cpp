#include <cstdio>

#include "base/os/oscmd.h"
#include "base/os/osstr.h"
#include "base/os/oswindow.h"
#include "base/rtl/product.h"
#include "param/param.h"
#include "platform/window/platwindow.h"

int main(int argc, char** argv) {
    // The composition root: the operating-system layer shows its windows,
    // dialogs and boxes through the window stand-in.
    OsWindowApiSet(PlatWindowGetApi());
    OsSetCommandLine(argc, argv);
    char name[64];
    OsStrToNarrow(name, ProductGetName(), sizeof(name));
    // Until start-up lands, a bad command line ends the program here.
    if (!ParamInitialize()) {
        char message[512];
        OsStrToNarrow(message, ParamGetError(), sizeof(message));
        fprintf(stderr, "%s: %s\n", name, message);
        return 2;
    }
    printf("%s build %u\n", name, ProductGetBuild());
    return 0;
}
