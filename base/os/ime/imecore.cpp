// The input-method layer's rules, as plain functions.
#include "base/os/ime/imecore.h"

#include "base/rtl/mem.h"

namespace {

// Both modifiers must match exactly: 0x76 is listed with Ctrl alone and with Shift alone, so
// Ctrl+Shift+0x76 does not match.
struct ProcessedKey {
    bool ctrl, shift;
    uint32_t vk;
};

const ProcessedKey s_processedKeys[19] = {
    {true, false, 0x08},  {true, false, 0x38},  {true, false, 0x59},  {true, false, 0x20}, {true, false, 0x2E},
    {false, false, 0x5D}, {false, false, 0x71}, {false, false, 0x72}, {false, false, 0x73}, {false, false, 0x74},
    {false, true, 0x75},  {true, false, 0x76},  {false, true, 0x76},  {false, true, 0x77}, {true, false, 0x78},
    {true, false, 0x79},  {true, true, 0x79},   {true, false, 0x7A},  {true, false, 0x7B},
};

// ImeVariantFromFileName compares five characters of a prefix, so each entry needs at least five,
// in lower case.
struct VariantPrefix {
    const char* prefix;
    uint32_t variant;
};
const VariantPrefix s_prefixes[] = {
    {"winabc.ime", 16}, {"chenhu4.ime", 32}, {"pyjj4.ime", 33}, {"unispim.ime", 34}, {"unispim5.ime", 34},
};

// Leaves out the closing zero; an array with nothing in it counts as 0 instead of wrapping round.
uint32_t TextLength(const ImeComposition* m) {
    return m->text.Count() ? m->text.Count() - 1 : 0;
}

// start..end ordered and clamped to the text, the caret clamped.
void Normalize(ImeComposition* m) {
    uint32_t n = TextLength(m);
    uint32_t s = m->start < m->end ? m->start : m->end;
    uint32_t e = m->start < m->end ? m->end : m->start;
    m->start = s > n ? n : s;
    m->end = e > n ? n : e;
    if (m->caret > n)
        m->caret = n;
}

// Replaces start..end by `count` characters; end becomes start + count.
void Splice(ImeComposition* m, const char16_t* s, uint32_t count) {
    // The sizes below are unsigned, so start <= end <= length must hold before they are worked
    // out.
    Normalize(m);
    if (count > IME_MAX_STRING)
        count = IME_MAX_STRING;
    uint32_t removed = m->end - m->start;
    uint32_t oldCount = m->text.Count();
    uint32_t tail = oldCount - m->end;  // the zero included
    // Growing makes room before the tail moves up; shrinking moves the tail down before the end is
    // cut off. The other order would write past the array or lose the tail.
    if (count > removed) {
        m->text.SetCount(oldCount + (count - removed));
        m->text.Move(m->start + count, m->end, tail);
    } else if (count < removed) {
        m->text.Move(m->start + count, m->end, tail);
        m->text.SetCount(oldCount - (removed - count));
    }
    for (uint32_t i = 0; i < count; ++i)
        m->text[m->start + i] = s[i];
    m->end = m->start + count;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c;
}

// Copies up to the first character of 32 or below, so a space ends the string as a zero does.
// Answers the bytes written with the zero, 2 for a null string, or 0 when they do not fit.
uint32_t CopyCandidate(const char16_t* s, uint8_t* out, uint32_t room) {
    uint32_t n = 0;
    while (s && n < IME_MAX_STRING && s[n] > 32)
        ++n;
    uint32_t bytes = (n + 1) * 2;
    if (bytes > room)
        return 0;
    MemCopy(out, s, n * 2);
    out[n * 2] = out[n * 2 + 1] = 0;
    return bytes;
}

// Byte copy, so the block needs no particular alignment or type.
void Put(uint8_t* block, uint32_t word, uint32_t value) {
    MemCopy(block + word * 4, &value, 4);
}

}  // namespace

void ImeMirrorInit(ImeComposition* m) {
    m->start = m->end = m->caret = m->composing = m->korean = m->clauseCount = 0;
    m->text.Clear();
    m->text.Add(0);
}

