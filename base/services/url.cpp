/*
 * Builds web addresses from a URL id and the current language and opens them through the shell.
 * Each id selects a row of s_urls, whose type decides in UrlBuild which host, path pattern and
 * language part are put around the row's data. The language is shared file state, so
 * UrlSetLanguage has to come before an address that depends on it. UrlBuildSearch goes through
 * UrlBuild twice, once to measure and once with the encoded search text. UrlOpenId joins building
 * and opening.
 */
#include "base/services/url.h"

#include "base/os/osshell.h"
#include "base/os/osstr.h"
#include "base/rtl/mem.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"

namespace {

// Placeholder hosts and fixed addresses: the deployment's own sites replace
// these. The main site and the wiki are plain HTTP, the account site and the
// help centre HTTPS.
struct PlaceholderHosts {
    const char* mainSite;
    const char* accountSite;
    const char* helpCentre;
    const char* wiki;
    // The order is fixed by PasswordHelp, which picks an entry by position; the last one serves
    // languages without a page of their own.
    const char* passwordHelp[6];  // French, German, Italian, Spanish, Japanese, every other language
    const char* accountHome;
    const char* accountPasswordChange;
    const char* helpArticle;
    const char* helpHome;
    const char* createAccountChs;
    const char* createAccountJpn;
    const char* createAccountKor;
    const char* createAccountCht;
    const char* editAccountChs;
    const char* editAccountJpn;
    const char* editAccountPortal;
    const char* editAccountCht;
    const char* editPasswordCht;
    const char* store;
    const char* publisherAccounts;
    const char* publisherLogin;
    const char* otherProduct;
};

const PlaceholderHosts s_placeholderHosts = {
    "http://www.tarnhollow.example",
    "https://account.tarnhollow.example",
    "https://support.tarnhollow.example",
    "http://wiki.tarnhollow.example",
    {
        "https://account.tarnhollow.example/fr/password",
        "https://account.tarnhollow.example/de/password",
        "https://account.tarnhollow.example/it/password",
        "https://account.tarnhollow.example/es/password",
        "https://account.tarnhollow.example/jpn/password",
        "https://account.tarnhollow.example/password",
    },
    "https://account.tarnhollow.example/",
    "https://account.tarnhollow.example/password-change",
    "https://support.tarnhollow.example/hc/en-us/articles/placeholder",
    "https://support.tarnhollow.example/hc",
    "https://chs.tarnhollow.example/account/create",
    "https://jpn.tarnhollow.example/account/create",
    "https://kr.tarnhollow.example/account/create",
    "https://cht.tarnhollow.example/account/create",
    "https://chs.tarnhollow.example/account/edit",
    "https://jpn.tarnhollow.example/account/edit",
    "https://portal.publisher.example/account/edit",
    "https://cht.tarnhollow.example/account/edit",
    "https://cht.tarnhollow.example/account/password",
    "https://store.tarnhollow.example/",
    "https://portal.publisher.example/accounts",
    "https://portal.publisher.example/login",
    "http://www.other-product.example/",
};

// The type tells UrlBuild how to read a row's data: as a whole address for FIXED, as a path part
// for HELP, WIKI, ACCOUNT and MAIN, as a number in the query for the two news kinds. PASSWORD
// ignores it.
enum UrlKind : uint32_t {
    URL_KIND_MAIN = 0,
    URL_KIND_ACCOUNT = 1,
    URL_KIND_NEWS = 2,
    URL_KIND_FIXED = 3,
    URL_KIND_HELP = 4,
    URL_KIND_WIKI = 5,
    URL_KIND_PASSWORD = 6,
    URL_KIND_NEWS_PAGE = 7,
};

struct UrlData {
    uint32_t type;
    const char* data;
};

// s_urls copies pointers out of this table, so both the table and this reference must stay above
// it: objects in one source file are initialised from top to bottom.
const PlaceholderHosts& H = s_placeholderHosts;

// The position is the URL id, so a row may not be moved or dropped without changing the ids after
// it. Row 0 only holds the place of URL_ID_NONE, which UrlBuild refuses.
const UrlData s_urls[URL_IDS] = {
    /*  0 */ {URL_KIND_FIXED, ""},  // URL_ID_NONE
    /*  1 */ {URL_KIND_HELP, "3d-init-failure"},
    /*  2 */ {URL_KIND_HELP, "unsupported-hardware"},
    /*  3 */ {URL_KIND_WIKI, "List_of_fansites"},
    /*  4 */ {URL_KIND_MAIN, ""},
    /*  5 */ {URL_KIND_WIKI, "Category:Guides"},
    /*  6 */ {URL_KIND_HELP, "graphics-driver-failure"},
    /*  7 */ {URL_KIND_HELP, "hardware-failure"},
    /*  8 */ {URL_KIND_HELP, "networknews"},
    /*  9 */ {URL_KIND_HELP, "new-player-faq"},
    /* 10 */ {URL_KIND_FIXED, H.accountHome},
    /* 11 */ {URL_KIND_ACCOUNT, "password-reset"},
    /* 12 */ {URL_KIND_FIXED, H.accountPasswordChange},
    /* 13 */ {URL_KIND_HELP, "blocked-region"},
    /* 14 */ {URL_KIND_HELP, "gold-buying"},
    /* 15 */ {URL_KIND_FIXED, H.helpArticle},
    /* 16 */ {URL_KIND_HELP, "open-proxy"},
    /* 17 */ {URL_KIND_FIXED, H.helpHome},
    /* 18 */ {URL_KIND_PASSWORD, ""},
    /* 19 */ {URL_KIND_WIKI, "Game_updates"},
    /* 20 */ {URL_KIND_WIKI, ""},
    /* 21 */ {URL_KIND_NEWS, "2"},
    /* 22 */ {URL_KIND_NEWS, "4"},
    /* 23 */ {URL_KIND_NEWS, "5"},
    /* 24 */ {URL_KIND_NEWS, "1"},
    /* 25 */ {URL_KIND_NEWS, "3"},
    /* 26 */ {URL_KIND_FIXED, H.createAccountChs},
    /* 27 */ {URL_KIND_FIXED, H.createAccountJpn},
    /* 28 */ {URL_KIND_FIXED, H.createAccountKor},
    /* 29 */ {URL_KIND_FIXED, H.store},
    /* 30 */ {URL_KIND_FIXED, H.createAccountCht},
    /* 31 */ {URL_KIND_FIXED, H.editAccountChs},
    /* 32 */ {URL_KIND_FIXED, H.editAccountJpn},
    /* 33 */ {URL_KIND_FIXED, H.publisherAccounts},
    /* 34 */ {URL_KIND_FIXED, H.editAccountPortal},
    /* 35 */ {URL_KIND_FIXED, H.editAccountCht},
    /* 36 */ {URL_KIND_FIXED, H.editPasswordCht},
    /* 37 */ {URL_KIND_FIXED, H.publisherLogin},
    /* 38 */ {URL_KIND_FIXED, H.otherProduct},
    /* 39 */ {URL_KIND_HELP, "articles/error-code-45"},
    /* 40 */ {URL_KIND_NEWS_PAGE, "11"},
    /* 41 */ {URL_KIND_NEWS_PAGE, "12"},
    /* 42 */ {URL_KIND_NEWS_PAGE, "13"},
    /* 43 */ {URL_KIND_NEWS_PAGE, "14"},
    /* 44 */ {URL_KIND_NEWS_PAGE, "15"},
    /* 45 */ {URL_KIND_NEWS_PAGE, "16"},
    /* 46 */ {URL_KIND_NEWS_PAGE, "17"},
    /* 47 */ {URL_KIND_NEWS_PAGE, "18"},
    /* 48 */ {URL_KIND_FIXED, H.store},
    /* 49 */ {URL_KIND_NEWS_PAGE, "20"},
    /* 50 */ {URL_KIND_NEWS_PAGE, "21"},
    /* 51 */ {URL_KIND_NEWS_PAGE, "23"},
};

// Indexed by language number, so this order must agree with the enum below: French is 2 and "fr"
// stands third.
const char* const s_languageAbbrev[URL_LANGUAGES] = {
    "en", "kr", "fr", "de", "it", "es", "cht", "chs", "jpn", "pl", "ru",
};

// Only the languages that the code below treats specially have names here; the other numbers are
// used just as indexes.
enum {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_FRENCH = 2,
    LANGUAGE_GERMAN = 3,
    LANGUAGE_ITALIAN = 4,
    LANGUAGE_SPANISH = 5,
    LANGUAGE_JAPANESE = 8,
};

// Stays invalid until UrlSetLanguage is called; LanguageAbbrev asserts on it.
int s_language = LANGUAGE_INVALID;

const char* LanguageAbbrev() {
    // The invalid value is -1 and would index in front of the table.
    ASSERT(s_language != LANGUAGE_INVALID);
    return s_languageAbbrev[s_language];
}

const char* PasswordHelp() {
    switch (s_language) {
        case LANGUAGE_FRENCH: return H.passwordHelp[0];
        case LANGUAGE_GERMAN: return H.passwordHelp[1];
        case LANGUAGE_ITALIAN: return H.passwordHelp[2];
        case LANGUAGE_SPANISH: return H.passwordHelp[3];
        case LANGUAGE_JAPANESE: return H.passwordHelp[4];
        default: return H.passwordHelp[5];
    }
}

}  // namespace

