// The install texts of the tests, and the one InstallInit of the test program.
#pragma once

#include "base/os/install/ininstall.h"

// InstallInit receives no keys, only this array, so a text's position is what identifies it. The
// disk space message takes the required megabytes first, then the available.
inline const char* const s_texts[INSTALL_STRINGS] = {
    "TARNHOLLOW",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Tarnhollow Web Site",
    "Tarnhollow Support Web Site",
    "http://www.tarnhollow.example/",
    "https://support.tarnhollow.example/",
    "The location you've chosen to install Tarnhollow is on a disk that doesn't have enough free space.\n"
    "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional "
    "disk space to proceed with installation.",
    "Uninstall Successful",
};

// Being inline, the function has one done flag for all sources that include it, so later calls
// skip InstallInit.
inline void InitOnce() {
    static bool done;
    if (!done) {
        const uint8_t guid[16] = {1, 2, 3};
        InstallInit(s_texts, guid);
        done = true;
    }
}
