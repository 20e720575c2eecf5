// The collector's page: a reward for a number of pieces of one kind of
// trophy, counted over the matching stacks in the player's bags; the deal
// hands over the smallest stacks first.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame/frapi.h"

constexpr int32_t VN_COLLECT_TXT_NEEDED = 0;
constexpr int32_t VN_COLLECT_TXT_MISSING = 1;
constexpr int32_t VN_COLLECT_TXT_DESC = 2;
constexpr int32_t VN_COLLECT_IMG_TROPHY = 3;
constexpr int32_t VN_COLLECT_LIST = 4;
constexpr int32_t VN_COLLECT_DETAIL = 5;
constexpr int32_t VN_COLLECT_BTN_DEAL = 6;
constexpr int32_t VN_COLLECT_BTN_EXIT = 7;
constexpr int32_t VN_COLLECT_ERROR = 8;

// Descriptor words: rewards, their ids, the coded description, the sample
// trophy.
constexpr uint32_t VN_COLLECT_DESC_COUNT = 5;
constexpr uint32_t VN_COLLECT_DESC_ITEMS = 6;
constexpr uint32_t VN_COLLECT_DESC_TEXT = 7;
constexpr uint32_t VN_COLLECT_DESC_SAMPLE = 8;

constexpr uint32_t VN_COLLECT_TEXT_TRADE = 970;
constexpr uint32_t VN_COLLECT_TEXT_TAKE = 971;
constexpr uint32_t VN_COLLECT_TEXT_MISSING = 969;

int32_t VnCollectProc(const FrameMsgHdr* hdr, uintptr_t first, uintptr_t second);

// The pieces still missing of `needed` over stacks taken in their order.
uint32_t VnCollectRemaining(uint32_t needed, const std::vector<uint32_t>& stackCounts);
// Which stacks a deal gives and how many of each: smallest stacks first
// (equal ones in their order), each up to what is still missing. False
// when they do not reach `needed`.
bool VnCollectGive(uint32_t needed, const std::vector<uint32_t>& items, const std::vector<uint32_t>& stackCounts,
                   std::vector<uint32_t>* givenItems, std::vector<uint32_t>* givenCounts);
