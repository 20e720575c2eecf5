// What the login screens share inside the module.
#pragma once

#include <cstdint>

// Preferences: the remember-e-mail flag and the strings it keeps.
constexpr uint32_t ACT_PREF_FLAG_EMAIL_ADDRESS = 45;
constexpr uint32_t ACT_PREF_STRING_EMAIL = 0;
constexpr uint32_t ACT_PREF_STRING_SECURITY_NAME = 2;

// The login control's Enter in either field.
constexpr uint32_t ACT_CTL_NOTIFY_ENTER = 11;

#define ACT_CALL(fn, ...) \
    (UiAccountGetServices().fn ? UiAccountGetServices().fn(__VA_ARGS__) : decltype(UiAccountGetServices().fn(__VA_ARGS__))())
