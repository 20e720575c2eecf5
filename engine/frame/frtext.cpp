// Frame text layout and text tags.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "base/rtl/hash.h"
#include "engine/frame/frint.h"
#include "engine/frame/frtext.h"
#include "engine/text/textapi.h"

namespace {

// However tall the rectangle, a layout keeps at most this many lines.
constexpr uint32_t MAX_LINES = 1000;
// Heights above this skip the line-count division below and go straight to MAX_LINES.
constexpr float TALL_HEIGHT = 4194303.0f;
constexpr char16_t LINE_BREAK = 10;

// May not begin a line.
constexpr char16_t NO_BEGIN[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
// May not end a line.
constexpr char16_t NO_END[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
// The sizes pin the tables, so an entry added or lost has to be acknowledged here.
static_assert(std::size(NO_BEGIN) == 71 && std::size(NO_END) == 23);
// MayNotBegin and MayNotEnd use binary search, which misses entries in an unsorted table. A
// character added out of order therefore stops the build.
static_assert(std::is_sorted(std::begin(NO_BEGIN), std::end(NO_BEGIN)));
static_assert(std::is_sorted(std::begin(NO_END), std::end(NO_END)));

bool MayNotBegin(char16_t c) {
    return std::binary_search(std::begin(NO_BEGIN), std::end(NO_BEGIN), c);
}

bool MayNotEnd(char16_t c) {
    return std::binary_search(std::begin(NO_END), std::end(NO_END), c);
}

// Ideographs, Hangul and full-width forms: a line may break beside them.
bool IsWide(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

// May a line break before line[p]?
bool BreakAllowed(const char16_t* line, uint32_t p) {
    char16_t c = line[p];
    // Nothing precedes position 0, so the only break there is at a space or control character,
    // such as a line break that makes an empty line.
    if (p == 0)
        return c <= 32;
    char16_t before = line[p - 1];
    // Between two narrow characters the break lies before the space, not after it: in "ab cd"
    // position 2 is allowed and position 3 is not. Hyphens give no break of their own.
    if (c > 32 && !IsWide(c) && !IsWide(before))
        return false;
    // These tables also bind wide text. A break before 0x3001 is refused, so the backward scan in
    // FrameTextLayout goes on and the character before it moves to the next line too.
    if (MayNotBegin(c) || MayNotEnd(before))
        return false;
    return true;
}

// Of the effect bits 0x01, 0x08, 0x10 and 0x40 at most one survives.
uint32_t ReduceEffects(uint32_t flags) {
    constexpr uint32_t EXCLUSIVE = 0x01 | 0x08 | 0x10 | 0x40;
    if (std::popcount(flags & EXCLUSIVE) < 2)
        return flags;
    // Precedence is 0x01, then 0x08, then 0x40, so 0x10 survives only when it is alone. For
    // example 0x18 becomes 0x08, and 0x52 becomes 0x42 because bits outside the group are kept.
    uint32_t keep = (flags & 0x01) ? 0x01 : (flags & 0x08) ? 0x08 : 0x40;
    return (flags & ~EXCLUSIVE) | keep;
}

// One broken line, pointing into the caller's text. drawn can be smaller than consumed, as spaces
// at the break are skipped but not drawn.
struct Line {
    const char16_t* start;
    uint32_t drawn;
    uint32_t consumed;
    float width;
};

// ---------------------------------------------------------------------------
// Text tags

struct FrameTextTag {
    FrameId frameId;
    uint32_t key;
    THashLink link;
};

THashTableDeclare<FrameTextTag, &FrameTextTag::link>& TextTags() {
    // Created on first use and never destroyed, so code running during static destruction still
    // finds a live table.
    static auto& tags = *new THashTableDeclare<FrameTextTag, &FrameTextTag::link>;
    return tags;
}

uint32_t TagHash(FrameId frameId, uint32_t key) {
    // The bytes are written out low byte first, which makes the hash independent of the machine's
    // byte order.
    uint8_t bytes[8];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = (uint8_t)(frameId >> (8 * i));
        bytes[4 + i] = (uint8_t)(key >> (8 * i));
    }
    return HashBytes32(HASH_SEED, bytes, sizeof(bytes));
}

void TagDecoded(void* param, const char16_t* text);

void FreeTag(FrameTextTag* tag) {
    TextTags().Remove(tag);
    delete tag;
}

void CancelTag(FrameTextTag* tag) {
    // The decode is cancelled before the tag is freed, since its callback parameter would
    // otherwise point at deleted memory.
    TextDecodeCancel(TagDecoded, tag);
    FreeTag(tag);
}

void TagDecoded(void* param, const char16_t* text) {
    auto* tag = static_cast<FrameTextTag*>(param);
    ASSERTMSG(tag, "ptr");
    FrameId frameId = tag->frameId;
    FrameTextTagMsg msg = {tag->key, text};
    // The tag leaves the table before the message goes out. The handler may then request the same
    // key again or destroy the frame without CancelTag meeting this tag and freeing it twice. That
    // is why the id and key are copied first.
    FreeTag(tag);
    // A destroyed frame's tags are cancelled with it; the check is cheap.
    if (FrameIsValid(frameId))
        FrameMsgDispatch(FrameFromId(frameId), FRAME_MSG_TEXT_TAG, (uintptr_t)&msg, 0);
}

}  // namespace

void FrameTextLayout(int32_t textPart, const char16_t* text, uint32_t length, const FrameRect* rect,
                     uint32_t layoutFlags, int32_t style, uint32_t effectFlags, uint32_t color,
                     FrameTextParams* params, TArray<HGrModel>* models) {
    ASSERTMSG(text, "text");
    ASSERTMSG(params || models, "params || models");
    if (!text || (!params && !models))
        return;
    // A field counts only when its flag is set; a pointer without its flag is ignored. With null
    // params all four outputs stay off.
    uint32_t used = params ? params->flags : 0;
    FrameRect* bounds = (used & FRAME_TEXT_PARAM_BOUNDS) ? params->bounds : nullptr;
    uint32_t* chars = (used & FRAME_TEXT_PARAM_CHARS) ? params->chars : nullptr;
    TArray<FrameTextLine>* lineData = (used & FRAME_TEXT_PARAM_LINES) ? params->lineData : nullptr;
    Coord2f* position = (used & FRAME_TEXT_PARAM_POSITION) ? params->position : nullptr;

    // Preparation.
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        style = textPart;
    FrameTextStyle textStyle = FrameGetTextStyle(style);
    HGrFont font = nullptr;
    float fh = 0;
    uint32_t fontFlags = 0;
    FrameGetFont(textStyle.font, &font, &fh, &fontFlags);
    ASSERTMSG(fh != 0, "fontHeight");
    uint32_t effects = ReduceEffects(effectFlags | textStyle.flags | fontFlags);
    // The top byte is alpha. FrameMeasureText passes colour 0 and so relies on this fallback.
    if (!(color >> 24))
        color = textStyle.color;
    ASSERTMSG(color >> 24, "color.a");
    if (fh == 0 || !(color >> 24)) {
        // The font handle has to be closed on this early exit as well as at the end.
        HandleClose(font);
        return;
    }
    float x0 = rect->x0, y0 = rect->y0, x1 = rect->x1, y1 = rect->y1;
    float px = 0, py = 0;
    if (position) {
        px = position->x;
        py = position->y;
        // The y axis points up, so a negative offset lowers the top edge. The clamp stops it at
        // the bottom edge, leaving height 0 rather than an inverted rectangle.
        y1 = std::max(y0, y1 + py);
    }
    float width = 0, height = 0;
    if (x0 <= x1 && y0 <= y1) {
        width = x1 - x0;
        height = y1 - y0;
    }
    uint32_t maxLines;
    if (layoutFlags & FRAME_TEXT_SINGLE_LINE) {
        maxLines = 1;
    } else if (height > TALL_HEIGHT) {
        maxLines = MAX_LINES;
    } else {
        // Rounds to the nearest number of lines, so a last line that fits by half or more is kept.
        // With font height 14, height 40 gives 42 / 16 + 0.5 = 3.125, so 3 lines, and height 36
        // gives 2.875, so 2. Clamping before the cast keeps the result between 1 and MAX_LINES.
        double fit = std::floor(((double)height + 2) / ((double)fh + 2) + 0.5);
        maxLines = (uint32_t)std::clamp(fit, 1.0, (double)MAX_LINES);
    }

    // Breaking into lines.
    std::array<Line, MAX_LINES> lines;
    uint32_t lineCount = 0, consumedTotal = 0;
    const char16_t* cur = text;
    uint32_t remaining = length;
    // The line limit also ends the loop when a pass consumes nothing, as the indented first line
    // may.
    while (lineCount < maxLines && remaining > 0 && *cur) {
        float indent = (lineCount == 0 && position) ? px : 0;
        uint32_t n = 0;
        float w = 0;
        GrFontMeasureText(font, cur, remaining, width - indent, fh, effects, &n, &w);
        uint32_t next;
        if (layoutFlags & FRAME_TEXT_SINGLE_LINE) {
            next = n;
        } else {
            uint32_t e = 0;
            while (e < n && cur[e] != LINE_BREAK)
                ++e;
            uint32_t drawn;
            // All the remaining text fits. The length is tested first so that cur[e] is not read
            // past the end.
            if (e == remaining || cur[e] == 0) {
                next = drawn = e;
            } else {
                // Scans back from e itself, so a word that exactly fills the width stays when a
                // space follows. With "hello world" and 8 characters fitting, the scan stops at p
                // = 5, giving drawn 5 and next 6. If no break is found, p wraps below zero to a
                // huge value and fails the p <= e test.
                uint32_t p = e + 1;
                while (p-- > 0 && !BreakAllowed(cur, p)) {
                }
                if (p <= e) {
                    // A space or the line break at the break is consumed.
                    next = cur[p] <= 32 ? p + 1 : p;
                    drawn = p;
                    while (drawn > 0 && cur[drawn - 1] <= 32)
                        --drawn;
                } else if (indent != 0) {
                    // The word moves whole to the unindented next line.
                    next = drawn = 0;
                } else {
                    // A word longer than a whole line is cut where the width ends.
                    next = drawn = e;
                }
                // The first measurement covered characters that are no longer drawn, and alignment
                // needs the width of the shortened line.
                if (drawn < n)
                    GrFontMeasureText(font, cur, drawn, width, fh, effects, &n, &w);
            }
        }
        lines[lineCount++] = {cur, n, next, w};
        consumedTotal += next;
        remaining -= next;
        cur += next;
    }

    // Output.
    if (lineData)
        lineData->SetCount(lineData->Count() + lineCount, lineData->Count());
    if (chars)
        *chars = consumedTotal;
    // Starts inverted, with the edges swapped, so that the min and max below can grow it.
    // FrameMeasureText recognises an empty layout by this state.
    if (bounds)
        *bounds = {x1, y1, x0, y0};
    float unit = FrameGetPixelUnit();
    float advance = fh + 2 * unit;
    float N = (float)lineCount;
    float y;
    // y is the lower edge of the first line, and later lines step down from it. For 3 lines of
    // height 14 the block is 46 high: at the bottom of a rectangle from 0 to 100 the first line
    // sits at 32, and centred at 50 + 23 - 14 = 59.
    if (layoutFlags & FRAME_TEXT_BOTTOM)
        y = y0 + (N - 1) * (fh + 2);
    else if (layoutFlags & FRAME_TEXT_VCENTER)
        y = (y0 + y1) / 2 + (N * (fh + 2) - 2) / 2 - fh;
    else
        y = y1 - fh;
    if (y > y1)
        y = y1;
    for (uint32_t i = 0; i < lineCount; ++i) {
        const Line& line = lines[i];
        float x;
        if (layoutFlags & FRAME_TEXT_RIGHT)
            x = x1 - line.width;
        else if (layoutFlags & FRAME_TEXT_CENTER)
            x = (x0 + x1) / 2 - line.width / 2;
        else
            x = x0;
        if (position) {
            if (i == 0) {
                // The bounds start at the unshifted x, so they include the indent.
                if (bounds)
                    bounds->x0 = x;
                // Half the offset centres the line in the space left of it: the middle between x0
                // + px and x1 is px / 2 beyond the middle of the rectangle.
                x += (layoutFlags & FRAME_TEXT_CENTER) ? px / 2 : px;
            } else {
                position->y -= advance;
            }
            // Written in the same form as the input, x from the left edge and y from the top edge,
            // so another call can continue where this text ended.
            position->x = x + line.width - x0;
        }
        // Only the drawn origin is snapped. y keeps its exact value, so rounding does not build up
        // from line to line.
        float xs = MathRoundF(x / unit) * unit;
        float ys = MathRoundF(y / unit) * unit;
        FrameRect box = {xs, ys, xs + line.width, ys + fh};
        if (bounds) {
            bounds->x0 = std::min(bounds->x0, box.x0);
            bounds->y0 = std::min(bounds->y0, box.y0);
            bounds->x1 = std::max(bounds->x1, box.x1);
            bounds->y1 = std::max(bounds->y1, box.y1);
        }
        if (lineData)
            lineData->Add(FrameTextLine{line.start, line.drawn, line.consumed, box});
        // Each model is clipped to its own line's box. A null model is not added, so models can
        // gain fewer entries than there are lines.
        if (models) {
            const float origin[2] = {xs, ys};
            const float clip[4] = {box.x0, box.y0, box.x1, box.y1};
            if (HGrModel model = GrFontBuildModel(font, line.start, line.drawn, fh, origin, clip, &color, effects))
                models->Add(model);
        }
        y -= advance;
    }
    HandleClose(font);
}

namespace {

// There is one listener at a time; setting another replaces it.
FFrameTextShown s_textShown = nullptr;

}  // namespace

void FrameSetTextShownListener(FFrameTextShown listener) {
    s_textShown = listener;
}

void FrameTellTextShown(FrameId frameId, const char16_t* text, uint32_t length) {
    if (!s_textShown || !text)
        return;
    // The layout stops at a terminator within the length, and so does what
    // the listener hears.
    uint32_t shown = 0;
    while (shown < length && text[shown])
        ++shown;
    s_textShown(frameId, text, shown);
}

void FrameSetText(FrameId frameId, const char16_t* text, uint32_t length, const FrameRect* rect,
                  uint32_t layoutFlags, int32_t style, uint32_t effectFlags, uint32_t color, FrameTextParams* params,
                  TArray<HGrModel>* models) {
    ASSERTMSG(frameId, "frameId");
    if (!frameId)
        return;
    // The listener hears the text before layout, whether or not any of it fits the rectangle.
    FrameTellTextShown(frameId, text, length);
    FrameTextLayout(FrameFromId(frameId)->text, text, length, rect, layoutFlags, style, effectFlags, color, params,
                    models);
}

Coord2f* FrameMeasureText(Coord2f* size, FrameId frameId, const char16_t* text, uint32_t length,
                          const FrameRect* rect, uint32_t layoutFlags, int32_t style, uint32_t effectFlags,
                          FrameTextParams* params) {
    ASSERTMSG(frameId, "frameId");
    *size = {0, 0};
    if (!frameId)
        return size;
    // Works on a copy so that the caller's flags and bounds pointer stay unchanged. The copied
    // pointers still lead to the caller's outputs, so chars, lineData and position are written
    // while measuring.
    FrameTextParams local = params ? *params : FrameTextParams{};
    FrameRect bounds;
    if (!(local.flags & FRAME_TEXT_PARAM_BOUNDS) || !local.bounds) {
        local.flags |= FRAME_TEXT_PARAM_BOUNDS;
        local.bounds = &bounds;
    }
    FrameTextLayout(FrameFromId(frameId)->text, text, length, rect, layoutFlags, style, effectFlags, 0, &local,
                    nullptr);
    const FrameRect& b = *local.bounds;
    // Bounds still inverted: nothing was laid out.
    if (b.x1 > b.x0 || b.y1 > b.y0)
        *size = {std::max(0.0f, b.x1 - b.x0), std::max(0.0f, b.y1 - b.y0)};
    return size;
}

void FrameTextCreateTag(FrameId frameId, const char16_t* string, uint32_t key) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(string, "string");
    if (!frameId || !string)
        return;
    uint32_t hash = TagHash(frameId, key);
    auto same = [frameId, key](const FrameTextTag* tag) { return tag->frameId == frameId && tag->key == key; };
    // Cancelling the old request first means its answer can no longer arrive under this key.
    while (FrameTextTag* old = TextTags().Find(hash, same))
        CancelTag(old);
    auto* tag = new FrameTextTag{frameId, key, {}};
    // The tag must be in the table before decoding starts, because TagDecoded may run inside
    // TextDecode and removes and deletes it. For the same reason the tag must not be touched after
    // that call.
    TextTags().Add(tag, hash);
    TextDecode(string, TagDecoded, tag);
}

// Walks the whole table, because the hash mixes in the key and a frame id alone cannot be looked
// up.
void FrameTextDestroyTags(Frame* frame) {
    FrameId frameId = frame->msg.m_id;
    auto& tags = TextTags();
    for (FrameTextTag* tag = tags.Head(); tag;) {
        // The successor is fetched first, since CancelTag deletes the tag that holds the link.
        FrameTextTag* next = tags.Next(tag);
        if (tag->frameId == frameId)
            CancelTag(tag);
        tag = next;
    }
}
