// Font sets and text styles: the font table by language, scale step and font
// number, the cache of graphics-core fonts for the current selection, the
// styles and the interface scale factor.
#include <vector>

#include "base/rtl/str.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frint.h"
#include "engine/frame/frnonclient.h"

namespace {

// Turns style and font numbers into graphics-core fonts. Registration fills a table by language,
// scale step and font number, with file names and character ranges appended to two shared pools
// that each entry indexes; a height of 0 marks an entry nobody registered. A lookup goes from
// style to font number to cache slot, and the slot is filled on first use. Slots are keyed by font
// number alone, so a change of language or scale must flush the cache. Fonts should be registered
// before they are used, as a filled slot is not rebuilt until a flush.
struct FontData {
    uint32_t flags = 0;
    Coord2u extents = {0, 0};  // y: the height
    uint32_t fileCount = 0;
    uint32_t firstFile = 0;   // in the file-name pool
    uint32_t firstRange = 0;  // in the range array
};

// Each slot owns its font handle, even where two slots share one font. A null font marks a slot
// not yet filled.
struct CachedFont {
    HGrFont font = nullptr;
    uint32_t flags = 0;
    uint32_t height = 0;  // pixels
};

using FontArray = std::vector<FontData>;

// [language][scale step][font number]
std::vector<std::vector<FontArray>>& FontTable() {
    static auto& table = *new std::vector<std::vector<FontArray>>;
    return table;
}
// File names back to back, each with its terminator. Entries keep an index and not a pointer,
// because the pool moves as it grows.
std::vector<char16_t>& NamePool() {
    static auto& pool = *new std::vector<char16_t>;
    return pool;
}
std::vector<FrameFontRange>& Ranges() {
    static auto& ranges = *new std::vector<FrameFontRange>;
    return ranges;
}
std::vector<CachedFont>& Cache() {
    static auto& cache = *new std::vector<CachedFont>;
    return cache;
}
std::vector<FrameTextStyle>& Styles() {
    static auto& styles = *new std::vector<FrameTextStyle>;
    return styles;
}

// Also fills the gaps when a style is registered past the end of the table; its alpha is not 0, so
// a gap reads as a valid style with font 0.
constexpr FrameTextStyle NO_STYLE = {0, 0, 0xFFFFFFFF, nullptr};
constexpr uint32_t BUILT_IN_HEIGHT = 14;

uint32_t s_fontLanguage;
int32_t s_curScale;

// The fonts of the current language and scale step: language 0's where the
// language has none; the step clamped to the steps there are.
const FontArray* CurrentFonts() {
    auto& table = FontTable();
    uint32_t language = s_fontLanguage;
    if (language >= table.size() || table[language].empty())
        language = 0;
    if (language >= table.size() || table[language].empty())
        return nullptr;
    const std::vector<FontArray>& steps = table[language];
    int32_t step = s_curScale < 0 ? 0 : s_curScale;
    if ((size_t)step >= steps.size())
        step = (int32_t)steps.size() - 1;
    return &steps[(size_t)step];
}

// Exact lookup without the fallbacks of CurrentFonts: null when the table has no such row.
const FontArray* FontsOf(uint32_t language, uint32_t step) {
    auto& table = FontTable();
    if (language >= table.size() || step >= table[language].size())
        return nullptr;
    return &table[language][step];
}

// Fills the cache slot of a font number; returns the slot that serves it.
uint32_t FillSlot(uint32_t number) {
    auto& cache = Cache();
    // Grown before any reference into the cache is taken, since a resize would leave that
    // reference dangling.
    if (number >= cache.size())
        cache.resize(number + 1);
    const FontArray* fonts = CurrentFonts();
    // Without registered fonts, slot 0 serves every number with the built-in font.
    if (!fonts || fonts->empty()) {
        if (!cache[0].font)
            cache[0] = {GrFontCreateDefault(), 0, BUILT_IN_HEIGHT};
        return 0;
    }
    uint32_t index = number < fonts->size() ? number : (uint32_t)fonts->size() - 1;
    // Steps down over unregistered entries. If 3 and 2 have no height and 1 has, asking for 3
    // fills slot 1 and then gives slot 3 its own handle of the same font.
    while (index > 0 && (*fonts)[index].extents.y == 0)
        --index;
    const FontData& data = (*fonts)[index];
    ASSERTMSG(data.extents.y != 0, "(*fontDataArray)[fontDataIndex].height != 0");
    CachedFont& slot = cache[index];
    if (!slot.font) {
        slot.flags = data.flags;
        if (data.fileCount) {
            const uint32_t metrics[2] = {data.extents.x, data.extents.y};
            slot.font = GrFontCreate(0, metrics);
            const char16_t* name = NamePool().data() + data.firstFile;
            for (uint32_t i = 0; i < data.fileCount; ++i) {
                const FrameFontRange& range = Ranges()[data.firstRange + i];
                // An empty name adds no range, but the loop still moves past its terminator, so
                // names and ranges stay paired.
                if (*name)
                    GrFontAddRange(slot.font, range.first & 0xFFFF, range.termChar & 0xFFFF, name);
                name += StrLen(name) + 1;
            }
            // The height is read back from the finished font and may differ from the registered
            // one; a font without files keeps the registered height.
            uint32_t dims[2];
            GrFontGetDims(dims, slot.font);
            slot.height = dims[1];
        } else {
            slot.font = GrFontCreateDefault();
            slot.height = data.extents.y;
        }
    }
    if (index != number) {
        // A number without an entry of its own shares the one below it,
        // with that entry's flags.
        cache[number] = {static_cast<HGrFont>(HandleDuplicate(slot.font)), slot.flags, slot.height};
    }
    return number;
}

// Numbers past the table's last entry are served by that entry: the cache
// grows no further than the table, whatever number a style names.
uint32_t CacheNumber(uint32_t number) {
    // With five entries, number 9 becomes 4. Without fonts the result is 0, the slot of the
    // built-in font.
    const FontArray* fonts = CurrentFonts();
    uint32_t last = fonts && !fonts->empty() ? (uint32_t)fonts->size() - 1 : 0;
    return number < last ? number : last;
}

}  // namespace

