// The interface states that UiGetState answers, and the broadcasts that the
// root, the game frame and the screens all take: one definition for each,
// below the root so the game frame and its screens see them too.
#pragma once

#include <cstdint>

enum UiState : uint32_t {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_LOGIN = 1,
    UI_STATE_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_IN_GAME = 8,
    UI_STATE_IN_GAME_LEAVING = 9,
    UI_STATE_NONE = 10,
};

constexpr uint32_t UI_MSG_STATE = 0x10000170;  // second: uint32_t* state
constexpr uint32_t UI_MSG_GAME_ENTER = 0x10000013;
constexpr uint32_t UI_MSG_AGENT_INIT_REPORTING = 0x1000006F;
constexpr uint32_t UI_MSG_LOGIN_STATE = 0x10000050;
constexpr uint32_t UI_MSG_RETURN_TO_PREGAME = 0x1000009B;  // first: 1, second: whether to log out
constexpr uint32_t UI_MSG_LOADING_BEGIN = 0x1000010F;
// Character select shown: the root arms its notice timer. The pregame shown
// anew (or back at its login): the root stops it. One message for both.
constexpr uint32_t UI_MSG_RATING_ARM = 0x10000142;
constexpr uint32_t UI_MSG_RATING_STOP = 0x10000143;
