// The error dialogs: a game dialog frame around the game's message dialog
// whose text explains a failure and, for server errors, ends with the code
// as three digits. Windows create them as children of their own frames,
// with child codes of their choosing; closing one notifies the parent with
// 6 (the two-choice dialogs: 7 for the first answer, 6 for the second).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/frame/frapi.h"

// The two-choice dialog without text (account problems).
constexpr uint32_t UI_ERROR_CODE_ACCOUNT = 14;
// The question dialog.
constexpr uint32_t UI_ERROR_CODE_QUESTION = 104;
// Created on top.
constexpr uint32_t UI_ERROR_CODE_ON_TOP = 227;

constexpr uint32_t UI_ERROR_NOTIFY_CLOSED = 6;
constexpr uint32_t UI_ERROR_NOTIFY_FIRST = 7;

FrameId UiErrorCreateDialog(FrameId parent, int32_t childCode, const char16_t* codedText, uint32_t errorCode);
FrameId UiErrorCreateDialogCode(FrameId parent, int32_t childCode, uint32_t errorCode, const char16_t* name);
FrameId UiErrorCreateDialogText(FrameId parent, int32_t childCode, const char16_t* codedText, bool wide, bool top);
// The record as the login layer posted it, read within its size.
FrameId UiErrorCreateDialogEvent(FrameId parent, int32_t childCode, uint32_t kind, const void* record, size_t size);
FrameId UiErrorCreateDialogForCode(FrameId parent, int32_t childCode, uint32_t errorCode);
FrameId UiErrorCreateAccountDialog(FrameId parent, int32_t childCode);

// Create parameter: the coded text.
int32_t UiErrorDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiErrorQuestionDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);
int32_t UiErrorAccountDlgProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The address of a link's URL id is opened through this (the UI root's
// launcher in the program; tests record). Null: build the default address
// and broadcast it as a web-address request.
void UiErrorDlgSetUrlLauncher(void (*launch)(uint32_t urlId));
// The account screens' dialog class that the two-choice dialog holds (the
// game's message dialog with two buttons until they land).
void UiErrorDlgSetAccountClass(FrameProc proc);
