// Web addresses of the product's sites by URL id and language, and opening
// them in the user's browser.
#pragma once

#include <cstdint>

constexpr int LANGUAGE_INVALID = -1;
constexpr int URL_LANGUAGES = 11;

constexpr unsigned URL_ID_NONE = 0;
constexpr unsigned URL_IDS = 52;
constexpr unsigned URL_ID_WIKI_SEARCH = 20;

int UrlSetLanguage(int language);
void UrlBuild(unsigned urlId, const char* pageName, unsigned chars, char* buffer);
void UrlBuildDefault(unsigned urlId, unsigned chars, char* buffer);
void UrlBuildSearch(const char16_t* searchText, unsigned chars, char* buffer);
void UrlEncode(char* buffer, const char* text, unsigned chars);
unsigned UrlEncodeLength(const char* text);
void UrlOpenId(unsigned urlId);
void UrlOpen(const char* url);
void UrlOpenW(const char16_t* url);
