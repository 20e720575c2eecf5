// The chat filter on received text, and "ChatFilter.ini" files. Byte 0: bit 0
// picks the file (the rest is written as the file and loaded, its lists
// then run over a fixed text) or the text (UTF-16LE, filtered at level
// byte 1 % 4 and matched against a list made of its own first word).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/os/exe/exeio.h"
#include "chat/ctfilter.h"

namespace {

std::u16string Units(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2)
        text += (char16_t)(data[i] | data[i + 1] << 8);
    return text;
}

void CheckEnded(const TArray<char16_t>& list) {
    // Every entry is a kind, a word and its zero.
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list.Ptr()[i] != CHAT_FILTER_WORD && list.Ptr()[i] != CHAT_FILTER_ANYWHERE)
            __builtin_trap();
        while (i < list.Count() && list.Ptr()[i])
            ++i;
        if (i == list.Count())
            __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = ExeInitialize();
    if (!ready || size < 2)
        return 0;
    if (data[0] & 1) {
        static std::string path;
        static std::u16string path16;
        if (path.empty()) {
            char name[] = "/tmp/tqchatfilterXXXXXX";
            const int fd = mkstemp(name);
            if (fd < 0)
                return 0;
            close(fd);
            path = name;
            path16.assign(path.begin(), path.end());
            std::atexit([] { unlink(path.c_str()); });
        }
        FILE* file = fopen(path.c_str(), "wb");
        if (!file)
            return 0;
        fwrite(data + 1, 1, size - 1, file);
        fclose(file);
        TArray<char16_t> censor, suppress;
        ChatFilterLoadFile(path16.c_str(), &censor, &suppress, false);
        CheckEnded(censor);
        CheckEnded(suppress);
        censor.Add(0);
        suppress.Add(0);
        std::u16string text = u"a plain line, with words and-marks: to match";
        if (!ChatFilterMatch(text.data(), suppress, CHAT_FILTER_SUPPRESS))
            ChatFilterMatch(text.data(), censor, CHAT_FILTER_CENSOR);
        return 0;
    }
    std::u16string text = Units(data + 2, size - 2);
    const size_t before = text.size();
    std::vector<char16_t> buffer(text.begin(), text.end());
    buffer.push_back(0);
    ChatFilterText(buffer.data(), data[1] % 4);
    size_t after = 0;
    while (buffer[after])
        ++after;
    if (after > before || after > CHAT_TEXT_MAX_UNITS)
        __builtin_trap();
    // The text's own first word as a list of both kinds.
    TArray<char16_t> list;
    for (char16_t kind : {CHAT_FILTER_WORD, CHAT_FILTER_ANYWHERE}) {
        list.Add(kind);
        for (size_t i = 0; i < 8 && i < text.size() && text[i]; ++i)
            list.Add(text[i]);
        list.Add(0);
    }
    list.Add(0);
    ChatFilterMatch(buffer.data(), list, (data[1] & 4) ? CHAT_FILTER_SUPPRESS : CHAT_FILTER_CENSOR);
    return 0;
}
