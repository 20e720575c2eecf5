/*
 * Tests how form files and coded control tables place, size and limit a frame's children. A test
 * builds form text with FormWriter, Load writes it to a temporary folder and hands it to the
 * loader, and FrameApplyForm then ties the parent's children to the form's controls by name hash.
 * FrameApplyFormControls does the same by child code. Results are read through the Form helpers
 * or, after FrameLayoutRun, from window rectangles. Specs measure y down from the top, while
 * window rectangles measure it up from the bottom, so expected values are flipped.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/os/exe/exeio.h"
#include "base/rtl/file.h"
#include "base/rtl/str.h"
#include "engine/frame/frform.h"
#include "engine/frame/tests/frscript.h"
#include "tests/support/testarchive.h"
#include "tests/support/testlog.h"

namespace {

// Writes form files: sections of "key=v0,v1,..." lines, as UTF-16 with its
// byte-order mark.
class FormWriter {
public:
    // Keys added after this call belong to this section until the next one, so calls must follow
    // the order wanted in the file.
    FormWriter& Section(const std::u16string& name) {
        m_text += u"[" + name + u"]\r\n";
        return *this;
    }
    // Values stay raw text, which lets a test write fields that are out of range or no numbers at
    // all.
    FormWriter& Key(const std::u16string& key, const std::u16string& values) {
        m_text += key + u"=" + values + u"\r\n";
        return *this;
    }
    std::string Bytes() const {
        // FF FE announces little-endian text, so the loop below puts the low byte first: u'A'
        // (0x0041) becomes 41 00.
        std::string out = "\xFF\xFE";
        for (char16_t c : m_text)
            out.append({(char)(c & 0xFF), (char)(c >> 8)});
        return out;
    }
    // Binary mode keeps newline translation away from the UTF-16 bytes. The temporary stream
    // closes at the end of the statement, so the file is complete before the loader opens it.
    void Write(const std::filesystem::path& path) const { std::ofstream(path, std::ios::binary) << Bytes(); }
    void Store(uint32_t fileId) const {
        std::string bytes = Bytes();
        HFile file = FileOpenId(fileId, FILE_OPEN_WRITE, nullptr);
        // A failed assertion here returns from Store but not from the calling test, which then
        // goes on without the stored form.
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), (uint32_t)bytes.size());
        HandleClose(file);
    }

private:
    std::u16string m_text;
};

// Widens one char at a time, which is right for ASCII such as the numbers, letters and key names
// used here, but does not decode multi-byte text.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

class FrameForms : public FrameScriptTest {
protected:
    void SetUp() override {
        FrameScriptTest::SetUp();
        ASSERT_TRUE(ExeInitialize());
        // The in-memory functions must be in place before ArchiveOpen, so that the archive below
        // is opened through them and not on disk.
        FileSetArchiveApi(&s_memoryApi);
        m_archive = ArchiveOpen(u"/memory/Tq.dat", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_TRUE(m_archive);
        // Store and FrameLoadFormFile are given no archive by the tests, so file ids have to
        // resolve through the default one.
        ArchiveSetDefault(m_archive);
        // The random number and the test's name keep runs that share the temporary folder from
        // writing over one another's form files.
        m_dir = std::filesystem::temp_directory_path() /
                ("tqform-" + std::to_string(std::random_device()()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        // The archive was opened through the in-memory functions, so it is closed while they are
        // still installed.
        HandleClose(m_archive);
        FileSetArchiveApi(nullptr);
        std::filesystem::remove_all(m_dir);
        FrameScriptTest::TearDown();
    }
    // The name matters when one test loads two files: a.ini and b.ini then exist side by side.
    std::u16string Load(const FormWriter& writer, const char* name = "form.ini") {
        writer.Write(m_dir / name);
        std::u16string path = Wide((m_dir / name).string());
        FrameLoadFormFile(path.c_str());
        return path;
    }
    // A 500 x 350 parent whose top-left corner is (100, 368) from the
    // screen's top-left.
    FrameId Parent() {
        // Frame positions count from the bottom, so the top edge is at 50 + 350 = 400, which is
        // 768 - 400 = 368 below the screen's top.
        FrameId p = MakeAt(0, 100, 50, 500, 350);
        FrameLayoutRun();
        return p;
    }

    // Static storage, because FileSetArchiveApi is handed its address and the functions must stay
    // valid until TearDown resets them.
    static inline const FileArchiveApi s_memoryApi = TestArchiveApi();
    HArchive m_archive = nullptr;
    std::filesystem::path m_dir;
};

// One axis of an expected placement. With no letter the form is centred: 10 + (500 - 400) / 2 =
// 60. L keeps 10, R adds the whole difference for 110, and LR keeps 10 but widens 100 to 200. With
// S the screen replaces the parent as reference, and the result is moved back to the parent's
// edge: 10 + (1024 - 400) / 2 - 100 = 222.
struct AxisCase {
    const char* letters;
    float at, size;          // from the parent's left (top, downwards) edge
    float screenAt, screenSize;  // with S
};

// Spec x 10, y 20, width 100, height 30 in a 400 x 300 form; the parent is
// 500 x 350, the screen 1024 x 768.
const AxisCase HORIZONTAL[] = {
    {"", 60, 100, 222, 100},
    {"L", 10, 100, -90, 100},
    {"R", 110, 100, 534, 100},
    {"LR", 10, 200, -90, 724},
};
// The same rules with the form's height of 300. Without S, B gives 20 + (350 - 300) = 70. With S
// the parent's top lies 368 down the screen, so B gives 20 + (768 - 300) - 368 = 120, and TB
// stretches 30 to 30 + 468 = 498.
const AxisCase VERTICAL[] = {
    {"", 45, 30, -114, 30},
    {"T", 20, 30, -348, 30},
    {"B", 70, 30, 120, 30},
    {"TB", 20, 80, -348, 498},
};

// Four horizontal by four vertical cases, with and without S, make 32 controls in one form. Keys
// are written as Ctl0 and sought as ctl0, so the test also covers matching without regard to case.
TEST_F(FrameForms, EveryLetterCombinationWithAndWithoutTheScreen) {
    FormWriter writer;
    writer.Section(u"Dialog").Key(u"DefSize", u"400,300");
    // Numbers the keys while writing and the children while checking. Both loop nests must run in
    // the same order, or a rectangle would be compared with another control's case.
    int n = 0;
    for (const AxisCase& h : HORIZONTAL) {
        for (const AxisCase& v : VERTICAL) {
            for (const char* screen : {"", "S"}) {
                std::string letters = std::string(h.letters) + v.letters + screen;
                writer.Key(u"Ctl" + Wide(std::to_string(n++)), u"10,20,100,30," + Wide(letters));
            }
        }
    }
    Load(writer);
    FrameId parent = Parent();
    std::vector<FrameId> children;
    for (int i = 0; i < n; ++i)
        children.push_back(Make(parent, 0, i, (u"ctl" + Wide(std::to_string(i))).c_str()));
    // The form is already loaded and the children already exist, so this call can match them. The
    // rectangles are not valid until the layout run that follows.
    FrameApplyForm(parent, u"dialog");
    FrameLayoutRun();
    n = 0;
    for (const AxisCase& h : HORIZONTAL) {
        for (const AxisCase& v : VERTICAL) {
            for (bool screen : {false, true}) {
                std::string what = std::string(h.letters) + v.letters + (screen ? "S" : "");
                float x = screen ? h.screenAt : h.at, w = screen ? h.screenSize : h.size;
                float top = screen ? v.screenAt : v.at, height = screen ? v.screenSize : v.size;
                // Turns the downward offset into an upward one. For no letters, top 45 and height
                // 30 give y0 = 50 + (350 - 45 - 30) = 325.
                float x0 = 100 + x, y0 = 50 + (350 - top - height);
                ExpectRect({x0, y0, x0 + w, y0 + height}, Window(children[(size_t)n++]), what);
            }
        }
    }
    // The parent remembers the form by a hash that ignores case, so "Dialog", "dialog" and
    // "DIALOG" name the same form.
    EXPECT_EQ(FrameFromId(parent)->formHash, StrHashI(u"DIALOG"));
}

// The parent is smaller than the form, so stretching would give negative sizes: this checks the
// lower bound of one unit and its exception for a spec size of zero.
TEST_F(FrameForms, StretchingControlsKeepAtLeastOneUnit) {
    FormWriter writer;
    writer.Section(u"Small").Key(u"DefSize", u"400,300").Key(u"Wide", u"0,0,50,40,LRTB").Key(u"Zero", u"0,0,0,0,LRTB");
    Load(writer);
    FrameId parent = MakeAt(0, 0, 0, 200, 250);
    FrameId wide = Make(parent, 0, 1, u"Wide");
    FrameId zero = Make(parent, 0, 2, u"Zero");
    FrameApplyForm(parent, u"Small");
    // 50 + 200 - 400 and 40 + 250 - 300 fall to one unit; a zero spec size
    // stays zero and is measured instead.
    EXPECT_EQ(1u, FormControlDefSize(FrameFromId(wide), 200, 250).x);
    EXPECT_EQ(1u, FormControlDefSize(FrameFromId(wide), 200, 250).y);
    EXPECT_EQ(0u, FormControlDefSize(FrameFromId(zero), 200, 250).x);
    // A larger parent stretches normally: 50 + 600 - 400 = 250.
    EXPECT_EQ(250u, FormControlDefSize(FrameFromId(wide), 600, 500).x);
    // The answer must be set before the layout run, since that is when the zero-sized control is
    // measured.
    s_answers[zero].measure = {7, 8};
    FrameLayoutRun();
    // The control is pinned to the top left, so one unit of height leaves y from 249 to 250.
    ExpectRect({0, 249, 1, 250}, Window(wide), "one unit");
    ExpectRect({0, 242, 7, 250}, Window(zero), "measured");
}

TEST_F(FrameForms, RepeatedFormsAndKeysAreLoggedAndSkipped) {
    // Two keys the profile tells apart but the name hash does not.
    std::unordered_map<uint32_t, std::u16string> seen;
    std::u16string first, second;
    for (uint32_t i = 0; second.empty(); ++i) {
        std::u16string name = u"k" + Wide(std::to_string(i));
        // emplace inserts nothing when the hash is already there and returns the earlier entry
        // instead. That entry is the first name and the current one the second, which ends the
        // loop.
        auto [it, added] = seen.emplace(StrHashI(name.c_str()), name);
        if (!added) {
            first = it->second;
            second = name;
        }
    }
    FormWriter writer;
    writer.Section(u"Dialog")
        .Key(u"DEFSIZE", u"400,300")
        .Key(first, u"1,2,3,4,L")
        .Key(second, u"5,6,7,8,L")
        .Key(u"Other", u"9,9,9,9,LT");
    // Capturing starts before loading, because the messages are logged while the files are read.
    LogCapture log;
    Load(writer, "a.ini");
    FormWriter changed;
    // A section whose name is already known is skipped as a whole, so neither this DefSize nor
    // this Other replaces the values from a.ini.
    changed.Section(u"Dialog").Key(u"DefSize", u"10,10").Key(u"Other", u"1,1,1,1,LT");
    Load(changed, "b.ini");
    EXPECT_TRUE(LogCapture::Has("1:Frame: Control key '" + Narrow(second.c_str()) + "' in form 'Dialog' hashes to the same "
                                "value as another key in the same section."));
    EXPECT_TRUE(LogCapture::Has("1:Frame: Form 'Dialog' hashes to same value as an existing form."));

    // The first definitions hold: DefSize is no control, the first key wins.
    FrameId parent = MakeAt(0, 0, 0, 400, 300);
    // Both colliding names would find the same control, so the width tells which spec was kept: 3
    // from the first key, not 7 from the second.
    FrameId a = Make(parent, 0, 1, first.c_str());
    FrameId other = Make(parent, 0, 2, u"other");
    FrameId defSize = Make(parent, 0, 3, u"DefSize");
    FrameApplyForm(parent, u"Dialog");
    EXPECT_EQ(3u, FormControlDefSize(FrameFromId(a), 400, 300).x);
    EXPECT_EQ(9u, FormControlDefSize(FrameFromId(other), 400, 300).x);
    // -1 marks a frame that matched no control. DefSize is read as the form's size, even when
    // spelled DEFSIZE.
    EXPECT_EQ(-1, FrameFromId(defSize)->formIndex);
    Coord2u own = FormOwnSize(FrameFromId(parent));
    EXPECT_EQ(400u, own.x);
    EXPECT_EQ(300u, own.y);
}

// The reference size matters per axis: R without L needs the width, B without T the height, and LT
// neither, since its offsets are used as they stand.
TEST_F(FrameForms, ControlsThatNeedAReferenceSizeSayWhenItIsMissing) {
    FormWriter writer;
    writer.Section(u"NoSize")
        .Key(u"LeftTop", u"0,0,5,5,LT")
        .Key(u"Right", u"0,0,5,5,RT")
        .Key(u"Bottom", u"0,0,5,5,LB")
        .Key(u"Screen", u"0,0,5,5,S");
    LogCapture log;
    Load(writer);
    EXPECT_FALSE(LogCapture::Has("1:Control 'LeftTop' in form 'NoSize' requires a non-zero 'DefSize' width value"));
    EXPECT_TRUE(LogCapture::Has("1:Control 'Right' in form 'NoSize' requires a non-zero 'DefSize' width value"));
    EXPECT_FALSE(LogCapture::Has("1:Control 'Right' in form 'NoSize' requires a non-zero 'DefSize' height value"));
    EXPECT_TRUE(LogCapture::Has("1:Control 'Bottom' in form 'NoSize' requires a non-zero 'DefSize' height value"));
    EXPECT_FALSE(LogCapture::Has("1:Control 'Screen' in form 'NoSize' requires a non-zero 'DefSize' width value"));
    // The specs stay.
    FrameId parent = MakeAt(0, 0, 0, 100, 100);
    FrameId right = Make(parent, 0, 1, u"Right");
    FrameApplyForm(parent, u"NoSize");
    // The warning does not drop the control. R alone moves without stretching, so the width
    // remains the spec's 5.
    EXPECT_EQ(5u, FormControlDefSize(FrameFromId(right), 100, 100).x);
}

TEST_F(FrameForms, FormFilesFromTheArchiveAndFilesThatCannotBeOpened) {
    FormWriter writer;
    writer.Section(u"Archived").Key(u"DefSize", u"10,10").Key(u"Ok", u"1,2,3,4,LT");
    // The form goes into the archive first and is then loaded by a name made from the same id.
    writer.Store(0x1234);
    char16_t archivePath[3];
    FileIdToName(0x1234, archivePath);
    FrameLoadFormFile(archivePath);
    FrameId parent = MakeAt(0, 0, 0, 10, 10);
    FrameId ok = Make(parent, 0, 1, u"Ok");
    FrameApplyForm(parent, u"Archived");
    EXPECT_EQ(3u, FormControlDefSize(FrameFromId(ok), 10, 10).x);

    LogCapture log;
    std::u16string missing = Wide((m_dir / "missing.ini").string());
    FrameLoadFormFile(missing.c_str());
    EXPECT_TRUE(LogCapture::Has("2:Frame: Failed to load form file " + (m_dir / "missing.ini").string()));
    // Nothing was stored under this id. The message shows it as a six-digit hexadecimal number,
    // where a disk file is reported by its path.
    FileIdToName(0x5678, archivePath);
    FrameLoadFormFile(archivePath);
    EXPECT_TRUE(LogCapture::Has("2:Frame: Failed to load form file 0x005678"));
}

// Sizes and minimum sizes are held to 0..65535 and positions to -32768..32767. Clamping keeps the
// sign, where plain truncation would turn 70000 into 4464.
TEST_F(FrameForms, ValuesBeyondTheirFieldsAreClamped) {
    FormWriter writer;
    writer.Section(u"Big")
        .Key(u"DefSize", u"99999,300")
        .Key(u"Huge", u"70000,-70000,99999,5,LT,70000,3")
        .Key(u"Junk", u"x,y,z,w,LT");
    Load(writer);
    FrameId parent = MakeAt(0, 0, 0, 100, 100);
    FrameId huge = Make(parent, 0, 1, u"Huge");
    FrameId junk = Make(parent, 0, 2, u"Junk");
    FrameApplyForm(parent, u"Big");
    Frame* h = FrameFromId(huge);
    EXPECT_EQ(65535u, FormControlDefSize(h, 100, 100).x);
    // With LT the offsets do not depend on the parent's size, so the clamped x and y come back
    // unchanged.
    FormPoint at = FormControlPosition(h, {0, 0}, {100, 100}, {10, 10});
    EXPECT_EQ(32767, at.x);
    EXPECT_EQ(-32768, at.y);
    EXPECT_EQ(65535u, FormControlMinSize(h).x);
    EXPECT_EQ(65535u, FormOwnSize(FrameFromId(parent)).x);
    // Values that are no numbers read as 0.
    EXPECT_EQ(0u, FormControlDefSize(FrameFromId(junk), 100, 100).x);
    EXPECT_EQ(0, FormControlPosition(FrameFromId(junk), {0, 0}, {100, 100}, {10, 10}).x);
}

// The table is shared by the loaded forms. The first fills indices 0 to 65533, Fits takes 65534,
// and a further control would pass the limit.
TEST_F(FrameForms, TheControlTableStopsAtItsSixteenBitLimit) {
    // 65,534 controls in one form, then one more fits and the rest do not.
    FormWriter writer;
    writer.Section(u"Big").Key(u"DefSize", u"10,10");
    for (int i = 0; i < 65534; ++i)
        writer.Key(u"k" + Wide(std::to_string(i)), u"1,1,1,1,LT");
    writer.Section(u"Last").Key(u"Fits", u"2,2,2,2,LT").Key(u"Spills", u"3,3,3,3,LT");
    // This form's one control is refused, but its DefSize is still recorded, since sizes take no
    // room in the control table.
    writer.Section(u"After").Key(u"DefSize", u"7,7").Key(u"Nothing", u"4,4,4,4,LT");
    LogCapture log;
    Load(writer);
    EXPECT_TRUE(LogCapture::Has("1:Frame: Form 'Last' has more controls than the form table holds; the rest are "
                                "skipped."));
    EXPECT_TRUE(LogCapture::Has("1:Frame: Form 'After' has more controls than the form table holds; the rest are "
                                "skipped."));
    FrameId big = MakeAt(0, 0, 0, 10, 10);
    FrameId lastKey = Make(big, 0, 1, u"k65533");
    FrameApplyForm(big, u"Big");
    EXPECT_EQ(65533, FrameFromId(lastKey)->formIndex);
    FrameId parent = MakeAt(0, 0, 0, 10, 10);
    FrameId fits = Make(parent, 0, 1, u"Fits");
    FrameId spills = Make(parent, 0, 2, u"Spills");
    FrameId nothing = Make(parent, 0, 3, u"Nothing");
    FrameApplyForm(parent, u"Last");
    // Applying a second form leaves Fits with its index from the first, because the new form has
    // no control to match it.
    FrameApplyForm(parent, u"After");
    EXPECT_EQ(65534, FrameFromId(fits)->formIndex);
    EXPECT_EQ(2u, FormControlDefSize(FrameFromId(fits), 10, 10).x);
    EXPECT_EQ(-1, FrameFromId(spills)->formIndex);
    EXPECT_EQ(-1, FrameFromId(nothing)->formIndex);
    // A form without controls still gives its size.
    EXPECT_EQ(7u, FormOwnSize(FrameFromId(parent)).x);
}

TEST_F(FrameForms, KeysWithoutChildrenMatchNothing) {
    FormWriter writer;
    writer.Section(u"Sparse").Key(u"DefSize", u"100,100").Key(u"Gone", u"1,1,1,1,LT").Key(u"Here", u"2,3,4,5,LT,6,7");
    Load(writer);
    FrameId parent = MakeAt(0, 0, 0, 100, 100);
    FrameId here = Make(parent, 0, 1, u"Here");
    FrameId unnamed = Make(parent);
    FrameApplyForm(parent, u"Sparse");
    // An unknown name changes nothing: the parent keeps the hash of the form applied before.
    FrameApplyForm(parent, u"NoSuchForm");
    EXPECT_EQ(FrameFromId(parent)->formHash, StrHashI(u"Sparse"));
    EXPECT_GE(FrameFromId(here)->formIndex, 0);
    EXPECT_EQ(-1, FrameFromId(unnamed)->formIndex);
    // The spec's minimum stands where the frame has none of its own.
    Coord2f min;
    // Zero means the frame has no minimum width of its own, so the spec's 6 fills in, while the
    // height of 9 is the frame's.
    FrameSetMinSize(here, 0, 9);
    FrameGetMinSize(&min, here);
    EXPECT_FLOAT_EQ(6, min.x);
    EXPECT_FLOAT_EQ(9, min.y);
    // A frame that measures nothing takes the applied form's size.
    Coord2f size, limit = {60, 0};
    // A limit of 0 leaves that axis free, so the form's 100 x 100 becomes 60 x 100.
    FrameMeasure(&size, parent, &limit);
    EXPECT_FLOAT_EQ(60, size.x);
    EXPECT_FLOAT_EQ(100, size.y);
}

TEST_F(FrameForms, FormsRegisteredByCodeFindChildrenByCode) {
    const FrameFormControl controls[] = {
        {7, 10, 20, 30, 40, FORM_ANCHOR_LEFT | FORM_ANCHOR_TOP, 0, 0},
        {8, 5, 5, 10, 10, FORM_ANCHOR_RIGHT | FORM_ANCHOR_BOTTOM, 0, 0},
    };
    FrameId parent = MakeAt(0, 0, 0, 200, 100);
    FrameId seven = Make(parent, 0, 7);
    FrameId eight = Make(parent, 0, 8);
    FrameApplyFormControls(parent, u"Coded", 150, 80, 2, controls);
    // A second registration under the name changes nothing.
    const FrameFormControl other[] = {{7, 0, 0, 1, 1, 0, 0, 0}};
    // Names match without regard to case, so this meets the existing form. Had it replaced it,
    // child 7 would be 1 x 1.
    FrameApplyFormControls(parent, u"coded", 50, 50, 1, other);
    FrameLayoutRun();
    // Top 20 in a frame 100 high puts the upper edge at 80, and height 40 the lower edge at 40.
    ExpectRect({10, 40, 40, 80}, Window(seven), "left top");
    // 135 from the right and 65 from the bottom, in the form as in the frame.
    ExpectRect({55, 65, 65, 75}, Window(eight), "right bottom");
}

// EXPECT_DEATH runs its statement in a separate process, so the frame here survives for the next
// check. The patterns match text from the failed conditions.
TEST_F(FrameForms, FatalMisuse) {
    FrameId parent = MakeAt(0, 0, 0, 200, 100);
    const FrameFormControl controls[] = {{7, 10, 20, 30, 40, 0, 0, 0}};
    EXPECT_DEATH(FrameLoadFormFile(nullptr), "filename");
    EXPECT_DEATH(FrameApplyForm(parent, nullptr), "formName");
    EXPECT_DEATH(FrameApplyFormControls(parent, u"x", 1, 1, 0, controls), "formControlCount");
    EXPECT_DEATH(FrameApplyFormControls(parent, u"x", 1, 1, 1, nullptr), "formControls");
    Frame* frame = FrameFromId(parent);
    frame->formIndex = 5;
    EXPECT_DEATH(FormControlMinSize(frame), "m_ctlSpec < s_ctlSpecs.Count\\(\\)");
    // The false index is undone before the hash is tried, so that FormOwnSize can fail for the
    // unknown hash alone.
    frame->formIndex = -1;
    frame->formHash = 12345;
    EXPECT_DEATH(FormOwnSize(frame), "dlgSpec");
    frame->formHash = 0xFFFFFFFF;
}

}  // namespace
