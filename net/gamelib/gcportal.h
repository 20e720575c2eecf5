// The portal login bridge: the portal login library is written out beside
// the program (from the archive, when it holds the image), loaded, and
// driven through its notifications into the login request.
#pragma once

#include <cstdint>

// The archive file holding the library's image.
constexpr uint32_t GC_FILE_PORTAL_LIBRARY = 376457;

// True when the library is loaded and initialised; `needsElevation` is set
// when writing it out needs rights the program lacks.
bool GcPortalLoad(const char16_t* portalHost, bool* needsElevation);
void GcPortalUnload();
void GcPortalStartCleanup();
bool GcPortalIsLoaded();
void GcPortalLogin(const char16_t* email, const char16_t* password, const char16_t* characterName,
                   const char16_t* secondName);
void GcPortalSelectAccount(const char16_t* name);
void GcPortalGetAccountList(uint8_t result[8]);
// The game accounts the portal listed when it named several (the login then
// waits for GcPortalSelectAccount); false past the last.
bool GcPortalGetGameAccount(uint32_t index, char16_t* name, uint32_t units);
// The address the last portal login was started with (empty before one):
// the login status names the game account instead.
void GcPortalGetLoginEmail(char16_t* email, uint32_t units);
void GcPortalSecondaryAuth(uint32_t a, uint32_t b);
void GcPortalCancelLogin();
// The library's notification procedure; `param` is not read.
void GcPortalNotify(uint32_t code, void* param, const uint8_t* record);

// For tests: the folder the library lives in (the program's by default,
// back to it with null) and its file name.
void GcPortalSetFolder(const char16_t* folder);
void GcPortalSetFileName(const char16_t* name);
