// The download layer's embedded pictures (dnpicturedata.cpp, written by
// tools/mkdnpictures.py).
#pragma once

#include "alert/alertpicture.h"

enum DnPictureId : unsigned {
    DN_PICTURE_STARTUP = 0,        // 460 x 136
    DN_PICTURE_STARTUP_LARGE = 1,  // 512 x 360, for traditional Chinese systems
    DN_PICTURE_FOLDER = 2,         // 16 x 16
    DN_PICTURE_BAND = 3,           // 512 x 84
    DN_PICTURE_EMBLEM = 4,         // 80 x 64
    DN_PICTURES = 5,
};

extern const AlertPicture s_dnPictures[DN_PICTURES];
