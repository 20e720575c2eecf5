/*
 * Turns each shown text into one escaped UTF-8 line and logs it unless the set of earlier lines
 * already holds it, through a listener installed only when the environment asks for it.
 */
#include "main/mainframetexts.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_set>

#include "base/rtl/log.h"
#include "base/rtl/strconv.h"
#include "engine/frame/frtext.h"

namespace {

// Distinct texts logged at most; a clock or a counter would go on forever.
constexpr size_t TEXTS_LOGGED_MAX = 8192;

std::unordered_set<std::string> s_logged;

void OnTextShown(FrameId frameId, const char16_t* text, uint32_t length) {
    // Once the set is full, new texts are dropped as well, not just repeats.
    if (s_logged.size() >= TEXTS_LOGGED_MAX || !length)
        return;
    std::u16string wide(text, length);
    std::string narrow(Utf8Bytes(wide.c_str()), '\0');
    narrow.resize(Utf8Encode(narrow.data(), wide.c_str(), (unsigned)narrow.size()));
    std::string escaped;
    for (char c : narrow) {
        if (c == '\n')
            escaped += "\\n";
        else if (c == '\\')
            escaped += "\\\\";
        else
            escaped += c;
    }
    // The id holds no space, so the first space ends it: frame 12 showing "3" gives "12 3", which
    // frame 1 cannot produce.
    std::string key = std::to_string(frameId) + " " + escaped;
    if (!s_logged.insert(key).second)
        return;
    LogMsg(LOG_NOTE, "Frame text: %s", key.c_str());
}

}  // namespace

void MainFrameTextsOpen() {
    const char* wanted = getenv("TQ_FRAME_TEXTS");
    if (wanted && wanted[0])
        FrameSetTextShownListener(OnTextShown);
}