void FrameRegisterFont(uint32_t language, uint32_t scaleStep, uint32_t fontNumber, uint32_t flags,
                       const Coord2u* extents, uint32_t fileCount, const char16_t* const* filenames,
                       const FrameFontRange* charRange) {
    ASSERTMSG(extents && extents->y, "extents.y");
    ASSERTMSG(!fileCount || filenames, "!fileCount || filenames");
    ASSERTMSG(!fileCount || charRange, "!fileCount || charRange");
    if (!extents || !extents->y || (fileCount && (!filenames || !charRange)))
        return;
    // Each level grows to fit the index. Entries skipped on the way have height 0, and skipped
    // languages stay empty, so CurrentFonts falls back to language 0 for them.
    auto& table = FontTable();
    if (language >= table.size())
        table.resize(language + 1);
    if (scaleStep >= table[language].size())
        table[language].resize(scaleStep + 1);
    FontArray& fonts = table[language][scaleStep];
    if (fontNumber >= fonts.size())
        fonts.resize(fontNumber + 1);
    FontData& data = fonts[fontNumber];
    ASSERTMSG(data.fileCount == 0, "data->fileCount == 0");
    // An entry with files is never replaced; one without files may be registered again.
    if (data.fileCount)
        return;
    data.flags = flags;
    data.extents = *extents;
    data.fileCount = fileCount;
    // Both starts are taken before the loop appends to the pools.
    data.firstFile = (uint32_t)NamePool().size();
    data.firstRange = (uint32_t)Ranges().size();
    for (uint32_t i = 0; i < fileCount; ++i) {
        // A null name is stored as an empty one, so that it still takes its place beside its
        // range.
        const char16_t* name = filenames[i] ? filenames[i] : u"";
        NamePool().insert(NamePool().end(), name, name + StrLen(name) + 1);
        Ranges().push_back(charRange[i]);
    }
}

void FrameRegisterTextStyle(uint32_t style, uint32_t fontNumber, uint32_t flags, uint32_t color,
                            const char16_t* tag) {
    ASSERTMSG(color >> 24, "color.a != 0");
    // A colour with alpha 0 is refused, which keeps every stored style's alpha nonzero.
    if (!(color >> 24))
        return;
    auto& styles = Styles();
    if (style >= styles.size())
        styles.resize(style + 1, NO_STYLE);
    // The tag is kept as a pointer, so the string must live as long as the style.
    styles[style] = {fontNumber, flags, color, tag};
}

// Ignores case and returns the lowest matching style, or -1 when there is none.
int32_t FrameFindTextStyle(const char16_t* textMlFontTag) {
    ASSERTMSG(textMlFontTag, "textMlFontTag");
    if (!textMlFontTag)
        return -1;
    auto& styles = Styles();
    for (size_t i = 0; i < styles.size(); ++i) {
        if (!StrCmpI(styles[i].tag ? styles[i].tag : u"", textMlFontTag))
            return (int32_t)i;
    }
    return -1;
}

