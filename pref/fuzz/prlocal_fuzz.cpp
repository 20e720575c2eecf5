// Profile text as the local file might hold it, applied to a fresh store.
// The store must then write a file that reads back to the same settings.
#include <cstdlib>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "pref/fuzz/prfuzz.h"

namespace {

struct Local {
    std::vector<uint32_t> numbers;
    std::vector<std::u16string> texts;
};

// The local settings; texts the profile format cannot keep are left out.
Local Read() {
    Local local;
    uint32_t pref;
    PrefFlagRow flag;
    for (pref = 0; PrefNextFlag(PREF_LOCATION_LOCAL, &pref, &flag); ++pref)
        local.numbers.push_back(PrefGetFlag(pref) ? 1 : 0);
    PrefEnumRow option;
    for (pref = 0; PrefNextEnum(PREF_LOCATION_LOCAL, &pref, &option); ++pref)
        local.numbers.push_back(PrefGetEnumIndex(pref));
    PrefValueRow value;
    for (pref = 0; PrefNextValue(PREF_LOCATION_LOCAL, &pref, &value); ++pref)
        local.numbers.push_back(PrefGetValue(pref));
    PrefStringRow text;
    for (pref = 0; PrefNextString(PREF_LOCATION_LOCAL, &pref, &text); ++pref) {
        std::u16string s = PrefGetString(pref);
        if (s.find_first_of(u"\"\r\n") != std::u16string::npos)
            s = u"?";
        local.texts.push_back(s);
    }
    return local;
}

void Apply(const char16_t* text, size_t chars) {
    PrefFuzzFreshStore();
    HProfile profile = ProfileCreate();
    ProfileParseText(profile, text, chars);
    PrefReadLocal(profile);
    HandleClose(profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    std::u16string text(1, u'\xFEFF');
    for (size_t i = 0; i + 1 < size; i += 2)
        text.push_back((char16_t)(data[i] | (data[i + 1] << 8)));
    Apply(text.c_str(), text.size());
    Local first = Read();
    HProfile profile = ProfileCreate();
    PrefFillLocal(profile);
    TArray<char16_t> written;
    ProfileWriteText(profile, &written);
    HandleClose(profile);
    Apply(written.Ptr(), written.Count());
    Local second = Read();
    if (first.numbers != second.numbers)
        abort();
    for (size_t i = 0; i < first.texts.size(); ++i) {
        if (first.texts[i] != u"?" && first.texts[i] != second.texts[i])
            abort();
    }
    return 0;
}