// A zero is added only if the text does not already end in one; null text leaves just the zero, as
// after ImeMirrorInit.
void ImeMirrorSetText(ImeComposition* m, const char16_t* text, uint32_t count) {
    m->text.Clear();
    for (uint32_t i = 0; text && i < count; ++i)
        m->text.Add(text[i]);
    if (!m->text.Count() || m->text[m->text.Count() - 1])
        m->text.Add(0);
}

// Stored as given, even reversed or past the text; Normalize puts the values right at the next
// splice or end of composition.
void ImeMirrorSetSelection(ImeComposition* m, uint32_t caret, uint32_t start, uint32_t end) {
    m->caret = caret;
    m->start = start;
    m->end = end;
}

void ImeMirrorResult(ImeComposition* m, const char16_t* result, uint32_t count) {
    // Splice clamps the caret to the old text, so it is saved and clamped again to the new one:
    // with "ab", caret 5 and four characters put in at 2, Splice leaves 2, but the new length 6
    // lets 5 stand.
    uint32_t caret = m->caret;
    Splice(m, result, count);
    // The result is now fixed text: the empty range behind it makes the next composition insert
    // there, not replace it.
    m->start = m->end;
    m->composing = 0;
    m->caret = caret > TextLength(m) ? TextLength(m) : caret;
}

void ImeMirrorComposition(ImeComposition* m, const char16_t* composition, uint32_t count, uint32_t cursor,
                          bool korean) {
    // start..end then covers the new composition, so the next call replaces it as a whole.
    Splice(m, composition, count);
    // Measured after the splice, which may have cut count; cursor counts from the start of the
    // composition.
    uint32_t length = m->end - m->start;
    m->caret = m->start + (cursor > length ? length : cursor);
    m->korean = korean;
    m->composing = 1;
}

// The composed text stays; only the range collapses to its end.
void ImeMirrorEndComposition(ImeComposition* m) {
    Normalize(m);
    m->start = m->end;
    m->caret = m->composing = m->korean = m->clauseCount = 0;
}

// Offsets {0, 2, 5} with length 5 and compStart 3 give the clauses 3..5 and 5..8; the closing 5
// ends the loop.
uint32_t ImeMirrorBuildClauses(ImeComposition* m, const uint8_t* attributes, uint32_t attributeCount,
                               const uint32_t* offsets, uint32_t offsetCount, uint32_t length, uint32_t compStart) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < offsetCount && n < IME_MAX_CLAUSES; ++i) {
        uint32_t first = offsets[i];
        // Tested before attributes[first] is read, which an offset past the attributes would
        // overrun.
        if (first >= attributeCount || first == length)
            break;
        uint32_t attribute = attributes[first] <= 5 ? attributes[first] : 6;
        if (i + 1 < offsetCount)
            m->clauses[n++] = {first, offsets[i + 1], attribute};
        else
            m->clauses[n++] = {first, length, 0};
    }
    for (uint32_t i = 0; i < n; ++i) {
        m->clauses[i].start += compStart;
        m->clauses[i].end += compStart;
    }
    m->clauseCount = n;
    return n;
}

// One block: eight words of head, the text with its zero, then 12 bytes a clause. Three characters
// and two clauses take 32 + 8 + 24 = 64 bytes.
void* ImeCompositionRecord(const ImeComposition* m) {
    uint32_t textBytes = m->text.Count() * 2;
    uint32_t clauseBytes = m->clauseCount * 12;
    auto* block = static_cast<uint8_t*>(MEMALLOC(32 + textBytes + clauseBytes, MEM_FLAG_ZERO));
    const uint32_t head[8] = {m->start, m->end, m->caret, m->composing, m->korean, m->clauseCount, textBytes,
                              clauseBytes};
    for (uint32_t i = 0; i < 8; ++i)
        Put(block, i, head[i]);
    MemCopy(block + 32, m->text.Ptr(), textBytes);
    uint8_t* c = block + 32 + textBytes;
    for (uint32_t i = 0; i < m->clauseCount; ++i) {
        const uint32_t words[3] = {m->clauses[i].start, m->clauses[i].end, m->clauses[i].attribute};
        // An odd character count, the zero included, leaves the clauses off a four-byte boundary,
        // hence the copy.
        MemCopy(c + i * 12, words, 12);
    }
    return block;
}