int UrlSetLanguage(int language) {
    // Languages 0 to 10 are kept. Others, such as 11 or -1, become 0, English, so after the first
    // call s_language is a usable index whatever was passed.
    s_language = (language >= 0 && language < URL_LANGUAGES) ? language : 0;
    return language;
}

// Only wiki addresses make use of pageName. The news, fixed and help cases assert that it is
// empty, and the remaining ones ignore it. It must not be null; callers with no page pass an empty
// string, as UrlBuildDefault does.
void UrlBuild(unsigned urlId, const char* pageName, unsigned chars, char* buffer) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERT(urlId < URL_IDS);
    ASSERT(pageName);
    ASSERT(buffer);
    ASSERT(chars > 0);
    const UrlData& urlData = s_urls[urlId];
    switch (urlData.type) {
        case URL_KIND_MAIN:
            // Without data the middle part is left out together with its slash, so id 4 in English
            // gives the main site followed by "/en".
            if (urlData.data[0])
                StrPrintfA(buffer, chars, "%s/%s/%s", H.mainSite, urlData.data, LanguageAbbrev());
            else
                StrPrintfA(buffer, chars, "%s/%s", H.mainSite, LanguageAbbrev());
            break;
        case URL_KIND_ACCOUNT:
            StrPrintfA(buffer, chars, "%s/%s", H.accountSite, urlData.data);
            break;
        case URL_KIND_NEWS:
            // The one difference between the two news kinds: URL_KIND_NEWS_PAGE tolerates a page
            // name, though the address does not contain it.
            ASSERT(!pageName[0]);
            [[fallthrough]];
        case URL_KIND_NEWS_PAGE:
            StrPrintfA(buffer, chars, "%s/news/default.php?id=%s&lang=%s", H.mainSite, urlData.data,
                       LanguageAbbrev());
            break;
        case URL_KIND_FIXED:
            ASSERT(!pageName[0]);
            // Fixed addresses are complete and need no language, so they can be built before one
            // is set.
            StrCopyA(buffer, urlData.data, chars);
            break;
        case URL_KIND_HELP:
            ASSERT(!pageName[0]);
            // English goes out as "en-us" and not as the table's "en". Id 7 ends in
            // "/hc/en-us/hardware-failure" in English and "/hc/fr/hardware-failure" in French.
            StrPrintfA(buffer, chars, "%s/hc/%s/%s", H.helpCentre,
                       s_language == LANGUAGE_ENGLISH ? "en-us" : LanguageAbbrev(), urlData.data);
            break;
        case URL_KIND_WIKI:
            // The caller's page goes before the row's, and the row's before the main page. With an
            // empty page name id 19 leads to Game_updates and id 20 to Main_Page.
            StrPrintfA(buffer, chars, "%s/wiki/%s", H.wiki,
                       pageName[0] ? pageName : urlData.data[0] ? urlData.data : "Main_Page");
            break;
        case URL_KIND_PASSWORD:
            // Called for its assertion only. PasswordHelp would answer an unset language with the
            // default page, and the missing UrlSetLanguage would go unnoticed.
            LanguageAbbrev();
            StrCopyA(buffer, PasswordHelp(), chars);
            break;
        default:
            // Reached only by a row whose type has no case above; nothing has been written to the
            // buffer then.
            ASSERT_SWITCH(urlData.type);
    }
}

