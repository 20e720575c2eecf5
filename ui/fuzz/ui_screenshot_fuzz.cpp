// Screenshot numbering over any folder listing: the names (one a line, any
// bytes) never make the next number one that is taken while a free one
// lies above the largest, nor one outside 1 to 999.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/uiscreenshot.h"

namespace {

// What a name says about its number: three digits right before the last dot.
int NumberOf(const std::u16string& name) {
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot < 3)
        return -1;
    int n = 0;
    for (size_t i = dot - 3; i < dot; ++i) {
        if (name[i] < u'0' || name[i] > u'9')
            return -1;
        n = n * 10 + (name[i] - u'0');
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::u16string> names(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            names.emplace_back();
        else if (data[i])
            names.back() += (char16_t)data[i];
    }
    std::vector<const char16_t*> list;
    bool used[UI_SCREENSHOT_NAMES] = {};
    int largest = 0;
    for (const std::u16string& n : names) {
        list.push_back(n.c_str());
        const int number = NumberOf(n);
        if (number < 0)
            continue;
        used[number] = true;
        largest = number > largest ? number : largest;
    }
    const uint32_t next = UiScreenshotNextNumber(list.data(), (uint32_t)list.size());
    if (largest < 999) {
        if (next != (uint32_t)largest + 1)
            abort();
        return 0;
    }
    if (next >= UI_SCREENSHOT_NAMES || (next && used[next]))
        abort();
    for (uint32_t n = 1; n < (next ? next : UI_SCREENSHOT_NAMES); ++n)
        if (!used[n])
            abort();
    return 0;
}
