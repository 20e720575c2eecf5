// The pregame: the stage behind login and character select, with the
// account's characters standing on it and a camera that glides between
// them. Child 5 of the game frame.
#pragma once

#include <cstdint>

#include "engine/frame/frapi.h"

int32_t UiPregameProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// 1 login, 2 character select, 3 creation preparation, 5 none of them.
void UiPregameGetState(uint32_t* state);

// Messages to the pregame frame, from its children and the creation screens.
enum : uint32_t {
    PREGAME_MSG_CANCEL_CREATION = FRAME_MSG_EX + 0,  // 70
    PREGAME_MSG_CREATE_MODEL = FRAME_MSG_EX + 1,
    PREGAME_MSG_GET_MODEL_HEIGHT = FRAME_MSG_EX + 2,       // second: float*
    PREGAME_MSG_GET_MODEL_SCREEN_SPAN = FRAME_MSG_EX + 3,  // second: float[2]
    PREGAME_MSG_SET_MODEL_SUMMARY = FRAME_MSG_EX + 4,      // first: const UiPregameBlob*
    PREGAME_MSG_SET_MODEL_PART = FRAME_MSG_EX + 5,         // first: const uint32_t[2] {value, index}
    PREGAME_MSG_FOCUS_MODEL = FRAME_MSG_EX + 6,            // first: flag
    PREGAME_MSG_GET_CREATION_SLOT = FRAME_MSG_EX + 7,      // second: uint32_t*
    PREGAME_MSG_GET_STATE = FRAME_MSG_EX + 8,              // second: uint32_t*
    PREGAME_MSG_LOGIN_INPUT = FRAME_MSG_EX + 9,            // 79, first: the login screen's input
    PREGAME_MSG_ENTER_CHAR_SELECT = FRAME_MSG_EX + 10,     // 80
    PREGAME_MSG_SET_CAMERA_MODE = FRAME_MSG_EX + 11,       // first: mode 0..3
    PREGAME_MSG_REFRESH_SELECT = FRAME_MSG_EX + 12,
    PREGAME_MSG_SHOW_SCREEN = FRAME_MSG_EX + 13,  // 83, first: flag
};

// Child codes.
enum : int32_t {
    PREGAME_CHILD_LOGIN = 0,
    PREGAME_CHILD_SELECT = 1,
    PREGAME_CHILD_KIND = 2,
    PREGAME_CHILD_STATUS = 3,
};

// Notifications the pregame hears from its children (message 46) and those
// it sends its parent.
enum : uint32_t {
    PREGAME_SELECT_PLAY = 6,
    PREGAME_SELECT_ADD = 7,  // param: const UiPregameCharAdd*
    PREGAME_SELECT_CREATE = 8,  // param: slot index
    PREGAME_SELECT_CLEAR = 9,
    PREGAME_SELECT_REMOVE = 10,  // param: const char16_t* name
    PREGAME_SELECT_BACK = 11,
    PREGAME_SELECT_RENAME = 13,  // param: const char16_t[40] {old, new}
    PREGAME_SELECT_PICK = 15,  // param: const char16_t* name
};

// Broadcasts the pregame takes.
constexpr uint32_t PREGAME_MSG_RETURN_TO_LOGIN = 0x1000009B;  // first: toLogin
constexpr uint32_t PREGAME_MSG_LOGOUT = 0x10000171;
constexpr uint32_t PREGAME_MSG_GRAPH_START = 0x10000142;
constexpr uint32_t PREGAME_MSG_GRAPH_STOP = 0x10000143;

constexpr uint32_t PREGAME_NAME_CHARS = 20;
constexpr uint32_t PREGAME_CAMERA_MODES = 4;

struct CharModel;

// A character summary blob as the select screen and the creation screens
// hand it on.
struct UiPregameBlob {
    const uint8_t* bytes;
    uint32_t size;
};

// The character summary record of the select screen: six leading words
// (word 1 the kind), the character's name and its summary blob.
struct UiPregameCharRecord {
    uint32_t words[6];
    char16_t name[PREGAME_NAME_CHARS];  // need not end within the field
    UiPregameBlob blob;
};

// Notification 7's value.
struct UiPregameCharAdd {
    const UiPregameCharRecord* record;
    CharModel* model;
};
