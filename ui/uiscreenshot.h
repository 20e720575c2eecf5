// Screenshots: the screenshot key captures the next rendered frame at raised
// detail into "Screens/tq###.jpg" of the user's data folder (a ".bmp" when
// asked for, or when the JPEG cannot be written) and says so in the chat.
#pragma once

#include <cstdint>

constexpr char16_t UI_SCREENSHOT_FOLDER[] = u"Screens";
constexpr char16_t UI_SCREENSHOT_PATTERN[] = u"tq???.???";
// Names run from 1 to 999.
constexpr uint32_t UI_SCREENSHOT_NAMES = 1000;
constexpr uint32_t UI_SCREENSHOT_TEXT_SAVED = 1862;    // %str1%: the path
constexpr uint32_t UI_SCREENSHOT_TEXT_NO_NAME = 1863;
// The key state bit that keeps the cursor (and the agent views) in the
// picture.
constexpr uint32_t UI_SCREENSHOT_KEEP_CURSOR = 0x10;
// Device metric of the texture level of detail (0 finest).
constexpr uint32_t UI_METRIC_TEXTURE_LOD = 13;

// Nothing while a capture is pending: the second press is the same picture.
void UiScreenshotBegin(bool keepCursor);
// After the next render (the root's frame message 68): writes the file,
// reports it and restores what the capture raised. Fatal without a begun
// capture.
void UiScreenshotComplete();
bool UiScreenshotIsPending();
// Puts back what a pending capture raised, writing nothing.
void UiScreenshotCancel();

// The next free name in the "Screens" folder of the user's data folder,
// which is created when missing; 0 without a folder or a free name.
uint32_t UiScreenshotMakePath(uint32_t chars, char16_t* path);
// The same in a given folder.
uint32_t UiScreenshotMakePathIn(const char16_t* folder, uint32_t chars, char16_t* path);
// The number the next name takes after the listed names (file names, not
// paths); 0 when 1 to 999 are all taken. Names without three digits right
// before their extension are not screenshots and are passed over.
uint32_t UiScreenshotNextNumber(const char16_t* const* names, uint32_t count);

// Captures the back buffer of the current mode and writes it to the path;
// the path's extension becomes ".bmp" when that is written instead. 1 or 0.
uint32_t UiScreenshotSave(uint32_t chars, char16_t* path);
// Writes top-down "ARGB 8888" pixels, width x height, as a JPEG unless
// `bmp`; when that fails, or with `bmp`, as "RGB 888" BMP beside it (the
// path's extension changed). 1 when a file was written whole.
uint32_t UiScreenshotWrite(uint32_t chars, char16_t* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                           bool bmp);
