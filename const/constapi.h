// The constant game tables: read-only data compiled into the program, each
// reached through an accessor that checks its bound.
#pragma once

#include <cstdint>

// Embedded texts: the installer's, patcher's, crash reporter's and
// diagnostic tool's texts, which must work before any string file is there.
constexpr uint32_t TEXTEMBS = 72;
constexpr uint32_t TEXTEMB_SLOTS = 12;

// The text in the language that the system's code page and the user's
// language choose (UTF-8), English where that language has no text.
const char* ConstTextEmbGet(uint32_t textEmb);
// The slot ConstTextEmbGet reads: a language id, 0 (English) unless the code
// page group and the user's language agree on another.
uint32_t ConstTextEmbSlot(uint32_t codePageGroup, uint32_t userLanguage);

// Manifests: lists of base ids by kind.
enum ConstManifest : uint32_t {
    CONST_MANIFEST_STARTUP = 0,     // the data files needed to start
    CONST_MANIFEST_BACKGROUND = 1,  // fetched in the background while playing
    CONST_MANIFEST_EXTRA = 2,       // fetched last, at low priority
};
const uint32_t* ConstManifestGetFiles(uint32_t manifest, uint32_t* count);

// The file id of this build's own program file.
uint32_t ConstGetProgramFileId();
