// Guild names as a server sends them (any 16-bit units) through the web
// link's page: a page is either none or whole, "Guild:" and the escaped
// name within the page's size, with nothing unescaped an address cannot
// hold; and any address through the tooltip's shortening.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/uictlweblink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string name;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t c = (char16_t)(data[i] | (data[i + 1] << 8));
        if (!c)
            break;
        name += c;
    }
    char page[UI_LINK_PAGE_CHARS];
    if (UiWebLinkPageName(UI_LINK_GUILD, 0, 0, name.c_str(), page, sizeof(page))) {
        const size_t length = strlen(page);
        if (name.empty() || length >= UI_LINK_PAGE_CHARS || strncmp(page, "Guild:", 6) != 0)
            abort();
        for (const char* p = page + 6; *p; ++p) {
            const unsigned char c = (unsigned char)*p;
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                               c == '_' || c == '-' || c == '.' || c == '~' || c == '%';
            if (!plain)
                abort();
        }
    }
    const std::string address(reinterpret_cast<const char*>(data), size);
    const std::string tip = UiWebLinkTipText(address.c_str());
    if (tip.size() > strlen(address.c_str()))
        abort();
    return 0;
}
