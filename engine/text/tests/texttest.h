// Helpers of the text module's tests: a property context with its text
// state, word arrays, and the string-file fixtures written by
// tools/mkstringfile.py.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/os/exe/exeheap.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/text/textint.h"

using Words = std::u16string;

// The words of a coded string, terminator excluded.
inline Words W(const char16_t* coded) {
    return coded ? Words(coded) : Words();
}

// The argument is a copy, so the caller's words stay without a terminator and can still be joined
// to others.
inline Words Terminated(Words words) {
    words.push_back(0);
    return words;
}

// Hexadecimal words for failure messages.
inline std::string Hex(const Words& words) {
    std::string out;
    // Four digits, a space and the closing zero take 6 of the 8 bytes.
    char buffer[8];
    for (char16_t w : words) {
        snprintf(buffer, sizeof(buffer), "%04x ", (unsigned)w);
        out += buffer;
    }
    return out;
}

// Encodes each 16-bit word by itself, in one byte below 0x80, two below 0x800 and three from there
// on: 0x00E9 becomes C3 A9 and 0xAC00 becomes EA B0 80.
inline std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A property context of its own, current for the test's lifetime.
class TextContextTest : public ::testing::Test {
protected:
    // Text calls look up the current property context, so it must be set before a test builds or
    // parses anything. The assertion keeps the test body from running when the context has no text
    // state.
    void SetUp() override {
        m_property = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_property);
        ASSERT_TRUE(PropGet(PROP_SLOT_TEXT));
    }
    void TearDown() override {
        // Unset first, so the thread is not left with a destroyed context as its current one.
        PropContextSet(nullptr);
        PropContextDestroy(m_property);
    }
    static TextContext* Context() { return TextContextGet(); }

    PropContext* m_property = nullptr;
};

// ---------------------------------------------------------------------------
// Fixtures

struct FixtureRecord {
    LanguageId language;
    uint32_t index;
    uint64_t key;
    bool ok;
    std::u16string text;
};

struct FixtureFile {
    uint32_t id;
    LanguageId language;
    uint32_t first;
    std::vector<uint8_t> bytes;
    std::vector<FixtureRecord> records;
};

// The files and records of the manifest, in file order.
inline const std::vector<FixtureFile>& Fixtures() {
    // Read on the first call and unchanged afterwards, so references to its files stay valid for
    // the whole run.
    static const std::vector<FixtureFile> s_files = [] {
        std::vector<FixtureFile> files;
        std::vector<FixtureRecord> records;
        std::ifstream manifest(std::string(TEXT_FIXTURE_DIR) + "/manifest.txt");
        EXPECT_TRUE(manifest.good());
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            // Record lines stand before the line of the file that holds them; they gather in
            // records until a file line takes them.
            if (kind == "record") {
                FixtureRecord record;
                std::string status;
                in >> record.language >> record.index >> record.key >> status;
                record.ok = status == "ok";
                std::string word;
                // The rest of the line is the text, one hexadecimal word at a time; an empty text
                // has none.
                while (in >> word)
                    record.text.push_back((char16_t)std::stoul(word, nullptr, 16));
                records.push_back(record);
            } else if (kind == "file") {
                FixtureFile file;
                std::string name;
                in >> file.id >> file.language >> file.first >> name;
                std::ifstream data(std::string(TEXT_FIXTURE_DIR) + "/" + name, std::ios::binary);
                file.bytes.assign(std::istreambuf_iterator<char>(data), std::istreambuf_iterator<char>());
                // The new file's list is empty, so the swap also clears records for the next file.
                file.records.swap(records);
                files.push_back(std::move(file));
            }
        }
        return files;
    }();
    return s_files;
}

inline const FixtureFile& FixtureById(uint32_t id) {
    for (const FixtureFile& file : Fixtures()) {
        if (file.id == id)
            return file;
    }
    // Notes a failure without ending the test, so the caller still needs a valid reference and
    // gets an empty file.
    ADD_FAILURE() << "no fixture file " << id;
    static const FixtureFile s_none{};
    return s_none;
}

// A coded string of an id that carries a key, as servers send them.
inline Words KeyedCoded(uint32_t id, uint64_t key) {
    TArray<char16_t> words;
    CEncoder encoder(&words);
    encoder.EncodeNumber(id);
    // A key of one digit has no WORD_BIT_MORE word and would not be taken for a key, so a zero
    // digit goes in front: id 4 with key 77 gives 0x0104 0x8100 0x014d.
    if (key <= WORD_DIGIT_MAX)
        words.Add(WORD_BIT_MORE | WORD_VALUE_BASE);
    encoder.EncodeNumber(key);
    // No terminator is added, so parameters can be joined on behind the key.
    return Words(words.Ptr(), words.Count());
}