void UrlBuildDefault(unsigned urlId, unsigned chars, char* buffer) {
    UrlBuild(urlId, "", chars, buffer);
}

namespace {

// One byte's piece of an encoded text; its length.
unsigned EncodeByte(unsigned char c, char piece[3]) {
    static const char HEX[] = "0123456789ABCDEF";
    // The unreserved characters need no escape.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
        c == '.' || c == '~') {
        piece[0] = (char)c;
        return 1;
    }
    // The form encoding of a space in a query. A literal plus sign is not among the unreserved
    // characters and becomes %2B, so the two stay distinct.
    if (c == ' ') {
        piece[0] = '+';
        return 1;
    }
    // The high half of the byte comes first: 0xE9 gives "%E9". The byte is unsigned, so both
    // indexes stay within 0 to 15.
    piece[0] = '%';
    piece[1] = HEX[c >> 4];
    piece[2] = HEX[c & 15];
    return 3;
}

}  // namespace

// Whole UTF-8 characters while they fit with the terminator, so that a cut
// address never ends inside an escape or inside a character.
void UrlEncode(char* buffer, const char* text, unsigned chars) {
    ASSERT(buffer);
    ASSERT(text);
    ASSERT(chars > 0);
    unsigned used = 0;
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        unsigned length = 1;
        // Gathers a lead byte and up to three continuation bytes. The terminator is tested first,
        // so a sequence cut short at the end is not read past. A stray continuation byte counts as
        // a character of length 1.
        while (p[length] && (p[length] & 0xC0) == 0x80 && (p[0] & 0xC0) == 0xC0 && length < 4)
            ++length;
        // Four bytes of at most three characters each.
        char pieces[12];
        unsigned n = 0;
        for (unsigned i = 0; i < length; ++i)
            n += EncodeByte(p[i], pieces + n);
        // The 1 is the terminator. With 8 chars, the bytes C3 A9 become 6 characters and fit, as 7
        // is not above 8; a second such pair would need 13 and ends the loop. Later, shorter
        // characters are not tried, so the result is a true prefix of the text.
        if (used + n + 1 > chars)
            break;
        for (unsigned i = 0; i < n; ++i)
            buffer[used++] = pieces[i];
        p += length;
    }
    // In bounds even if nothing was written: used + 1 never exceeds chars, which is at least 1.
    buffer[used] = 0;
}

