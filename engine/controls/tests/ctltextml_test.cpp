/*
 * Checks the markup pass by running texts through Markup with recording procedures in place of
 * drawing ones, and comparing what was placed and logged with expected strings. The run recorder
 * acts as a fixed-width font, so every expected coordinate can be worked out by hand from the
 * character width and line heights; y grows upwards and a line is named by its top. The fixture
 * owns the image materials and resets the list bullet after each test. The last part skips Markup
 * and calls the tag and parameter readers directly, comparing them with the output of a Python
 * tokenizer.
 */
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/tests/frscript.h"
#include "tests/support/testcommand.h"
#include "tests/support/testlog.h"
#include "tests/support/testtext.h"
#include "engine/gr/fake/frame/grframefake.h"

namespace {

using namespace CtlTextMl;

// The default line height given to Markup. Breaks move by this 12, whereas a wrapped line moves by
// 14, the height plus 2.
constexpr float H0 = 12;
constexpr float CHAR_W = 6;

// What the pass handed to the procedures, as text: runs as
// "text@x,y c=colour f=flags" (plus "a=anchor" inside links, "st=style" for
// a style of its own, "i=depth" when indented), images as
// "img@x,y wxh art=wxh pos=x,y view=wxh".
struct Recorder {
    // Runs and images share one list, so the order of the calls is compared as well.
    std::vector<std::string> out;
    uint32_t maxPerRun = 0xFFFFFFFF;
};

// vsnprintf cuts the result at 255 characters and terminates it. Run text is therefore appended
// outside of Fmt, where its length does not matter.
std::string Fmt(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Fixed advances: every character CHAR_W wide, lines (style height + 2)
// apart, wrapping at the right edge and after a line feed, stopping before a
// line whose bottom would fall below the rectangle. A run is recorded at its
// first character (at the pen when it placed none).
uint32_t RecordRun(const TextState* s, const FrameRect* rect, Coord2f* offset, FrameRect* bounds, uint32_t* count,
                   const char16_t* text, void* param) {
    auto* rec = static_cast<Recorder*>(param);
    // Style -1 means no style of its own and takes the default height.
    float h = s->style == -1 ? H0 : FrameGetStyleHeight(s->style);
    float x = offset->x, y = offset->y;
    std::string drawn;
    uint32_t n = 0;
    bool any = false, lineFeed = false;
    FrameRect b = {0, 0, 0, 0};
    // Used as they are only if no character gets placed, as in the expected "@24,10".
    float startX = rect->x0 + x, startY = rect->y1 + y;
    uint32_t limit = std::min(*count, rec->maxPerRun);
    while (n < limit) {
        char16_t c = text[n];
        // A line feed counts as a taken character but moves nothing here; the break happens when
        // the next character is placed. When the run ends first, the flag is lost with this call,
        // and the move to the next line is up to Markup: "a\n" followed by a bold b expects b at
        // 0,86.
        if (c == '\n') {
            ++n;
            drawn += "\\n";
            lineFeed = true;
            continue;
        }
        float cx = x, cy = y;
        // Wraps when the character's right edge would pass the rectangle: at width 24 four
        // characters fill 0 to 24 and the fifth would end at 30. The test for cx > 0 lets a
        // character at the left edge stay there even if the rectangle is narrower than it, as a
        // new line would not help.
        if (lineFeed || (cx + CHAR_W > rect->x1 - rect->x0 && cx > 0)) {
            cx = 0;
            cy -= h + 2;
        }
        // The limit is the rectangle Markup hands over, which must reach below the one the test
        // gave: in the case of height 0 a line at 0 ends at -12 and is still expected to be
        // placed.
        if (rect->y1 + cy - h < rect->y0)
            break;
        lineFeed = false;
        // The pen moves only once the character is known to fit. After a stop it stays behind the
        // last placed character, and that is where a next run begins.
        x = cx;
        y = cy;
        FrameRect cb = {rect->x0 + x, rect->y1 + y - h, rect->x0 + x + CHAR_W, rect->y1 + y};
        // The first character sets the start after any wrap: with the pen at 24 in a rectangle 24
        // wide, the run is reported at x 0 of the next line. It also replaces the zero box, which
        // would otherwise pull the bounds to the origin.
        if (!any) {
            b = cb;
            startX = cb.x0;
            startY = cb.y1;
        }
        b = {std::min(b.x0, cb.x0), std::min(b.y0, cb.y0), std::max(b.x1, cb.x1), std::max(b.y1, cb.y1)};
        any = true;
        // Characters outside ASCII are recorded as one question mark each, so the count stays
        // visible.
        drawn += c < 0x80 ? (char)c : '?';
        x += CHAR_W;
        ++n;
    }
    *offset = {x, y};
    *bounds = b;
    *count = n;
    std::string line = drawn + Fmt("@%g,%g c=%08x f=%x", startX, startY, s->color, s->flags);
    // Link, style and indentation are printed only when they differ from the base state, which
    // keeps plain runs short in the tables.
    if (s->inLink)
        line += Fmt(" a=%d lc=%08x hc=%08x t=%s", s->anchorId, s->linkColor, s->linkHoverColor,
                    Narrow(s->anchorText).c_str());
    if (s->style != -1)
        line += Fmt(" st=%d", s->style);
    if (s->indentDepth)
        line += Fmt(" i=%u", s->indentDepth);
    rec->out.push_back(line);
    // The same number that went into *count.
    return n;
}

// The position is the image's lower left corner: a 30 high image at the top of a 100 high
// rectangle is reported at y 70.
void RecordImage(const TextState*, HGrMaterial material, const Coord2f* pos, const Coord2f* size,
                 const Coord2f* artSize, const Coord2f* viewPos, const Coord2f* viewSize, void* param) {
    EXPECT_TRUE(material);
    static_cast<Recorder*>(param)->out.push_back(Fmt("img@%g,%g %gx%g art=%gx%g pos=%g,%g view=%gx%g", pos->x,
                                                     pos->y, size->x, size->y, artSize->x, artSize->y,
                                                     viewPos->x, viewPos->y, viewSize->x, viewSize->y));
}

// Colour and flags stay 0, so whatever else shows up in c= or f= was set by a tag. The link
// colours come back in lc= and hc= unless the tag overrides them, and runs inside a plain link are
// still expected with f=0 despite linkFlags.
TextState BaseState() {
    TextState s = {};
    s.linkColor = 0xff64beeb;
    s.linkFlags = 0x100;
    s.linkHoverColor = 0xff78d2ff;
    s.style = -1;
    return s;
}

class CtlTextMlTest : public FrameScriptTest {
protected:
    // The index in an image tag selects from this vector. The fixture owns the handles and closes
    // them in TearDown.
    std::vector<HGrMaterial> images;
    void TearDown() override {
        for (HGrMaterial m : images)
            HandleClose(m);
        // The bullet is module-wide state. Left set, it would add images to the list items of
        // other tests, which expect none.
        CtlTextMlSetBullet(nullptr, nullptr, nullptr, nullptr, nullptr);
        FrameScriptTest::TearDown();
    }
    void AddImage() {
        uint32_t color = 0xFF00FF00;
        images.push_back(GrMaterialCreateSolid(color, 0x3E0, 0));
    }
    Recorder Run(const std::u16string& text, float width, float height, FrameRect* bounds = nullptr,
                 bool withImages = true) {
        Recorder rec;
        TextState base = BaseState();
        // The first line's top is at height, hence the y of 100 in most expected strings.
        FrameRect rect = {0, 0, width, height};
        // Without materials a null pointer and a count of 0 are passed, which is what the "max
        // image index = 0" messages rely on. Without an image procedure the pass has nothing to
        // place images with.
        Markup(&base, H0, &rect, bounds, text.c_str(), images.empty() ? nullptr : images.data(),
               (uint32_t)images.size(), withImages ? RecordImage : nullptr, RecordRun, &rec);
        return rec;
    }
};

struct Case {
    const char16_t* text;
    std::vector<std::string> out;
    std::vector<std::string> logs;
    // A width of 120 holds 20 characters.
    float width = 120, height = 100;
};

// The expected context runs from the tag's opening bracket through its closing one, without a
// quote after it. If the text ends inside the tag, a quote and a full stop follow instead, and the
// caller includes them in context.
std::string Max0(const std::string& context) {
    return "2:CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 0, but only 0 image filenames "
           "have been specified (max image index = 0). Context: \"" +
           context;
}

// Both the output and the log have to match in full, so a case with an empty log list also shows
// that its text raises no message.
TEST_F(CtlTextMlTest, EdgeCases) {
    // Breaks from 100: br gives 100 - 12 = 88, p 76, brx 100 - 18 = 82. Indentation shifts the pen
    // rather than setting it: a starts at 36 and ends at 42, b at 42 + 36 = 78, and leaving the
    // level takes 36 off b's end of 84, which puts c at 48. A link colour without a hover colour
    // gets one with 0x1e added to each channel, at most 0xff: 102030 gives 2e3e4e and f0f0f0 gives
    // ffffff.
    const Case cases[] = {
        // Breaks: br one line (h) down, p two, brx one and a half rounded to
        // whole pixels.
        {u"ab<br>c", {"ab@0,100 c=00000000 f=0", "c@0,88 c=00000000 f=0"}, {}},
        {u"ab<p>c", {"ab@0,100 c=00000000 f=0", "c@0,76 c=00000000 f=0"}, {}},
        {u"ab<brx>c", {"ab@0,100 c=00000000 f=0", "c@0,82 c=00000000 f=0"}, {}},
        // A run goes on where the last one ended.
        {u"ab<b>c", {"ab@0,100 c=00000000 f=0", "c@12,100 c=00000000 f=1"}, {}},
        // Quotes.
        {u"<quote=3><b>x", {"<b>@0,100 c=00000000 f=0", "x@18,100 c=00000000 f=0"}, {}},
        {u"<quote>a<b>c</b>", {"a<b>c</b>@0,100 c=00000000 f=0"}, {}},
        // Colours.
        {u"<c=#FF0000>r</c>p", {"r@0,100 c=ffff0000 f=0", "p@6,100 c=00000000 f=0"}, {}},
        {u"<c>w", {"w@0,100 c=ffffffff f=0"}, {}},
        {u"<c=@ItemRare>x<c=@itemrare>y", {"x@0,100 c=ffffd24f f=0", "y@6,100 c=ffffd24f f=0"}, {}},
        {u"<c=0x80102030>x", {"x@0,100 c=80102030 f=0"}, {}},
        {u"<c=@Nope>x",
         {"x@0,100 c=ffffffff f=0"},
         {"2:CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"=@Nope>"}},
        {u"<c=#12345G>x",
         {"x@0,100 c=ffffffff f=0"},
         {"2:CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should be a "
          "set of six hex digits. Both upper and lower case letters are accepted. Example of a correct number: "
          "\"#32F00d\". Context: \"#12345G>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"=#12345G>"}},
        // Flags and closes.
        {u"</b>x", {"x@0,100 c=00000000 f=0"}, {}},
        {u"<b><u>x</b>y", {"x@0,100 c=00000000 f=101", "y@6,100 c=00000000 f=100"}, {}},
        {u"<s>x", {"x@0,100 c=00000000 f=80"}, {}},
        {u"<BOLD>x",
         {"x@0,100 c=00000000 f=1"},
         {"2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"OLD>"}},
        {u"<x>y",
         {"y@0,100 c=00000000 f=0"},
         {"2:CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<x>"}},
        // Indentation: three default line heights a level.
        {u"<indent>a<indent>b</indent>c</indent>d",
         {"a@36,100 c=00000000 f=0 i=1", "b@78,100 c=00000000 f=0 i=2", "c@48,100 c=00000000 f=0 i=1",
          "d@18,100 c=00000000 f=0"},
         {}},
        {u"x<li>a</li>", {"x@0,100 c=00000000 f=0", "a@36,88 c=00000000 f=0 i=1"}, {}},
        // Links.
        {u"<a=7 color=#102030>l</a>",
         {"l@0,100 c=00000000 f=0 a=7 lc=ff102030 hc=ff2e3e4e t="}, {}},
        {u"<a color=#F0F0F0 text=go>l",
         {"l@0,100 c=00000000 f=0 a=-1 lc=fff0f0f0 hc=ffffffff t=go"}, {}},
        {u"<a hoverColor=#010203 color=#102030 text=\"a b\">l",
         {"l@0,100 c=00000000 f=0 a=-1 lc=ff102030 hc=ff010203 t=a b"}, {}},
        {u"<a=1 =2>l",
         {"l@0,100 c=00000000 f=0 a=1 lc=ff64beeb hc=ff78d2ff t="},
         {"2:CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: "
          "\"=1 =2>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"2>"}},
        // A number past 32 bits is invalid rather than wrapped.
        {u"<a=4294967296>l<a=4294967295>m",
         {"l@0,100 c=00000000 f=0 a=-1 lc=ff64beeb hc=ff78d2ff t=", "m@6,100 c=00000000 f=0 a=-1 lc=ff64beeb hc=ff78d2ff t="},
         {"2:CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"=4294967296>"}},
        {u"<img=4294967296 size=(8,8)>",
         {},
         {"2:CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"=4294967296 size=(8,8)>",
          "2:CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be specified. "
          "Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img=4294967296 size=(8,8)>"}},
        // Numbers with a digit separator end at it.
        {u"<a=1,5>l",
         {"l@0,100 c=00000000 f=0 a=1 lc=ff64beeb hc=ff78d2ff t="},
         {"2:CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for "
          "an unsigned integer. If this is because of a numerical substitution being made during text decoding, "
          "please use \"[nosep]\" to remove these digit serperators. Context: \"1,5>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \",5>"}},
        // Images without a usable source or size place nothing.
        {u"<img=0 size=(32,32)>x", {"x@0,100 c=00000000 f=0"}, {Max0("<img=0 size=(32,32)>")}},
        {u"<img fileId=0 size=(8,8)>",
         {},
         {"2:CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 0 does not exist in this "
          "client's archive. Context: \"<img fileId=0 size=(8,8)>"}},
        {u"<img size=(8,8)>",
         {},
         {"2:CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must be "
          "specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=(8,8)>"}},
        // Coordinates.
        {u"<img=0 size=(32, 32)>", {}, {Max0("<img=0 size=(32, 32)>")}},
        {u"<img=0 size=(32,32", {}, {Max0("<img=0 size=(32,32\".")}},
        {u"<img=0 size=(32)>",
         {},
         {"2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) "
          "could be parsed out. Context: \"(32)>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"size=(32)>",
          Max0("<img=0 size=(32)>")}},
        {u"<img=0 size=32>",
         {},
         {"2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. "
          "Example: \"(200, 100)\" Context: \"32>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"size=32>",
          Max0("<img=0 size=32>")}},
        {u"<img=0 size=(1.5,2)>",
         {},
         {"2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be "
          "found. Context: \"(1.5,2)>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"size=(1.5,2)>",
          Max0("<img=0 size=(1.5,2)>")}},
        {u"<img=0 size=(1,2x)>",
         {},
         {"2:CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end "
          "was not found after 2 dimensions were parsed out. Context: \"(1,2x)>",
          "2:CtlTextMl::ConvertParamSeries() ERROR: Invalid coordinate format detected. Context: \"size=(1,2x)>",
          Max0("<img=0 size=(1,2x)>")}},
        {u"<p halign=middle>",
         {},
         {"2:CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"halign=middle>"}},
        // A text longer than the rectangle stops at the first run that does
        // not fit; a rectangle of height 0 still takes one line.
        {u"abcd<b>efgh<u>ijkl",
         {"abcd@0,24 c=00000000 f=0", "efgh@0,10 c=00000000 f=1", "@24,10 c=00000000 f=101"},
         {},
         24,
         24},
        {u"abcdef<b>x", {"abcd@0,0 c=00000000 f=0"}, {}, 24, 0},
        // A tag left open at the end of the text ends there.
        {u"hi <b", {"hi @0,100 c=00000000 f=0"}, {}},
        {u"hi <a text=\"open", {"hi @0,100 c=00000000 f=0"}, {}},
        // A line feed inside a run breaks the line there; one that ends a run
        // moves the pen to the next line.
        {u"a\nb", {"a\\nb@0,100 c=00000000 f=0"}, {}},
        {u"a\n<b>b", {"a\\n@0,100 c=00000000 f=0", "b@0,86 c=00000000 f=1"}, {}},
    };
    for (const Case& c : cases) {
        // Opened anew for every case, because the messages compared below must belong to this text
        // alone.
        LogCapture log;
        Recorder rec = Run(c.text, c.width, c.height);
        // The text is printed on failure, since the loop would otherwise hide which case it was.
        EXPECT_EQ(rec.out, c.out) << Narrow(c.text);
        EXPECT_EQ(s_logged, c.logs) << Narrow(c.text);
    }
}

// Checks where an image lands for each alignment and how long the text beside it stays narrowed.
TEST_F(CtlTextMlTest, ImagesFloatBesideTheText) {
    AddImage();
    // Beside a 30 wide image 90 remain, or 15 characters a line. Lines start at 100, 86 and 72;
    // the third starts above the image's bottom at 70 and is still narrowed, the one at 58 is not.
    // Centred, x is (120 - 30) / 2 = 45. In the list item the text starts at 30 + 36 = 66 with 9
    // characters a line, and goes on at 36 once the image has ended.
    struct ImageCase {
        const char16_t* text;
        std::vector<std::string> out;
    } cases[] = {
        // Left: the text runs right of the image for its height (three lines,
        // the last one reaching below it), then back at full width.
        {u"<img=0 size=(30,30)>aaaaaaaaaaaaaaabbbbbbbbbbbbbbbccccccccccccccccdddd",
         {"img@0,70 30x30 art=30x30 pos=0,0 view=30x30", "aaaaaaaaaaaaaaabbbbbbbbbbbbbbbccccccccccccccc@30,100 c=00000000 f=0",
          "cdddd@0,58 c=00000000 f=0"}},
        // Right: the text runs left of it, then takes the full width back.
        {u"<img=0 size=(30,30) halign=right>aaaaaaaaaaaaaaabbbbbbbbbbbbbbbcccccccccccccccdddddddddddddddddddd<b>x",
         {"img@90,70 30x30 art=30x30 pos=0,0 view=30x30",
          "aaaaaaaaaaaaaaabbbbbbbbbbbbbbbccccccccccccccc@0,100 c=00000000 f=0",
          "dddddddddddddddddddd@0,58 c=00000000 f=0", "x@0,44 c=00000000 f=1"}},
        // Right, with its own art cut.
        {u"<img=0 size=(30,30) halign=right artSize=(64,64) viewPos=(8,0) viewSize=(16,16)>ab",
         {"img@90,70 30x30 art=64x64 pos=8,0 view=16x16", "ab@0,100 c=00000000 f=0"}},
        // Centred: on its own lines, the text below it.
        {u"<img=0 size=(30,20) halign=center>ab",
         {"img@45,80 30x20 art=30x20 pos=0,0 view=30x20", "ab@0,80 c=00000000 f=0"}},
        // After text an image starts a new line (h + 2 down).
        {u"ab<img=0 size=(30,20) halign=center>c",
         {"ab@0,100 c=00000000 f=0", "img@45,66 30x20 art=30x20 pos=0,0 view=30x20", "c@0,66 c=00000000 f=0"}},
        // consumeV: the text starts below the image, beside nothing.
        {u"<img=0 size=(30,20) consumeV=1>ab",
         {"img@0,80 30x20 art=30x20 pos=0,0 view=30x20", "ab@30,80 c=00000000 f=0"}},
        // A quoted run cut short beside the image stays quoted below it.
        {u"<img=0 size=(30,30)><quote=50>aaaaaaaaaaaaaaabbbbbbbbbbbbbbbccccccccccccccc<b>xx",
         {"img@0,70 30x30 art=30x30 pos=0,0 view=30x30",
          "aaaaaaaaaaaaaaabbbbbbbbbbbbbbbccccccccccccccc@30,100 c=00000000 f=0", "<b>xx@0,58 c=00000000 f=0"}},
        // A float that ends inside a list item gives back its own width, not
        // the item's indentation: the item goes on indented, and the text
        // after the list starts at the left edge, not left of it.
        {u"<img=0 size=(30,30)><li>aaaaaaaaabbbbbbbbbcccccccccdddd</li><br>e",
         {"img@0,70 30x30 art=30x30 pos=0,0 view=30x30", "aaaaaaaaabbbbbbbbb@66,88 c=00000000 f=0 i=1",
          "cccccccccdddd@36,60 c=00000000 f=0 i=1", "e@0,48 c=00000000 f=0"}},
    };
    for (const ImageCase& c : cases) {
        LogCapture log;
        Recorder rec = Run(c.text, 120, 100);
        EXPECT_EQ(rec.out, c.out) << Narrow(c.text);
        // The first message is printed only if there is one, as the stream operands are evaluated
        // on failure with the list possibly empty.
        EXPECT_TRUE(s_logged.empty()) << Narrow(c.text) << (s_logged.empty() ? "" : s_logged[0]);
    }
}

TEST_F(CtlTextMlTest, ImagePassesWithoutAnImageProcedureSkipImages) {
    AddImage();
    // The image takes no room either: the text starts at 0 instead of 30.
    Recorder rec = Run(u"<img=0 size=(30,30)>ab", 120, 100, nullptr, false);
    EXPECT_EQ(rec.out, (std::vector<std::string>{"ab@0,100 c=00000000 f=0"}));
}

TEST_F(CtlTextMlTest, BoundsJoinEverythingPlaced) {
    AddImage();
    FrameRect b;
    // The image covers 90 to 120 across and 70 to 100 upwards; the second text line runs from 88
    // down to 76. So the left edge comes from the text, the right edge and the bottom from the
    // image.
    Run(u"<img=0 size=(30,30) halign=right>ab<br>c", 120, 100, &b);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 120);
    EXPECT_EQ(b.y1, 100);
    EXPECT_EQ(b.y0, 70) << "the image reaches lower than the two text lines";
    // Reuses the filled rectangle, so a pass that left the bounds untouched for an empty text
    // would still show 120.
    Run(u"", 120, 100, &b);
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 0);
}

TEST_F(CtlTextMlTest, ListItemsDrawTheBullet) {
    // Gives the fake graphics layer dimensions for the bullet's file, which does not exist on disk
    // for this test.
    GrFakeSetFileDims(u"bullet.tga", {16, 16});
    Coord2f art = {16, 16}, pos = {0, 0}, view = {16, 16}, offset = {0, 3};
    CtlTextMlSetBullet(u"bullet.tga", &art, &pos, &view, &offset);
    // With 16 wide bullets x is 0 - 16 - 6 + 36 = 14, with 8 wide ones 22. The y is the line's top
    // less the bullet's height plus the offset of 3: 88 - 16 + 3 = 75 and 76 - 8 + 3 = 71. A size
    // in the tag changes only the drawn size; the art and view stay at 16.
    Recorder rec = Run(u"x<li>a</li><li size=(8,8)>b", 120, 100);
    // x = left - size - H0 / 2 + 3 H0 + offset, at the new line's top.
    EXPECT_EQ(rec.out, (std::vector<std::string>{"x@0,100 c=00000000 f=0",
                                                 "img@14,75 16x16 art=16x16 pos=0,0 view=16x16",
                                                 "a@36,88 c=00000000 f=0 i=1",
                                                 "img@22,71 8x8 art=16x16 pos=0,0 view=16x16",
                                                 "b@36,76 c=00000000 f=0 i=1"}));
}

TEST_F(CtlTextMlTest, FontTagsSwitchStylesAndATallerOneStartsALine) {
    const char16_t* files[1] = {u"body.fnt"};
    const FrameFontRange ranges[1] = {{32, 0x10000}};
    Coord2u small = {6, 12}, big = {10, 20};
    FrameRegisterFont(0, 0, 0, 0x1000, &small, 1, files, ranges);
    FrameRegisterFont(0, 0, 1, 0x1000, &big, 1, files, ranges);
    FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
    FrameRegisterTextStyle(1, 1, 0, 0xFF102030, u"Header1");
    // The expected positions below depend on this height, so the test stops here if the font did
    // not take effect.
    ASSERT_EQ(FrameGetStyleHeight(1), 20.0f);
    // Each change of style here starts a line, lower by the height of the style being left: 100 -
    // 12 = 88, then 88 - 20 = 68, then 68 - 12 = 56. The second tag spells the name in lower case
    // and must still find the style.
    Recorder rec = Run(u"ab<font=$Header1>c</font>d<font=$header1>e", 120, 100);
    EXPECT_EQ(rec.out, (std::vector<std::string>{"ab@0,100 c=00000000 f=0", "c@0,88 c=00000000 f=0 st=1",
                                                 "d@0,68 c=00000000 f=0", "e@0,56 c=00000000 f=0 st=1"}));
}

TEST_F(CtlTextMlTest, RunsNeverTakeMoreThanAsked) {
    Recorder rec;
    TextState base = BaseState();
    FrameRect rect = {0, 0, 100, 100};
    // Claims one character more than it was offered. Markup advances through the text by this
    // number, so accepting it would carry the pass into the tag that follows.
    auto greedy = [](const TextState*, const FrameRect*, Coord2f*, FrameRect*, uint32_t* count, const char16_t*,
                     void*) -> uint32_t {
        *count += 1;
        return *count;
    };
    // The run before the tag has two characters and the procedure reports three, which the
    // assertion has to catch.
    EXPECT_DEATH(Markup(&base, H0, &rect, nullptr, u"ab<b>", nullptr, 0, nullptr, greedy, &rec),
                 "outputSnippetCharCount <= idealSnippetCharCount");
}

}  // namespace

namespace {

// The tags, parameters and values the readers find in a text, in the form
// ctltextml_tokens.py prints.
std::vector<std::string> CppTokens(const std::u16string& text) {
    std::vector<std::string> out;
    const char16_t* p = text.c_str();
    while (*p) {
        // Text between tags gives no token and is skipped up to the next bracket or the end.
        if (*p != '<') {
            while (*p && *p != '<')
                ++p;
            continue;
        }
        uint32_t tag;
        // After an unknown name the rest of the tag is skipped up to its closing bracket. The
        // value of tag is still read further down, so MatchTag has to set it to TAG_INVALID when
        // it fails.
        if (!MatchTag(&p, &tag)) {
            ++p;
            while (*p && *p != '>')
                ++p;
        }
        TagParams params;
        // Also called for an unknown tag, where it starts at the closing bracket or the end of the
        // text and has nothing to read.
        ConvertParamSeries(&p, &params);
        // A tag cut off by the end of the text has no bracket to step over, and the outer loop
        // then ends at the terminator.
        if (*p == '>')
            ++p;
        if (tag == TAG_INVALID) {
            out.push_back("tag invalid");
            continue;
        }
        std::string line = Fmt("tag %x %x", tag, params.specified);
        // Values appear in the order of the parameter indices, not in the order they were written,
        // and the Python side has to print them the same way.
        for (uint32_t k = 0; k < TAG_PARAMS; ++k) {
            if (!params.Has(k))
                continue;
            // Coordinates are printed as whole decimal numbers, single values in hex.
            switch (k) {
                case PARAM_ART_SIZE: line += Fmt(" %.0f,%.0f", params.artSize.x, params.artSize.y); break;
                case PARAM_SIZE: line += Fmt(" %.0f,%.0f", params.size.x, params.size.y); break;
                case PARAM_VIEW_POS: line += Fmt(" %.0f,%.0f", params.viewPos.x, params.viewPos.y); break;
                case PARAM_VIEW_SIZE: line += Fmt(" %.0f,%.0f", params.viewSize.x, params.viewSize.y); break;
                case PARAM_HALIGN: line += Fmt(" %x", params.halign); break;
                case PARAM_CONSUME_V: line += Fmt(" %x", params.consumeV); break;
                case PARAM_FILE_ID: line += Fmt(" %x", params.fileId); break;
                case PARAM_COLOR: line += Fmt(" %x", params.color); break;
                case PARAM_HOVER_COLOR: line += Fmt(" %x", params.hoverColor); break;
                case PARAM_TEXT_FLOW: line += Fmt(" %x", params.textFlow); break;
                case PARAM_VALUE: line += Fmt(" %x", params.value); break;
                // Four hex digits for each UTF-16 unit keep spaces, quotes and line feeds in a
                // text from breaking up the token line. A dash stands for an empty text, so the
                // field is never missing.
                case PARAM_TEXT: {
                    std::string hex;
                    for (const char16_t* t = params.text; *t; ++t)
                        hex += Fmt("%04x", (unsigned)*t);
                    line += " " + (hex.empty() ? std::string("-") : hex);
                    break;
                }
            }
        }
        out.push_back(line);
    }
    return out;
}

// Compares two independent readers of the same grammar on generated texts, which reaches
// combinations the tables above do not list.
TEST_F(CtlTextMlTest, TokensMatchATokenizerWrittenFromTheGrammar) {
    FrameRegisterTextStyle(0, 0, 0, 0xFF102030, u"Body");
    FrameRegisterTextStyle(1, 0, 0, 0xFF102030, u"Header1");
    std::string python = PythonWith("random");
    // A missing Python interpreter fails the test instead of passing it unnoticed.
    ASSERT_FALSE(python.empty());
    std::string output;
    // The last argument is the number of texts to generate and has to agree with the count checked
    // at the end.
    ASSERT_TRUE(TestCommandOutput(python + " " + TQ_TOKENS_MODEL + " 111 1500", &output));
    // Holds the messages that malformed tags raise; they are not compared here.
    LogCapture quiet;
    std::istringstream in(output);
    std::string line;
    int cases = 0;
    // One block for each text: a line "text" with the characters in hex, then the expected tokens
    // one to a line, then "end".
    while (std::getline(in, line)) {
        // A line that does not open a block means the reader is out of step with the output, and
        // every later comparison would be meaningless.
        ASSERT_EQ(line.rfind("text ", 0), 0u) << line;
        std::u16string text;
        std::string hex = line.substr(5);
        // Four digits make one UTF-16 unit, so 003c becomes an opening bracket. A single dash
        // means an empty text and leaves the string empty.
        for (size_t i = 0; hex != "-" && i + 4 <= hex.size(); i += 4)
            text += (char16_t)std::stoul(hex.substr(i, 4), nullptr, 16);
        std::vector<std::string> expected;
        // Takes the lines up to "end" without storing that one, so the next round starts at a new
        // block.
        while (std::getline(in, line) && line != "end")
            expected.push_back(line);
        EXPECT_EQ(CppTokens(text), expected) << Narrow(text.c_str());
        ++cases;
        // Stops at the first text that differs, which keeps one mistake from printing hundreds of
        // failures.
        if (HasFailure())
            break;
    }
    // Catches a script that ended early, whose blocks might all have matched up to that point.
    EXPECT_EQ(cases, 1500);
}

}  // namespace
