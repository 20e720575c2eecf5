// An edit's text may be a password: every buffer that held it is wiped
// before it goes back, whether the text grew, was filtered, was replaced or
// the edit was destroyed. The test program's own allocation lets the test
// read each freed block first.
#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string_view>

#include "base/os/exe/exeheap.h"
#include "base/rtl/memwipe.h"
#include "engine/controls/tests/ctledit_test.h"

namespace {

bool s_searching;
std::u16string_view s_sought;
int s_found;
int s_blocks;

void Search(const void* block, size_t bytes) {
    if (!s_searching || !block)
        return;
    ++s_blocks;
    const std::string_view held(static_cast<const char*>(block), bytes);
    // Any three characters of it in a row: a string's inline buffer keeps
    // a few past what its heap capacity overwrote.
    for (size_t i = 0; i + 3 <= s_sought.size(); ++i) {
        const std::string_view sought(reinterpret_cast<const char*>(s_sought.data() + i), 3 * 2);
        if (held.find(sought) != std::string_view::npos) {
            ++s_found;
            return;
        }
    }
}

void Searched(void* block) {
    if (block)
        Search(block, malloc_usable_size(block));
    free(block);
}

TEST_F(EditTest, AnEditWipesEveryBufferItsTextHeld) {
    struct Case {
        const char* what;
        uint32_t styles;
        bool typed;  // key by key: the text starts in the string's own inline buffer, then grows out of it
    };
    const Case cases[] = {{"password", CTL_EDIT_STYLE_PASSWORD, false},
                          {"password, upper case", CTL_EDIT_STYLE_PASSWORD | CTL_EDIT_STYLE_UPPERCASE, false},
                          {"password typed", CTL_EDIT_STYLE_PASSWORD, true},
                          {"password typed, upper case", CTL_EDIT_STYLE_PASSWORD | CTL_EDIT_STYLE_UPPERCASE, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built here, never in a buffer the heap gets back unwiped.
        char16_t secret[33];
        for (uint32_t i = 0; i < 32; ++i)
            secret[i] = (char16_t)(u'A' + (i * 7) % 26);
        secret[32] = 0;
        s_sought = std::u16string_view(secret, 32);
        s_found = s_blocks = 0;
        ExeHeapSetFreeHook(Search);
        s_searching = true;
        FrameId id = Edit(c.styles);
        if (c.typed) {
            for (uint32_t i = 0; i < 32; ++i) {
                FrameCharMsg m = {secret[i], 0, 0};
                FrameMsgDispatch(FrameFromId(id), FRAME_MSG_CHAR, (uintptr_t)&m, 0);
            }
            FrameDestroy(id);
            id = Edit(c.styles);
        }
        CtlEditSetText(id, secret);
        // Growing past the first buffer, then a shorter text over it.
        Type(id, u"0123456789012345678901234567890123456789");
        CtlEditSetText(id, u"short");
        CtlEditSetText(id, secret);
        FrameDestroy(id);
        FrameFreeReleasedIds();
        s_searching = false;
        ExeHeapSetFreeHook(nullptr);
        MemWipe(secret, sizeof(secret));
        EXPECT_GT(s_blocks, 0);
        EXPECT_EQ(s_found, 0);
    }
}

}  // namespace

void* operator new(size_t bytes) {
    if (void* block = malloc(bytes ? bytes : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t bytes) {
    return operator new(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return malloc(bytes ? bytes : 1);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return malloc(bytes ? bytes : 1);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Searched(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Searched(block);
}
void operator delete(void* block) noexcept {
    Searched(block);
}
void operator delete[](void* block) noexcept {
    Searched(block);
}
void operator delete(void* block, size_t) noexcept {
    Searched(block);
}
void operator delete[](void* block, size_t) noexcept {
    Searched(block);
}