unsigned UrlEncodeLength(const char* text) {
    ASSERT(text);
    // The worst case, every byte escaped, plus the terminator: a text of 3 bytes needs at most 10.
    // A buffer of this size is never cut by UrlEncode.
    return 3 * StrLenA(text) + 1;
}

void UrlBuildSearch(const char16_t* searchText, unsigned chars, char* buffer) {
    ASSERT(searchText);
    ASSERT(searchText[0]);
    ASSERT(buffer);
    ASSERT(chars > 0);
    unsigned utf8Bytes = OsStrNarrowBytes(searchText) + 1;
    char* utf8 = (char*)MEMALLOC(utf8Bytes, 0);
    OsStrToNarrow(utf8, searchText, utf8Bytes);
    // The text is cut where the address would be, so that the cut falls
    // between whole characters.
    static const char SEARCH[] = "?search=";
    char page[256];
    StrCopyA(page, SEARCH, sizeof(page));
    // A trial build with the bare "?search=" shows how much of the buffer the address takes before
    // any search text.
    UrlBuild(URL_ID_WIKI_SEARCH, page, chars, buffer);
    const unsigned base = StrLenA(buffer);
    const unsigned prefix = sizeof(SEARCH) - 1;
    // Space in page for the encoded text and its terminator: 256 less the 8 characters of the
    // prefix, which is 248.
    unsigned room = sizeof(page) - prefix;
    // base already includes the prefix, so the rest of the buffer belongs to the text and its
    // terminator. With chars 100 and base 60, room is 40: 39 characters end at 99 and the
    // terminator takes the last place. When nothing is left, room 1 makes UrlEncode write just the
    // terminator.
    if (base >= chars - 1 || chars - base < room)
        room = base < chars ? chars - base : 1;
    UrlEncode(page + prefix, utf8, room);
    // The encoded copy in page is independent of this text, so it can go before the final build.
    MemFree(utf8);
    UrlBuild(URL_ID_WIKI_SEARCH, page, chars, buffer);
}

void UrlOpen(const char* url) {
    ASSERT(url && url[0]);
    OsShellOpen(url);
}

void UrlOpenW(const char16_t* url) {
    ASSERT(url && url[0]);
    char narrow[1024];
    // Narrowed into a local buffer because OsShellOpen is given narrow text here as in UrlOpen.
    OsStrToNarrow(narrow, url, sizeof(narrow));
    OsShellOpen(narrow);
}

// Goes through UrlBuild's assertions, so URL_ID_NONE may not be passed, and ids with a language
// part need UrlSetLanguage first.
void UrlOpenId(unsigned urlId) {
    char url[256];
    UrlBuildDefault(urlId, sizeof(url), url);
    UrlOpen(url);
}