// Pages are rebuilt from the first candidate until one holds the selection. Lengths {4, 4, 3} give
// a page of two, since 8 + 3 passes 9. A selection past the end answers the last page, and no
// candidates answer zeros.
ImeCandidatePage ImeCandidatePagePacked(const uint32_t* lengths, uint32_t total, uint32_t selection) {
    ImeCandidatePage page{0, 0, 0};
    uint32_t first = 0;
    while (first < total) {
        uint32_t chars = 0, count = 0;
        while (first + count < total) {
            uint32_t len = lengths[first + count];
            // The first candidate is taken whatever its length; otherwise one longer than 9 would
            // give an empty page and the loop would not advance.
            if (count && chars + len > 9)
                break;
            chars += len;
            ++count;
            if (count == IME_MAX_PAGE)
                break;
        }
        page = {first, count, count};
        if (selection < first + count)
            return page;
        first += count;
    }
    return page;
}

ImeCandidatePage ImeCandidatePageOwn(uint32_t total, uint32_t imePageSize, uint32_t pageStart, uint32_t selection,
                                     bool japanese) {
    uint32_t size = imePageSize < IME_MAX_PAGE ? imePageSize : IME_MAX_PAGE;
    uint32_t first = pageStart;
    // A Japanese selection away from pageStart picks its own page: size 5 and selection 13 give
    // first 10, and a total of 14 leaves 4 on it. Size 0 must not reach the remainder.
    if (japanese && size && selection != pageStart)
        first = selection - selection % size;
    uint32_t count = first < total ? total - first : 0;
    if (count > size)
        count = size;
    return {first, count, size};
}

void* ImeCandidateRecord(uint32_t listStyle, uint32_t total, uint32_t firstLabel, int32_t selection,
                         const ImeCandidatePage& page, const char16_t* const* strings) {
    auto* block = static_cast<uint8_t*>(MEMALLOC(IME_CANDIDATE_BLOCK, MEM_FLAG_ZERO));
    uint32_t used = 0, given = 0;
    // strings is indexed within the page, so strings[0] belongs to candidate page.first. The first
    // string that does not fit ends the list, so given can be below page.count.
    for (uint32_t i = 0; i < page.count && i < IME_MAX_PAGE; ++i) {
        uint32_t bytes = CopyCandidate(strings[i], block + 32 + used, IME_CANDIDATE_BLOCK - 32 - used);
        if (!bytes)
            break;
        used += bytes;
        ++given;
    }
    const uint32_t head[8] = {listStyle, total, firstLabel, (uint32_t)selection, page.first, page.pageSize, given, used};
    for (uint32_t i = 0; i < 8; ++i)
        Put(block, i, head[i]);
    return block;
}

// Each character has a four-byte slot, its last two bytes zero from the allocation: three
// characters make 16 + 12 = 28 bytes.
void* ImeReadingRecord(uint32_t horizontal, const char16_t* text, uint32_t count, int32_t errorPosition) {
    if (count > IME_MAX_STRING)
        count = IME_MAX_STRING;
    auto* block = static_cast<uint8_t*>(MEMALLOC(16 + count * 4, MEM_FLAG_ZERO));
    Put(block, 0, horizontal);
    Put(block, 1, count);
    Put(block, 2, (uint32_t)errorPosition);
    Put(block, 3, count * 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t c = text[i];
        MemCopy(block + 16 + i * 4, &c, 2);
    }
    return block;
}

bool ImeIsProcessedKey(bool ctrl, bool shift, uint32_t virtualKey) {
    for (const ProcessedKey& k : s_processedKeys) {
        if (k.ctrl == ctrl && k.shift == shift && k.vk == virtualKey)
            return true;
    }
    return false;
}

