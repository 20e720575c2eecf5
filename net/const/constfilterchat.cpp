/*
 * Censors text by walking a sorted character tree over a folded copy, while the dashes go into the
 * caller's text. Folding maps one unit to one unit, so an index means the same place in both. Each
 * nonblank character opens a match, and all open matches advance together through the records of
 * s_filterRecs. A match remembers the longest end that the level's action accepted and writes its
 * dashes when the tree has no further child.
 */
#include "net/const/constfilterchat.h"

#include <cstddef>
#include <vector>

#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "net/const/constfilterchatint.h"

namespace {

constexpr char16_t BLANK = ' ';
// A match takes at most 16 characters and closes on the next nonblank one. The 17th slot keeps it
// from being overwritten before that step, which is where its dashes are written.
constexpr unsigned MATCH_SLOTS = FILTER_MAX_WORD_CHARS + 1;
constexpr size_t NO_END = (size_t)-1;

// Halfwidth katakana U+FF66..U+FF9F as hiragana; the halfwidth long-vowel
// mark keeps its fullwidth form and the sound marks become the spacing ones.
constexpr char16_t HALFWIDTH_KANA[] = {
    0x3092, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x3063,  // FF66
    0x30FC, 0x3042, 0x3044, 0x3046, 0x3048, 0x304A, 0x304B, 0x304D, 0x304F, 0x3051,  // FF70
    0x3053, 0x3055, 0x3057, 0x3059, 0x305B, 0x305D, 0x305F, 0x3061, 0x3064, 0x3066,  // FF7A
    0x3068, 0x306A, 0x306B, 0x306C, 0x306D, 0x306E, 0x306F, 0x3072, 0x3075, 0x3078,  // FF84
    0x307B, 0x307E, 0x307F, 0x3080, 0x3081, 0x3082, 0x3084, 0x3086, 0x3088, 0x3089,  // FF8E
    0x308A, 0x308B, 0x308C, 0x308D, 0x308F, 0x3093, 0x309B, 0x309C,                  // FF98
};
static_assert(sizeof(HALFWIDTH_KANA) / sizeof(HALFWIDTH_KANA[0]) == 0xFF9F - 0xFF66 + 1);

// The child range names the records that may follow the characters matched so far. The end is one
// past the last accepted character, or NO_END while no word has been accepted.
struct Match {
    bool open;
    bool startsWord;
    size_t start;
    size_t end;
    uint16_t firstChild;
    uint16_t childCount;
};

// Binary search for the first sibling not below ch, so the siblings must be sorted by character.
// An empty range gives null.
const FilterRec* FindChild(const Match& m, char16_t ch) {
    size_t lo = m.firstChild;
    size_t hi = (size_t)m.firstChild + m.childCount;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (s_filterRecs[mid].ch < ch)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < (size_t)m.firstChild + m.childCount && s_filterRecs[lo].ch == ch ? &s_filterRecs[lo] : nullptr;
}

}  // namespace

char16_t ConstFilterFoldChar(char16_t ch) {
    // Fullwidth forms come first so that their results pass through the later steps: U+FF21
    // becomes 'A', then 'a', and U+FF01 becomes '!', then a blank.
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = (char16_t)(ch - 0xFEE0);
    if (ch >= 'A' && ch <= 'Z')
        return (char16_t)(ch + ('a' - 'A'));
    if ((ch >= 0x20 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
        (ch >= 0x7B && ch <= 0xBF))
        return BLANK;
    if (ch <= 0xFF)
        return ch;
    if ((ch >= 0x3000 && ch <= 0x301F) || (ch >= 0x2010 && ch <= 0x2670) || (ch >= 0xFF61 && ch <= 0xFF65))
        return BLANK;
    if (ch >= 0x30A1 && ch <= 0x30F6)
        return (char16_t)(ch - 0x60);
    if (ch >= 0xFF66 && ch <= 0xFF9F)
        return HALFWIDTH_KANA[ch - 0xFF66];
    return ch;
}

void ConstFilterChatText(char16_t* text, unsigned level) {
    ASSERT(text);
    if (level < 1 || level > FILTER_LEVELS)
        return;
    // On the heap: received texts have no length limit of their own.
    const size_t length = StrLen(text);
    std::vector<char16_t> folded(length + 1);
    for (size_t i = 0; i < length; ++i)
        folded[i] = ConstFilterFoldChar(text[i]);
    folded[length] = 0;

    Match ring[MATCH_SLOTS] = {};
    unsigned next = 0;
    bool startsWord = true;
    size_t lastBlank = NO_END;
    for (size_t pos = 0; pos <= length; ++pos) {
        const char16_t ch = folded[pos];
        // A blank neither opens nor advances a match, so open matches carry on across it. Its
        // position is kept for the actions that forbid blanks.
        if (ch == BLANK) {
            startsWord = true;
            lastBlank = pos;
            continue;
        }
        // Opened before the loop below, so the new match consumes this same character, starting
        // from the root records.
        ring[next] = {true, startsWord, pos, NO_END, 0, FILTER_ROOT_CHILDREN};
        next = (next + 1) % MATCH_SLOTS;
        startsWord = false;

        for (Match& m : ring) {
            if (!m.open)
                continue;
            const FilterRec* rec = FindChild(m, ch);
            if (!rec) {
                if (m.end != NO_END) {
                    // Blankness is read from the folded copy, so spaces and punctuation inside a
                    // match survive and dashes from an overlapping match don't disturb the test.
                    for (size_t i = m.start; i < m.end; ++i) {
                        if (folded[i] != BLANK)
                            text[i] = '-';
                    }
                }
                m.open = false;
                continue;
            }
            m.firstChild = rec->firstChild;
            m.childCount = rec->childCount;
            // True when no blank came after the start: for a match starting at 4, a last blank at
            // 3 passes and one at 6 does not.
            const bool oneWord = lastBlank == NO_END || lastBlank < m.start;
            const char16_t after = folded[pos + 1];
            bool take = false;
            switch (rec->level[level - 1]) {
                case FILTER_ACTION_IN_WORD:
                    take = oneWord;
                    break;
                case FILTER_ACTION_ANYWHERE:
                    take = true;
                    break;
                case FILTER_ACTION_WORD_START:
                    take = m.startsWord && oneWord;
                    break;
                case FILTER_ACTION_WHOLE_WORD:
                    take = m.startsWord && oneWord && (after == 0 || after == BLANK);
                    break;
                default:
                    break;
            }
            // A longer accepted word replaces a shorter one from the same start.
            if (take)
                m.end = pos + 1;
        }
    }
}
