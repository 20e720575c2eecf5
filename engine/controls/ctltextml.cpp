/*
 * Lays out text with embedded tags in a rectangle and hands the pieces to two callbacks, one for
 * stretches of text and one for images. Markup walks the string and gives each step to a Pass,
 * which holds the room left, the pen offset, the stack of open tags and the images that text flows
 * beside. A change of the stack is applied before the next step by rebuilding the text state from
 * the base state. Tag parameters are parsed into a TagParams whose bits tell which fields were
 * given. Token tables are built on first use, and one bullet image is shared by all calls.
 */
#include "engine/controls/ctltextml.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/rtlassert.h"
#include "base/rtl/str.h"
#include "base/rtl/strconv.h"
#include "engine/gr/grtex.h"
#include "base/services/tokentable.h"
#include "engine/frame/frfont.h"

namespace CtlTextMl {

namespace {

// Marks a quote without an end: DoRun does not count it down, so no later tag is read.
constexpr uint32_t QUOTE_ALL = 0xFFFFFFFF;
constexpr uint32_t NAME_CHARS = 80;

// The names contain their "<" or "</", so matching starts at the bracket itself. An opening and a
// closing name share one number and differ by TAG_CLOSE; entries without TAG_PAIRED act at once
// and are not kept on the stack.
const TokenTablePair TAG_TOKENS[] = {
    {u"<brx", TAG_BRX},
    {u"<br", TAG_BR},
    {u"<img", TAG_IMG},
    {u"<p", TAG_P},
    {u"<quote", TAG_QUOTE},
    {u"<a", TAG_PAIRED | TAG_A},
    {u"</a", (int32_t)(TAG_CLOSE | TAG_PAIRED | TAG_A)},
    {u"<b", TAG_PAIRED | TAG_B},
    {u"</b", (int32_t)(TAG_CLOSE | TAG_PAIRED | TAG_B)},
    {u"<c", TAG_PAIRED | TAG_C},
    {u"</c", (int32_t)(TAG_CLOSE | TAG_PAIRED | TAG_C)},
    {u"<font", TAG_PAIRED | TAG_FONT},
    {u"</font", (int32_t)(TAG_CLOSE | TAG_PAIRED | TAG_FONT)},
    {u"<indent", TAG_PAIRED | TAG_INDENT},
    {u"</indent", (int32_t)(TAG_CLOSE | TAG_PAIRED | TAG_INDENT)},
    {u"<li", TAG_PAIRED | TAG_LI},
    {u"</li", (int32_t)(TAG_CLOSE | TAG_PAIRED | TAG_LI)},
    {u"<u", TAG_PAIRED | TAG_U},
    {u"</u", (int32_t)(TAG_CLOSE | TAG_PAIRED | TAG_U)},
    {u"<s", TAG_PAIRED | TAG_S},
    {u"</s", (int32_t)(TAG_CLOSE | TAG_PAIRED | TAG_S)},
};

// The bare "=" is the value written straight after a tag name: in "<c=@Warning>" the tag is "<c",
// then "=" is matched and "@Warning" is read as its value.
const TokenTablePair PARAM_TOKENS[] = {
    {u"halign=", PARAM_HALIGN},     {u"artSize=", PARAM_ART_SIZE},   {u"consumeV=", PARAM_CONSUME_V},
    {u"fileId=", PARAM_FILE_ID},    {u"color=", PARAM_COLOR},        {u"size=", PARAM_SIZE},
    {u"hoverColor=", PARAM_HOVER_COLOR}, {u"textFlow=", PARAM_TEXT_FLOW}, {u"viewPos=", PARAM_VIEW_POS},
    {u"viewSize=", PARAM_VIEW_SIZE}, {u"=", PARAM_VALUE},            {u"text=", PARAM_TEXT},
};

const TokenTablePair ALIGN_TOKENS[] = {
    {u"center", HALIGN_CENTER},
    {u"left", HALIGN_LEFT},
    {u"right", HALIGN_RIGHT},
};

struct NamedColor {
    const char16_t* name;
    uint32_t color;
};
const NamedColor COLORS[] = {
    {u"CinName", 0xFFFFD373},      {u"ItemCommon", 0xFFFFFFFF},   {u"ItemEnhance", 0xFFA0F5F8},
    {u"ItemUncommon", 0xFFB38AEC}, {u"ItemRare", 0xFFFFD24F},     {u"ItemUnique", 0xFF00FF00},
    {u"ItemUniquePvp", 0xFFED1C24}, {u"ItemDull", 0xFFA0A0A0},    {u"ItemBasic", 0xFFFFFFFF},
    {u"ItemBonus", 0xFFA0F5F8},    {u"ItemAssign", 0xFF6CC16D},   {u"ItemCustom", 0xFFA0A0A0},
    {u"ItemRestrict", 0xFFF67D4D}, {u"ItemSell", 0xFFFFFF00},     {u"Label", 0xFFFFEAB8},
    {u"Quest", 0xFF00FF00},        {u"SkillDull", 0xFFA0A0A0},    {u"Warning", 0xFFED0002},
};

enum ValueType { TYPE_ALIGN, TYPE_COORD, TYPE_UNSIGNED, TYPE_COLOR, TYPE_TEXT };
// Indexed by parameter number, so the order has to follow the PARAM_ constants.
const ValueType PARAM_TYPES[TAG_PARAMS] = {TYPE_ALIGN, TYPE_COORD,    TYPE_UNSIGNED, TYPE_UNSIGNED,
                                           TYPE_COLOR, TYPE_COORD,    TYPE_COLOR,    TYPE_UNSIGNED,
                                           TYPE_COORD, TYPE_COORD,    TYPE_UNSIGNED, TYPE_TEXT};

struct Tables {
    TokenTable tags, params, aligns, colors;
    TArray<TokenTablePair> colorPairs;
    Tables() {
        TokenTableInit(&tags, std::size(TAG_TOKENS), TAG_TOKENS);
        TokenTableInit(&params, std::size(PARAM_TOKENS), PARAM_TOKENS);
        TokenTableInit(&aligns, std::size(ALIGN_TOKENS), ALIGN_TOKENS);
        // The token of a colour is its index in COLORS, which ConvertParamUnsigned uses to fetch
        // the colour.
        for (uint32_t i = 0; i < std::size(COLORS); ++i)
            colorPairs.Add({COLORS[i].name, (int32_t)i});
        TokenTableInit(&colors, colorPairs.Count(), colorPairs.Ptr());
    }
};

const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

// Owns its material. A null material means that list items get no bullet.
struct Bullet {
    HGrMaterial material = nullptr;
    Coord2f artSize{}, viewPos{}, viewSize{}, offset{};
    ~Bullet() { HandleCloseSafe(material); }
};
Bullet s_bullet;

// Every markup message is cut after the first ">" of its formatted text, so
// that its context ends with the tag that caused it.
void MarkupLog(const char16_t* format, ...) {
    char16_t buffer[LOG_MAX_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(buffer, LOG_MAX_CHARS, format, args);
    va_end(args);
    // No message may contain a ">" of its own ahead of its context, or the context would be cut
    // off. Writing p[1] stays inside the buffer, because a character that is not the terminator
    // has at least the terminator behind it.
    for (char16_t* p = buffer; *p; ++p) {
        if (*p == '>') {
            p[1] = 0;
            break;
        }
    }
    // The finished text goes through "%s" so that percent signs in the markup are not taken for a
    // format again.
    LogMsgW(LOG_ERROR, u"%s", buffer);
}

bool IsWhite(char16_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Gives -1 for the terminator too, so loops over hex digits stop at the end of the text.
int HexDigit(char16_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A name up to 80 characters, ended by a space, ">" or the end.
const char16_t* ReadName(const char16_t* p, char16_t* name) {
    // name must hold NAME_CHARS + 1 characters. The excess of a longer name is skipped but not
    // stored, so parsing goes on behind the whole name.
    uint32_t n = 0;
    while (*p && *p != ' ' && *p != '>') {
        if (n < NAME_CHARS)
            name[n++] = *p;
        ++p;
    }
    name[n] = 0;
    return p;
}

// Used to recover after a bad parameter: parsing resumes at the next one, or at the end of the
// tag.
const char16_t* SkipToWhiteOrEnd(const char16_t* p) {
    while (*p && *p != '>' && !IsWhite(*p))
        ++p;
    return p;
}

bool ReadAlignment(const char16_t** text, uint32_t* value) {
    int32_t id;
    if (!TokenTableMatch(&GetTables().aligns, text, &id))
        return false;
    *value = (uint32_t)id;
    return true;
}

bool ReadText(const char16_t** text, char16_t* out) {
    // "text=" directly before the closing bracket is a valid, empty text. Otherwise out must hold
    // ANCHOR_TEXT_CHARS characters.
    if (**text == '>') {
        out[0] = 0;
        return true;
    }
    return StrGetToken(text, out, ANCHOR_TEXT_CHARS, u">\"");
}

// Style -1 stands for no font style and takes the caller's default height.
float LineHeight(int32_t style, float defaultHeight) {
    return style == -1 ? defaultHeight : FrameGetStyleHeight(style);
}

// Lightens one channel by 30 and stops at 255, leaving it in its place in the colour. The limit
// keeps a bright channel from carrying into its neighbour.
uint32_t Channel(uint32_t color, int shift) {
    uint32_t c = (color >> shift) & 0xFF;
    return (c > 225 ? 255 : c + 30) << shift;
}

struct StackEntry {
    uint32_t tag;
    TagParams params;
};

// Applies one open tag on top of the state made so far, so an inner tag overrides an outer one of
// the same kind while indentation adds up. Fields of params are read only after Has, as the others
// were not filled in.
void ApplyTag(TextState* state, const StackEntry& entry) {
    const TagParams& p = entry.params;
    switch (entry.tag) {
        case TAG_A:
            state->inLink = 1;
            state->anchorId = p.Has(PARAM_VALUE) ? (int32_t)p.value : -1;
            if (p.Has(PARAM_COLOR)) {
                state->linkColor = p.color;
                // Without a hover colour of its own a link gets a lighter one: 0xFFED0002 becomes
                // 0xFFFF1E20, since 237 stops at 255, 0 becomes 30 and 2 becomes 32.
                state->linkHoverColor =
                    (p.color & 0xFF000000) | Channel(p.color, 16) | Channel(p.color, 8) | Channel(p.color, 0);
            }
            if (p.Has(PARAM_HOVER_COLOR))
                state->linkHoverColor = p.hoverColor;
            if (p.Has(PARAM_TEXT))
                StrCopy(state->anchorText, p.text, ANCHOR_TEXT_CHARS);
            else
                state->anchorText[0] = 0;
            break;
        case TAG_B: state->flags |= 0x1; break;
        case TAG_C: state->color = p.Has(PARAM_VALUE) ? p.value : 0xFFFFFFFF; break;
        case TAG_FONT: state->style = p.Has(PARAM_VALUE) ? (int32_t)p.value : -1; break;
        case TAG_INDENT:
        case TAG_LI: ++state->indentDepth; break;
        case TAG_U: state->flags |= 0x100; break;
        case TAG_S: state->flags |= 0x80; break;
        default: break;
    }
}

// An image with room beside it. rect is the image's box; a textFlow other than 0 lets the text
// take back the full width below it.
struct Float {
    uint32_t textFlow;
    FrameRect rect;
};

// The working state of one Markup call. Heights grow upwards, so y1 is the top of a rectangle and
// y0 its bottom, and moving down the page subtracts. r is the room still free, and o is the pen's
// offset from the top left corner of r, with o.y going negative as lines are used.
struct Pass {
    const TextState* base;
    float h0;
    FrameRect layout;
    FrameRect* out;
    bool outEmpty = true;
    const HGrMaterial* images;
    uint32_t imageCount;
    ImageProc imageProc;
    RunProc runProc;
    void* param;

    TextState state;
    TArray<StackEntry> stack{8};
    TArray<Float> floats{12};
    FrameRect r;
    Coord2f o = {0, 0};
    // Characters still to be taken as plain text, tags included; 0 means that tags are read.
    uint32_t quote = 0;
    // Set once a run took some text, after which an image starts on a new line.
    bool textSeen = false;
    bool stop = false;
    float h = 0;
    // The distance from one line to the next: the line height and 2 more.
    float advance = 0;

    // Moves the top of the room to the pen's line and then down. With a top of 100, o.y at -24 and
    // a step of 10 the new top is 66.
    void NewLine(float down) {
        r.y1 += o.y - down;
        o = {0, 0};
    }
    void Rebuild();
    // True when the tag stack changed (any paired token, a close without
    // its open included).
    bool DoTag(const char16_t** text, FrameRect* b);
    void DoRun(const char16_t** text, FrameRect* b);
    void CheckFloats();
    bool TagImage(FrameRect* rp, FrameRect* b, const TagParams& params, const char16_t* context);
};

// Starting from the base state each time lets tags be closed in any order: after "<b><c=@Quest>" a
// "</b>" takes off the bold and keeps the colour.
void Pass::Rebuild() {
    TextState fresh = *base;
    for (const StackEntry& entry : stack)
        ApplyTag(&fresh, entry);
    float height = LineHeight(fresh.style, h0);
    // A line has one height, so another height starts a new line. The step down uses the old
    // height, which h still holds here.
    if (height != h) {
        NewLine(h);
        h = height;
        advance = h + 2;
    }
    // Moves the left edge by the change in depth instead of setting it, because a float may have
    // moved it as well. With h0 at 16 one level is 48 to the right, and closing it takes 48 off
    // again. The old state is needed for this, so it is replaced last.
    r.x0 += ((float)fresh.indentDepth - (float)state.indentDepth) * 3 * h0;
    state = fresh;
}

// Moves text behind the tag in each case, which guarantees progress even for a tag that is not
// known; such a tag is logged and dropped from the output.
bool Pass::DoTag(const char16_t** text, FrameRect* b) {
    const char16_t* start = *text;
    const char16_t* p = start;
    uint32_t tag = TAG_INVALID;
    if (!MatchTag(&p, &tag)) {
        MarkupLog(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", start);
        ++p;
        while (*p && *p != '>')
            ++p;
    }
    TagParams params;
    ConvertParamSeries(&p, &params);
    // A tag left open at the end of the text ends there.
    if (*p == '>')
        ++p;
    *text = p;
    if (tag == TAG_INVALID)
        return false;
    uint32_t number = tag & ~(TAG_PAIRED | TAG_CLOSE);
    if ((tag & TAG_PAIRED) && !(tag & TAG_CLOSE)) {
        stack.Add({number, params});
        if (number == TAG_LI) {
            NewLine(h);
            if (imageProc && s_bullet.material) {
                Coord2f size = params.Has(PARAM_SIZE) ? params.size : s_bullet.viewSize;
                // Rebuild has not indented r.x0 yet, so the coming 3 * h0 is added here. With r.x0
                // at 0, h0 at 16 and a bullet 8 wide, x is 0 - 8 - 8 + 48 = 32: the bullet ends at
                // 40, half a line height before the text at 48, apart from the configured offset.
                Coord2f pos = {r.x0 - size.x - 0.5f * h0 + 3 * h0 + s_bullet.offset.x,
                               r.y1 - size.y + s_bullet.offset.y};
                imageProc(&state, s_bullet.material, &pos, &size, &s_bullet.artSize, &s_bullet.viewPos,
                          &s_bullet.viewSize, param);
            }
        }
        return true;
    }
    if (tag & TAG_CLOSE) {
        // Searched from the top, so a close takes the innermost open tag of its kind, even from
        // beneath other tags. Those above it keep their order, which Rebuild depends on.
        for (uint32_t i = stack.Count(); i-- > 0;) {
            if (stack[i].tag == number) {
                stack.DeleteOrdered(i);
                break;
            }
        }
        return true;
    }
    switch (number) {
        case TAG_BR: NewLine(h); break;
        case TAG_BRX: NewLine(FrameSnapToPixel(1.5f * h)); break;
        case TAG_P: NewLine(2 * h); break;
        // The value is a number of characters: "<quote=5>a<b>cde" yields "a<b>c" as text before
        // tags are read again.
        case TAG_QUOTE: quote = params.Has(PARAM_VALUE) ? params.value : QUOTE_ALL; break;
        case TAG_IMG: {
            if (!imageProc)
                break;
            if (textSeen)
                NewLine(h + 2);
            // TagImage works on a copy, so the room stays as it was if the image cannot be placed.
            FrameRect rp = r;
            if (!TagImage(&rp, b, params, start))
                break;
            if (!(rp.x1 > rp.x0)) {
                // Centred, or as wide as the room: the image has its own lines.
                r.y1 = std::min(rp.y1, b->y0);
            } else {
                // The room shrinks to the strip beside the image and ends at the image's bottom,
                // or higher if an earlier float ends first. CheckFloats widens it again.
                r = {rp.x0, std::max(r.y0, rp.y0), rp.x1, rp.y1};
                floats.Add({params.Has(PARAM_TEXT_FLOW) ? params.textFlow : 1u, *b});
            }
            break;
        }
        default: break;
    }
    return false;
}

// Checks the tag, draws the image and takes its space from rp. Needs imageProc, which DoTag has
// tested. On success b is the image's box, and an rp without width tells DoTag that no text fits
// beside it; on failure false is returned and nothing is drawn.
bool Pass::TagImage(FrameRect* rp, FrameRect* b, const TagParams& in, const char16_t* context) {
    if (in.Has(PARAM_VIEW_SIZE) && !in.Has(PARAM_ART_SIZE))
        MarkupLog(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size without "
                  u"also specifying the artwork size. Context: \"%s\".",
                  context);
    if (in.Has(PARAM_VALUE) && in.Has(PARAM_FILE_ID))
        MarkupLog(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image index "
                  u"and a file ID. Only one will be used. Context: \"%s\".",
                  context);
    HGrMaterial material = nullptr;
    if (in.Has(PARAM_VALUE)) {
        if (in.value >= imageCount) {
            MarkupLog(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u "
                      u"image filenames have been specified (max image index = %u). Context: \"%s\".",
                      in.value, imageCount, imageCount ? imageCount - 1 : 0, context);
            return false;
        }
        // Duplicated so that this function owns the handle on both paths and one HandleClose at
        // the end fits a listed image as well as one loaded by file ID.
        material = (HGrMaterial)HandleDuplicate(images[in.value]);
    } else if (!in.Has(PARAM_FILE_ID)) {
        MarkupLog(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
                  u"specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
                  context);
        return false;
    } else {
        if (!in.fileId || in.fileId > FILE_ID_MAX_NAMED || !ArchiveHasFile(nullptr, in.fileId, 0)) {
            MarkupLog(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not "
                      u"exist in this client's archive. Context: \"%s\".",
                      in.fileId, context);
            return false;
        }
        char16_t name[4];
        FileIdToName(in.fileId, name);
        material = CtlTextMlMakeMaterial(name, 410);
        if (!material)
            return false;
    }
    bool placed = false;
    // The defaults go into a copy, as the parsed parameters are shared with the caller. Art and
    // view size fall back to the placement size, which alone is compulsory.
    TagParams p = in;
    if (!p.Has(PARAM_SIZE)) {
        MarkupLog(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. "
                  u"Example: \"size=(32,32)\" Context: \"%s\".",
                  context);
    } else {
        if (!p.Has(PARAM_HALIGN))
            p.halign = HALIGN_LEFT;
        if (!p.Has(PARAM_ART_SIZE))
            p.artSize = p.size;
        if (!p.Has(PARAM_VIEW_POS))
            p.viewPos = {0, 0};
        if (!p.Has(PARAM_VIEW_SIZE))
            p.viewSize = p.size;
        if (!p.Has(PARAM_CONSUME_V))
            p.consumeV = 0;
        if (p.size.x <= 0 || p.size.y <= 0 || p.artSize.x <= 0 || p.artSize.y <= 0 || p.viewSize.x <= 0 ||
            p.viewSize.y <= 0) {
            MarkupLog(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than "
                      u"zero. Context: \"%s\".",
                      context);
        } else {
            // A pen inside a line first goes to the start of the next one, so the image does not
            // cover text.
            if (o.x > 0) {
                o.x = 0;
                o.y -= h;
            }
            Coord2f pos;
            pos.y = rp->y1 + o.y - p.size.y;
            if (p.halign == HALIGN_RIGHT)
                pos.x = rp->x1 - p.size.x;
            else if (p.halign == HALIGN_CENTER)
                pos.x = (rp->x0 + rp->x1) * 0.5f - p.size.x * 0.5f;
            else
                pos.x = rp->x0;
            imageProc(&state, material, &pos, &p.size, &p.artSize, &p.viewPos, &p.viewSize, param);
            *b = {pos.x, pos.y, pos.x + p.size.x, pos.y + p.size.y};
            // A centred image leaves no strip for text on either side; equal x0 and x1 say so.
            if (p.halign == HALIGN_CENTER) {
                rp->y1 -= p.size.y;
                rp->x0 = rp->x1 = 0;
            } else {
                if (p.halign == HALIGN_RIGHT)
                    rp->x1 -= p.size.x;
                else
                    rp->x0 += p.size.x;
                rp->y0 = rp->y1 - p.size.y;
                // With consumeV the top of the room goes below the image as well, so its height
                // beside the image is used up.
                if (p.consumeV)
                    rp->y1 -= p.size.y;
            }
            placed = true;
        }
    }
    HandleClose(material);
    return placed;
}

// Ends the floats whose bottom the room has reached and gives their space back. With floats ending
// at 70 and 40 the room's bottom is 70: the first one ends, the second stays, and the room then
// reaches down to 40.
void Pass::CheckFloats() {
    bool ended = false, flowEnded = false;
    for (uint32_t i = 0; i < floats.Count();) {
        const Float& f = floats[i];
        // The room's bottom is the highest bottom among the floats, so this picks out the one that
        // limits it now.
        if (r.y0 <= f.rect.y0) {
            ended = true;
            if (f.textFlow) {
                flowEnded = true;
                o.x = 0;
                // Back to the left edge, but still indented: the closing
                // tags take their indentation off again.
                if (r.x0 > f.rect.x0)
                    r.x0 = layout.x0 + (float)state.indentDepth * 3 * h0;
                if (r.x1 < f.rect.x1)
                    r.x1 = layout.x1;
            }
            // The last entry may take the freed place, so the index stays and that entry is
            // checked next.
            floats.DeleteUnordered(i);
        } else {
            ++i;
        }
    }
    if (!ended)
        return;
    r.y0 = layout.y0;
    if (flowEnded) {
        // The text goes on at full width one line below the last one written beside the image.
        r.y1 += o.y - h - 2;
        o.y = 0;
    }
    for (const Float& f : floats)
        r.y0 = std::max(r.y0, f.rect.y0);
}

void Pass::DoRun(const char16_t** text, FrameRect* b) {
    const char16_t* p = *text;
    // At least one character long: Markup comes here with text left, and outside a quote that text
    // does not begin with "<".
    uint32_t ideal;
    if (quote > 0) {
        // The rest of the text is counted only as far as the quote reaches.
        uint32_t remaining = 0;
        while (remaining < quote && p[remaining])
            ++remaining;
        ideal = std::min(quote, remaining);
    } else {
        ideal = 0;
        while (p[ideal] && p[ideal] != '<')
            ++ideal;
    }
    FrameRect run = r;
    // Lowers the bottom to take one more line started in the room. With a height of 50 and an
    // advance of 20 there are 2.5 lines, so the bottom drops by 10 to make 3; an exact 2 lines
    // gets a whole line more.
    float lines = (r.y1 - r.y0) / advance;
    float fraction = lines - std::trunc(lines);
    run.y0 = r.y0 - (1 - fraction) * advance;
    uint32_t count = ideal;
    // count goes in as the number of characters offered and comes back as the number taken; the
    // callback also moves the pen and reports the box of the text.
    runProc(&state, &run, &o, b, &count, p, param);
    ASSERTMSG(count <= ideal, "outputSnippetCharCount <= idealSnippetCharCount");
    // Only what the run took leaves the quote: a run cut short beside a
    // float goes on quoted below it.
    if (quote > 0 && quote != QUOTE_ALL)
        quote -= count;
    // A run that went a line past the room's bottom, or was cut short, may have passed the end of
    // a float.
    if (b->y0 + h <= r.y0 || count < ideal)
        CheckFloats();
    if (count > 0) {
        textSeen = true;
        // The line ended by a trailing newline is added to the box, and the next run starts at the
        // left.
        if (p[count - 1] == '\n') {
            o.x = 0;
            r.y1 -= advance;
            b->y0 -= advance;
        }
    }
    *text = p + count;
    // A short run normally goes on in the next step, in the room that CheckFloats opened. The walk
    // stops if the run already reached the bottom of the layout, or took nothing, as it might then
    // repeat without end. run.y0 still describes the room before CheckFloats changed it.
    if (count < ideal && (run.y0 <= layout.y0 || count == 0))
        stop = true;
}

}  // namespace

void Markup(const TextState* base, float lineHeight, const FrameRect* rect, FrameRect* bounds, const char16_t* text,
            const HGrMaterial* images, uint32_t imageCount, ImageProc imageProc, RunProc runProc, void* param) {
    ASSERTMSG(base && rect && runProc, "format");
    ASSERTMSG(text, "text");
    Pass pass;
    pass.base = base;
    pass.h0 = lineHeight;
    pass.layout = *rect;
    pass.out = bounds;
    pass.images = images;
    // Without an image list each index is out of range and is reported by TagImage.
    pass.imageCount = images ? imageCount : 0;
    pass.imageProc = imageProc;
    pass.runProc = runProc;
    pass.param = param;
    pass.state = *base;
    pass.r = *rect;
    if (bounds)
        *bounds = {0, 0, 0, 0};
    pass.h = LineHeight(pass.state.style, lineHeight);
    pass.advance = pass.h + 2;
    bool changed = false;
    while (*text && !pass.stop) {
        // Taken from the state before the last tag, so that Rebuild can compare the old height
        // with the new one.
        pass.h = LineHeight(pass.state.style, lineHeight);
        pass.advance = pass.h + 2;
        if (changed) {
            pass.Rebuild();
            changed = false;
        }
        FrameRect b = {0, 0, 0, 0};
        if (*text == '<' && pass.quote == 0) {
            changed = pass.DoTag(&text, &b);
        } else {
            pass.DoRun(&text, &b);
        }
        // Steps that drew nothing leave an empty box and are skipped. The first real box replaces
        // the zero rectangle, which would otherwise stretch the bounds to the origin.
        if (b.x0 < b.x1 && b.y0 < b.y1 && bounds) {
            if (pass.outEmpty) {
                *bounds = b;
                pass.outEmpty = false;
            } else {
                bounds->x0 = std::min(bounds->x0, b.x0);
                bounds->y0 = std::min(bounds->y0, b.y0);
                bounds->x1 = std::max(bounds->x1, b.x1);
                bounds->y1 = std::max(bounds->y1, b.y1);
            }
        }
    }
}

bool MatchTag(const char16_t** text, uint32_t* tag) {
    ASSERTMSG(text && *text, "text");
    int32_t id = 0;
    if (!TokenTableMatch(&GetTables().tags, text, &id)) {
        *tag = TAG_INVALID;
        return false;
    }
    *tag = (uint32_t)id;
    return true;
}

// Reads parameters up to ">" or the end of the text and leaves text there, without consuming the
// bracket. A bad parameter is logged and skipped and the rest still count: "fileId=1337
// size=(32,32)" sets two bits in specified, and a field whose bit is clear must not be used.
void ConvertParamSeries(const char16_t** text, TagParams* params) {
    ASSERTMSG(text && *text, "text");
    ASSERTMSG(params, "paramSeries");
    params->specified = 0;
    const char16_t* series = *text;
    const char16_t* p = *text;
    for (;;) {
        while (IsWhite(*p))
            ++p;
        if (!*p || *p == '>')
            break;
        const char16_t* start = p;
        int32_t id;
        if (!TokenTableMatch(&GetTables().params, &p, &id)) {
            MarkupLog(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"%s\".",
                      start);
            p = SkipToWhiteOrEnd(p);
            continue;
        }
        ASSERTMSG((uint32_t)id < TAG_PARAMS, "tagParam < TAG_PARAMS");
        // The first value given for a parameter is kept.
        if (params->Has((uint32_t)id)) {
            MarkupLog(u"CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full "
                      u"Context: \"%s\".",
                      series);
            continue;
        }
        bool ok = false;
        const char16_t* error = nullptr;
        switch (PARAM_TYPES[id]) {
            case TYPE_ALIGN:
                ok = ReadAlignment(&p, &params->halign);
                error = u"CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"%s\".";
                break;
            case TYPE_COORD: {
                Coord2f* target = id == PARAM_ART_SIZE   ? &params->artSize
                                  : id == PARAM_SIZE     ? &params->size
                                  : id == PARAM_VIEW_POS ? &params->viewPos
                                                         : &params->viewSize;
                ok = ConvertParamCoordinateFloat(&p, target);
                error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: "
                        u"\"%s\".";
                break;
            }
            case TYPE_UNSIGNED:
            case TYPE_COLOR: {
                uint32_t* target = id == PARAM_CONSUME_V   ? &params->consumeV
                                   : id == PARAM_FILE_ID   ? &params->fileId
                                   : id == PARAM_TEXT_FLOW ? &params->textFlow
                                   : id == PARAM_COLOR     ? &params->color
                                   : id == PARAM_HOVER_COLOR ? &params->hoverColor
                                                             : &params->value;
                ok = ConvertParamUnsigned(&p, target, true);
                error = PARAM_TYPES[id] == TYPE_COLOR
                            ? u"CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"%s\"."
                            : u"CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: "
                              u"\"%s\".";
                break;
            }
            case TYPE_TEXT:
                ok = ReadText(&p, params->text);
                error = u"CtlTextMl::ConvertParamSeries() ERROR: Invalid text param. Context: \"%s\".";
                break;
        }
        if (ok) {
            params->specified |= 1u << id;
        } else {
            MarkupLog(error, start);
            p = SkipToWhiteOrEnd(p);
        }
    }
    *text = p;
}

// Accepts "#" with six hex digits, "@" with a colour name, "$" with a text style name, "0x" with
// up to eight hex digits, and decimal digits. On failure text stays where it was and value is
// 0xFFFFFFFF.
bool ConvertParamUnsigned(const char16_t** text, uint32_t* value, bool warnSeparator) {
    ASSERTMSG(text && *text, "text");
    ASSERTMSG(value, "value");
    const char16_t* start = *text;
    const char16_t* p = start;
    *value = 0xFFFFFFFF;
    if (*p == '#') {
        // The colour is made opaque: "#32F00d" gives 0xFF32F00D. The "0x" form keeps its top byte
        // as written.
        uint32_t v = 0;
        for (int i = 1; i <= 6; ++i) {
            int d = HexDigit(p[i]);
            if (d < 0) {
                MarkupLog(u"CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text "
                          u"that should be a set of six hex digits. Both upper and lower case letters are "
                          u"accepted. Example of a correct number: \"#32F00d\". Context: \"%s\".",
                          start);
                return false;
            }
            v = v << 4 | (uint32_t)d;
        }
        *value = 0xFF000000 | v;
        *text = p + 7;
        return true;
    }
    if (*p == '@' || *p == '$') {
        char16_t name[NAME_CHARS + 1];
        const char16_t* end = ReadName(p + 1, name);
        int32_t id = -1;
        if (*p == '@') {
            if (!TokenTableFind(&GetTables().colors, name, &id))
                return false;
            *value = COLORS[id].color;
        } else {
            id = FrameFindTextStyle(name);
            if (id < 0)
                return false;
            *value = (uint32_t)id;
        }
        *text = end;
        return true;
    }
    if (p[0] == '0' && p[1] == 'x') {
        uint32_t v = 0;
        int digits = 0;
        const char16_t* q = p + 2;
        for (; digits < 8 && HexDigit(*q) >= 0; ++q, ++digits)
            v = v << 4 | (uint32_t)HexDigit(*q);
        if (!digits)
            return false;
        *value = v;
        *text = q;
        return true;
    }
    if (*p >= '0' && *p <= '9') {
        uint32_t v = 0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            // The test comes before the multiplication: 4294967295 passes, as 429496729 is not
            // above 4294967290 / 10, while for a last digit of 6 the limit is 429496728 and the
            // number is refused.
            uint32_t d = (uint32_t)(*p - '0');
            // A number past 32 bits would wrap into another, valid-looking one.
            if (v > (0xFFFFFFFFu - d) / 10)
                return false;
            v = v * 10 + d;
        }
        // The number still counts up to the separator: "1,234" is read as 1. Coordinates switch
        // the warning off, because a comma belongs between their two values.
        if (warnSeparator && (*p == ',' || *p == '.'))
            MarkupLog(u"CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside "
                      u"of text for an unsigned integer. If this is because of a numerical substitution being "
                      u"made during text decoding, please use \"[nosep]\" to remove these digit serperators. "
                      u"Context: \"%s\".",
                      start);
        *value = v;
        *text = p;
        return true;
    }
    return false;
}

// Each dimension is an unsigned number, so signs and fractions are refused. text moves only when
// both were read.
bool ConvertParamCoordinateFloat(const char16_t** text, Coord2f* coordinateStart) {
    ASSERTMSG(text && *text, "text");
    ASSERTMSG(coordinateStart, "coordinateStart");
    const char16_t* start = *text;
    const char16_t* p = start;
    if (*p != '(') {
        MarkupLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left "
                  u"parenthesis. Example: \"(200, 100)\" Context: \"%s\".",
                  start);
        return false;
    }
    ++p;
    float values[2] = {0, 0};
    for (uint32_t i = 0; i < 2; ++i) {
        while (IsWhite(*p))
            ++p;
        uint32_t v;
        if (!*p || *p == ')' || *p == '>' || !ConvertParamUnsigned(&p, &v, false)) {
            MarkupLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but only %u "
                      u"dimension(s) could be parsed out. Context: \"%s\".",
                      2u, i, start);
            // The callers see false and leave the parameter unspecified, but the dimension that
            // was read is still stored.
            coordinateStart->x = i > 0 ? values[0] : 0;
            coordinateStart->y = 0;
            return false;
        }
        values[i] = (float)v;
        while (IsWhite(*p))
            ++p;
        if (i == 0) {
            // A text that ends after one dimension passes through to the next round, which reports
            // how many were found.
            if (*p == ',') {
                ++p;
            } else if (*p && *p != ')' && *p != '>') {
                MarkupLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, "
                          u"but could not be found. Context: \"%s\".",
                          start);
                return false;
            }
        }
    }
    // The closing parenthesis may be left out at the end of the tag: "(32,32>" is accepted.
    if (*p == ')') {
        ++p;
    } else if (*p && *p != '>') {
        MarkupLog(u"CtlTextMl::ConvertParamCoordinateFloat() ERROR: %u dimensions were expected, but the "
                  u"coordinate's end was not found after %u dimensions were parsed out. Context: \"%s\".",
                  2u, 2u, start);
        return false;
    }
    coordinateStart->x = values[0];
    coordinateStart->y = values[1];
    *text = p;
    return true;
}

}  // namespace CtlTextMl