FrameTextStyle FrameGetTextStyle(int32_t style) {
    auto& styles = Styles();
    if (styles.empty())
        return NO_STYLE;
    // A negative style becomes a huge index and is clamped like any other past the end: with four
    // styles, both -1 and 9 give style 3.
    uint32_t index = (uint32_t)style;
    if (index >= styles.size())
        index = (uint32_t)styles.size() - 1;
    while (index > 0 && !(styles[index].color >> 24))
        --index;
    ASSERTMSG(styles[index].color >> 24, "s_styleData[style].color.a != 0");
    return styles[index];
}

// Each output is optional. The font is a new handle that the caller must close, so it does not
// depend on the cache slot after a flush. The height is in frame units, the slot's pixels times
// the pixel unit.
void FrameGetFont(uint32_t fontNumber, HGrFont* font, float* height, uint32_t* flags) {
    auto& cache = Cache();
    uint32_t index = CacheNumber(fontNumber);
    if (index >= cache.size() || !cache[index].font)
        index = FillSlot(index);
    const CachedFont& slot = cache[index];
    if (font)
        *font = static_cast<HGrFont>(HandleDuplicate(slot.font));
    if (height)
        *height = (float)slot.height * FrameGetPixelUnit();
    if (flags)
        *flags = slot.flags;
}

float FrameGetStyleHeight(int32_t style) {
    ASSERTMSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        return 0;
    float height = 0;
    FrameGetFont(FrameGetTextStyle(style).font, nullptr, &height, nullptr);
    return height;
}

float FrameGetTextHeight(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    if (!frameId)
        return 0;
    return FrameGetStyleHeight(FrameFromId(frameId)->text);
}

void FrameSetTextStyle(FrameId frameId, int32_t style) {
    ASSERTMSG(frameId, "frameId");
    if (!frameId)
        return;
    Frame* frame = FrameFromId(frameId);
    // Stored before the message is sent, so a handler that asks for the text height gets the new
    // style's.
    frame->text = style;
    FrameMsgDispatch(frame, FRAME_MSG_TEXT_STYLE, 0, 0);
}

float FrameGetUiScaleFactor() {
    // A negative scale shrinks by a tenth per step, so -3 gives 0.7. The limit asserted in
    // FrameSetFontScale keeps the factor above 0.
    if (s_curScale < 0)
        return 1.0f + 0.1f * (float)s_curScale;
    const FontArray* base = FontsOf(0, 0);
    const FontArray* current = CurrentFonts();
    if (base == current || !base || base->empty() || !(*base)[0].extents.y)
        return 1.0f;
    // A step whose font 0 has no height of its own changes no scale.
    if (!current || current->empty() || !(*current)[0].extents.y)
        return 1.0f;
    // The ratio of the heights of font 0: 21 pixels against a base of 14 gives 1.5.
    return (float)(*current)[0].extents.y / (float)(*base)[0].extents.y;
}

// Slots fill again on the next FrameGetFont. Handles given out earlier are separate and remain for
// their holders to close.
void FrameFlushFonts() {
    for (CachedFont& slot : Cache()) {
        if (slot.font)
            HandleClose(slot.font);
    }
    Cache().clear();
}

// The language need not be registered. This changes the fonts only; FrameSetLanguage also lays the
// frames out again.
void FrameSetFontLanguage(uint32_t language) {
    s_fontLanguage = language;
    FrameFlushFonts();
}

void FrameSetFontScale(int32_t scaleStep) {
    ASSERTMSG(scaleStep > -10, "s_curScale > -10");
    s_curScale = scaleStep;
    FrameFlushFonts();
}

void FrameSetLanguage(uint32_t language, uint32_t use) {
    // Bit 0 of use keeps the current fonts and layout, and bit 1 is passed on in the message. So 2
    // switches the fonts and sends 1, while 1 leaves them and sends 0. The fonts are switched
    // before the relayout so that frames are measured with the new ones.
    if (!(use & 1)) {
        FrameSetFontLanguage(language);
        FrameReapplyScreenSize();
        FrameRelayoutAll();
    }
    FrameRedecodeTitles();
    // The message is a local variable, so a receiver must copy what it wants to keep.
    FrameLanguageMsg msg = {language, (use >> 1) & 1};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE, (uintptr_t)&msg, 0);
}

void FrameSetUiScale(int32_t scale) {
    // The scale is set first, as the screen size and layout steps that follow are to work with the
    // new fonts.
    FrameSetFontScale(scale);
    FrameReapplyScreenSize();
    FrameRelayoutAll();
}

int32_t FrameGetUiScale() {
    return s_curScale;
}

int FrameIsUiScaleAutomatic() {
    return 0;
}

// The flush comes first because it closes the font handles. Table and pools are cleared together,
// since the entries hold indexes into the pools.
void FrameFontReset() {
    FrameFlushFonts();
    FontTable().clear();
    NamePool().clear();
    Ranges().clear();
    Styles().clear();
    s_fontLanguage = 0;
    s_curScale = 0;
}
