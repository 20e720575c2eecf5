// A library whose loading does not end until its test lets it: the
// constructor runs inside the loader, which holds its lock meanwhile. The two
// descriptors come from the environment: one to say "inside", one to wait on.
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void HoldTheLoader() {
    const char* inside = getenv("TQ_LOADBLOCK_INSIDE");
    const char* release = getenv("TQ_LOADBLOCK_RELEASE");
    if (!inside || !release)
        return;
    char c = 1;
    if (write(atoi(inside), &c, 1) != 1)
        return;
    while (read(atoi(release), &c, 1) < 0) {
    }
}