// The caller owns the returned material and has to close it. Null means that the texture could not
// be loaded or the material could not be made.
HGrMaterial CtlTextMlMakeMaterial(const char16_t* filename, uint32_t layerFlags) {
    ASSERTMSG(filename, "filename");
    HGrTexture texture = GrTextureCreateFromFile(filename, 0x30);
    if (!texture)
        return nullptr;
    uint32_t op = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &layerFlags, nullptr, nullptr, 0x3E0, 0);
    // This function's own texture handle is closed whether or not the material was made.
    HandleClose(texture);
    return material;
}

// A null file name takes the bullet away, and the other pointers are then not read; with a name
// they must all be valid.
void CtlTextMlSetBullet(const char16_t* filename, const Coord2f* artSize, const Coord2f* viewPos,
                        const Coord2f* viewSize, const Coord2f* offset) {
    using CtlTextMl::s_bullet;
    HandleCloseSafe(s_bullet.material);
    // Cleared at once, so that the early return leaves no closed handle behind for the next call
    // or the destructor to close again.
    s_bullet.material = nullptr;
    if (!filename)
        return;
    // If this fails the material is null, and list items still get their new line and indentation,
    // just no bullet.
    s_bullet.material = CtlTextMlMakeMaterial(filename, 18);
    s_bullet.artSize = *artSize;
    s_bullet.viewPos = *viewPos;
    s_bullet.viewSize = *viewSize;
    s_bullet.offset = *offset;
}
