#include "base/rtl/prop.h"
#include "base/rtl/rtlassert.h"
#include "engine/text/textint.h"

namespace {

void* TextPropCreate() {
    return new TextContext;
}

void TextPropDestroy(void* value) {
    delete static_cast<TextContext*>(value);
}

// Every context the program creates gets its text state.
[[maybe_unused]] const bool s_registered = [] {
    PropRegister(PROP_SLOT_TEXT, TextPropCreate);
    PropRegisterDestroy(PROP_SLOT_TEXT, TextPropDestroy);
    return true;
}();

}  // namespace

TextContext::TextContext() = default;

TextContext::~TextContext() {
    // The requests go with the decoder; the strings they wait for must not
    // point at them any more.
    cache.DropPending();
    while (TextBuffer* buffer = m_buffersInUse.Head())
        delete buffer;
    while (TextBuffer* buffer = m_buffersFree.Head())
        delete buffer;
}

TextContext* TextContextGet() {
    auto* context = static_cast<TextContext*>(PropGet(PROP_SLOT_TEXT));
    ASSERTMSG(context, "context");
    return context;
}

void TextSetLanguage(LanguageId language) {
    ASSERT(language < LANGUAGES);
    TextContextGet()->language = language;
}

LanguageId TextGetLanguage() {
    return TextContextGet()->language;
}

void TextSetGender(uint32_t gender) {
    ASSERT(gender <= 1);
    TextContextGet()->gender = gender;
}
