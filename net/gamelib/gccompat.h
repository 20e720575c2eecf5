// Names other parts of the program use for requests of this layer.
#pragma once

#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcapi.h"
#include "net/gamelib/gctrans.h"

// Forwards requests under one set of names to the functions of the account, API and transaction
// headers that carry them out. The wrappers are inline, keep no state and pass their arguments on
// in the same order, so preconditions, buffer sizes and error handling are those of the function
// called. Two wrappers return something different in kind from the rest only in that a bool comes
// back from storing the preferences; the others return nothing.
inline void GcRequestGameServer(uint32_t map, uint32_t b, uint32_t c, uint32_t territory,
                                const char16_t* characterName, const uint8_t characterId[GC_CHARACTER_ID_BYTES],
                                const uint8_t extra[16], uint32_t value) {
    GcTravel(map, b, c, territory, characterName, characterId, extra, value);
}

inline void GcRequestDefaultGameServer() {
    GcTravelHome();
}

inline void GcConnectGameServer(uint32_t a, uint32_t b, const NetAddress* address, uint32_t c, uint32_t d,
                                uint32_t e) {
    GcGameConnectRequest(a, b, address, c, d, e);
}

inline void GcDisconnectGame() {
    GcGameDisconnect();
}

// The result is handed back as it came, so a caller must still check it for a store that was
// refused.
inline bool GcUploadAccountPrefs(uint32_t bytes, const void* data) {
    return GcStoreAccountData(bytes, data);
}

// The login and character screens' names.
inline void GcCharacterSelect(const char16_t* name) {
    GcSelectCharacter(name);
}

inline void GcCharacterDelete(const char16_t* name) {
    GcDeleteCharacter(name);
}

inline void GcCharacterRename(const char16_t* oldName, const char16_t* newName) {
    GcRenameCharacter(oldName, newName);
}

inline void GcCharacterPaidRename(const char16_t* oldName, const char16_t* newName) {
    GcPaidRenameCharacter(oldName, newName);
}

// E-mail address and account name are one value at this layer: this and GcGetAccountEmail both end
// in the account name calls.
inline void GcChangeEmail(const char16_t* newEmail, const char16_t* password) {
    GcChangeAccountName(newEmail, password);
}

inline void GcResendValidationMail() {
    GcRequestKind3();
}

inline void GcSendMatrixCardAnswer(const char16_t* answer) {
    GcSendShortCode(answer);
}

inline void GcSendEulaAccepted(uint8_t version) {
    GcSendByte(version);
}

inline void GcGetAccountEmail(char16_t* buffer, uint32_t count) {
    GcGetAccountName(buffer, count);
}
