// The languages of the user interface: the string files it hands the text
// module at start-up and the function that fetches them.
#pragma once

#include <cstdint>

// Strings in each string file.
constexpr uint32_t UI_TEXT_STRINGS_PER_FILE = 1024;

// The text module's download function becomes UiTextRequestFile, and the
// string files of every language that has them are registered from the
// constant text tables. Once, in the context whose texts are decoded.
void UiLanguageRegisterFiles();
// Asks the download layer for a string file the text cache needs.
void UiTextRequestFile(uint32_t fileId);