ImeLayoutLang ImeLangFromLayout(uint32_t layout, bool imeIdentified) {
    uint32_t langId = layout & 0xFFFF;
    // 0x0804 splits into primary 0x04 and sub 2, which is IME_LANG_CHS; 0x0404 has sub 1,
    // IME_LANG_CHT. Other subs of 0x04 keep IME_LANG_NONE but still set listStyle.
    uint32_t primary = langId & 0x3FF, sub = langId >> 10;
    uint32_t deviceId = (layout >> 16) & 0x1FFF;
    ImeLayoutLang out{IME_LANG_NONE, -1, 1};
    switch (primary) {
        case 0x04:
            out.listStyle = 1;
            if (sub == 1) {
                out.lang = IME_LANG_CHT;
                if (deviceId == 6)
                    out.firstLabel = 0;
            } else if (sub == 2) {
                out.lang = IME_LANG_CHS;
                if (imeIdentified)
                    out.listStyle = 0;
            }
            break;
        case 0x11:
            out.lang = IME_LANG_JPN;
            out.listStyle = 1;
            break;
        case 0x12:
            out.lang = IME_LANG_KOR;
            out.listStyle = 0;
            break;
        default:
            break;
    }
    return out;
}

// The answer depends on the layout's device id for CHT and on the variant for CHS: "pyjj4.ime" has
// variant 33 and gives 7. Anything unlisted is 0.
uint32_t ImeSubMode(uint32_t lang, uint32_t layout, uint32_t variant) {
    if (lang == IME_LANG_CHT) {
        uint32_t deviceId = (layout >> 16) & 0x1FFF;
        return deviceId >= 1 && deviceId <= 9 ? deviceId : deviceId == 31 ? 10 : deviceId == 32 ? 11 : 0;
    }
    if (lang == IME_LANG_CHS) {
        switch (variant) {
            case 1:
            case 2:
            case 3:
            case 4:
            case 5: return variant;
            case 14: return 6;
            case 16: return 4;
            case 33: return 7;
            case 34: return 8;
            default: return 0;
        }
    }
    return 0;
}

uint32_t ImeOpenValue(uint32_t lang, bool open, uint32_t conversion, uint32_t subMode) {
    // These three count as closed without the native flag; Japanese goes by open alone.
    if ((lang == IME_LANG_KOR || lang == IME_LANG_CHT || lang == IME_LANG_CHS) && !(conversion & IME_CMODE_NATIVE))
        open = false;
    // Bit 0 says open and the sub-mode sits from bit 16 up: sub-mode 7 gives 0x70001.
    return open ? 1 + (subMode << 16) : 0;
}

uint32_t ImeVariantFromFileName(const char* fileName, uint32_t variant) {
    if (!fileName)
        return variant;
    for (const VariantPrefix& p : s_prefixes) {
        uint32_t i = 0;
        // Five characters decide, whatever their case: "UNISPIM6.IME" matches "unisp" and gives
        // 34. The zero test stops at the end of a shorter name. A leading path would prevent a
        // match.
        while (i < 5 && fileName[i] && Lower(fileName[i]) == p.prefix[i])
            ++i;
        if (i == 5)
            return p.variant;
    }
    return variant;
}

bool ImeChsCharFilter(char16_t c, const ImeChsCharState& s) {
    if (!(s.layout & 0xE0000000) || s.identified || s.variant == 33 || s.variant == 34)
        return false;
    if (s.shift)
        return false;
    // Without a keyDown callback no key counts as held.
    auto held = [&](uint32_t vk) { return s.keyDown && s.keyDown(vk); };
    // '*' + 64 is 0x6A, the keypad's multiply key, and '0' + 48 below is 0x60, keypad 0:
    // characters typed on the keypad answer false, so these tests must precede the caps-lock one.
    if ((s.variant == 4 || s.variant == 5) && c >= '*' && c <= '/' && held(c + 64))
        return false;
    if (s.variant == 5 && c >= '0' && c <= '9' && held(c + 48))
        return false;
    if (s.variant == 4 && s.capsLock)
        return true;
    return s.context && s.open && s.conversion != 0x500;
}
