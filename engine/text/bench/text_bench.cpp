// Decoding and fix-up throughput beside a plain copy of the same UTF-16 text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/exe/exeheap.h"
#include "base/os/exe/exeio.h"
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

namespace {

constexpr uint32_t STRING_FILE_ID = 7001;

// The position in this list is the string number that CombatLine refers to.
const char16_t* const s_templates[] = {
    u"Sword of %str1%",
    u"[an] %str1%",
    u"%num1% %str1%",
    u"sword[s]",
    u"%str1% hits %str2% for %num1% damage, and [the] [proper]%str3% watches.",
    u"apple",
};

// A string file of plain records, written into an archive of its own.
struct Archive {
    std::string path;
    HArchive archive = nullptr;
    PropContext* property = nullptr;

    // Builds everything a decode needs: the archive as default, the string file in it, the
    // property context and the language's file list.
    Archive() {
        // The object's address makes the name distinct among live objects. A file left under the
        // same name is removed first.
        path = "/tmp/tq_text_bench_" + std::to_string((uintptr_t)this) + ".dat";
        std::remove(path.c_str());
        std::u16string wide(path.begin(), path.end());
        int error = 0;
        archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ArchiveSetDefault(archive);
        std::vector<uint8_t> content;
        // Each record is a 6-byte header and the UTF-16 text without a terminator, and its first
        // field is the size of both: "apple" takes 6 + 10 = 16 bytes. Numbers past the templates
        // get empty text.
        for (uint32_t n = 0; n < 16; ++n) {
            const char16_t* text = n < 6 ? s_templates[n] : u"";
            uint32_t chars = StrLen(text);
            size_t at = content.size();
            content.resize(at + 6 + chars * 2);
            ByteStoreU16(&content[at], (uint16_t)(6 + chars * 2));
            ByteStoreU16(&content[at + 2], 0);
            content[at + 4] = 16;
            content[at + 5] = 0;
            for (uint32_t i = 0; i < chars; ++i)
                ByteStoreU16(&content[at + 6 + 2 * i], text[i]);
        }
        HFile file = FileOpenId(STRING_FILE_ID, FILE_OPEN_WRITE, &error);
        FileWrite(file, content.data(), (uint32_t)content.size());
        HandleClose(file);

        property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(property);
        TextSetDownloadFunc([](uint32_t) {}, 16);
        char16_t name[3];
        FileIdToName(STRING_FILE_ID, name);
        const char16_t* names[] = {name};
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, names);
    }
    // The context is taken out of use before it is destroyed, and the archive closed before its
    // file is removed.
    ~Archive() {
        PropContextSet(nullptr);
        PropContextDestroy(property);
        HandleClose(archive);
        std::remove(path.c_str());
    }
};

struct Result {
    std::u16string text;
    uint32_t count = 0;
};

// Counts the calls as well as keeping the text, so the benchmark can tell whether each decode was
// answered.
void OnText(void* param, const char16_t* text) {
    auto* result = static_cast<Result*>(param);
    result->text = text;
    ++result->count;
}

// The coded string of a combat line: nested strings two deep, a name and a
// number.
const char16_t* CombatLine() {
    // String 4 is the sentence. Its %str1% is string 0 around "apple", its %str2% is string 2 with
    // the number 3 and "sword[s]", and its %str3% is the plain name. Each argument is a code
    // followed by its value, and a 0 ends each list.
    return TextMakeCodedV(4, 10, TextMakeCodedV(0, 10, TextMakeCoded(5), 0), 11,
                          TextMakeCodedV(2, 1, 3, 10, TextMakeCoded(3), 0), 9, u"Aria", 1, 12345, 0);
}

const char16_t COMBAT_TEXT[] = u"Sword of apple hits 3 swords for 12,345 damage, and Aria watches.";

void BM_TextDecode(benchmark::State& state) {
    Archive archive;
    Result result;
    // Until the file is read in and its strings cached.
    for (int n = 0; n < 10000 && !result.count; ++n) {
        if (!n)
            TextDecode(CombatLine(), OnText, &result);
        TextUpdate(0);
        ExeSleep(n ? 1 : 0);
    }
    if (result.count != 1) {
        state.SkipWithError("string file not read");
        return;
    }
    std::vector<char16_t> coded;
    const char16_t* line = CombatLine();
    // Copied with its terminator before the text buffers are released, so the timed loop builds no
    // coded strings.
    coded.assign(line, line + StrLen(line) + 1);
    TextBuffersRelease();
    for (auto _ : state) {
        TextDecode(coded.data(), OnText, &result);
        benchmark::DoNotOptimize(result.text.data());
    }
    // One call from the warm-up and one per iteration. A decode that did not answer before
    // returning would leave the count short.
    if (result.count != state.iterations() + 1 || result.text != COMBAT_TEXT)
        state.SkipWithError("not decoded at once");
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (int64_t)result.text.size() * 2);
}

// The same finished text copied into a buffer, as a caller of the decoder
// would keep it.
void BM_TextDecode_PlainCopy(benchmark::State& state) {
    std::u16string text = COMBAT_TEXT;
    TArray<char16_t> copy;
    for (auto _ : state) {
        // The terminator is copied too, but the byte count below leaves it out, as the decode
        // benchmark does.
        copy.Assign(text.c_str(), (uint32_t)text.size() + 1);
        benchmark::DoNotOptimize(copy.Ptr());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size() * 2);
}

// Repeats a phrase with articles, plurals, digit separators, a colour tag and escaped brackets.
// Whole phrases are added, so the text ends at or a little past 4096 characters.
std::u16string FixupText() {
    std::u16string text;
    while (text.size() < 4096)
        text += u"\x0003[an] apple and 2[plur] sword[s] for 1[sep]234[sep]567[plur] gold, "
                u"[the] [proper]Aria and 3[plur] mouse[\"mice\"] <c=#ff0000>red</c>\\[x\\]. \x0001";
    return text;
}

void BM_FixupRun(benchmark::State& state) {
    PropContext* property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(property);
    std::u16string text = FixupText();
    {
        // In a block of its own, so that it is freed before the property context is destroyed.
        TArray<char16_t> dest;
        for (auto _ : state) {
            dest.Clear();
            // The language comes from the Arg given at registration.
            CFixup::Run(&dest, text.c_str(), (LanguageId)state.range(0), 0);
            benchmark::DoNotOptimize(dest.Ptr());
        }
    }
    // Throughput counts the source text, not the output, so it compares directly with the plain
    // copy.
    state.SetItemsProcessed(state.iterations() * (int64_t)text.size());
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size() * 2);
    PropContextSet(nullptr);
    PropContextDestroy(property);
}

void BM_FixupRun_PlainCopy(benchmark::State& state) {
    std::u16string text = FixupText();
    TArray<char16_t> dest;
    for (auto _ : state) {
        dest.Assign(text.c_str(), (uint32_t)text.size() + 1);
        benchmark::DoNotOptimize(dest.Ptr());
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)text.size());
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size() * 2);
}

}  // namespace

BENCHMARK(BM_TextDecode);
BENCHMARK(BM_TextDecode_PlainCopy);
// Runs once for each language, as their fix-up rules differ.
BENCHMARK(BM_FixupRun)->Arg(LANGUAGE_ENGLISH)->Arg(LANGUAGE_GERMAN);
BENCHMARK(BM_FixupRun_PlainCopy);
