// Forms: the form table sorted by name hash, the control specs of every form
// one after the other, the loading of form files and what the layout asks of
// a frame's spec. Form files are untrusted: their values are clamped to the
// fields that hold them, and nothing in them is fatal.
#include <algorithm>
#include <unordered_set>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/frame/frform.h"
#include "engine/frame/frint.h"

namespace {

struct FormRecord {
    // Sort key of the table. LowerBound's binary search works only while the records stay in
    // ascending order of it and no hash occurs twice.
    uint32_t nameHash;
    uint16_t width, height;
    // The form's specs are the run firstSpec to firstSpec + specCount - 1 in Specs(). The run has
    // no gaps because nothing else appends specs while one form is being filled.
    uint16_t firstSpec, specCount;
};

// Frames refer to a spec by its index in Specs(), kept in Frame::formIndex, so a spec must not
// move to another index while frames use it.
struct ControlSpec {
    uint32_t key;  // name hash of the control key, or a child code
    // Leads back to the form's record, whose reference size the layout functions need and the spec
    // itself doesn't hold.
    uint32_t formHash;
    uint32_t flags;
    // Signed, since a control may start left of or above its reference corner, or be shifted that
    // way from the centre.
    int16_t x, y;
    uint16_t width, height;
    uint16_t minWidth, minHeight;
};

// The first spec of a form and the number of its specs are 16-bit fields.
constexpr size_t MAX_SPECS = 0xFFFF;
// Value of Frame::formHash for a frame that has had no form applied; FormOwnSize then answers
// zeros without a lookup.
constexpr uint32_t NO_FORM = 0xFFFFFFFF;

// Allocated once and never destroyed, so the table can still be used while other static objects
// are torn down at exit.
std::vector<FormRecord>& Forms() {
    static auto& forms = *new std::vector<FormRecord>;
    return forms;
}

std::vector<ControlSpec>& Specs() {
    static auto& specs = *new std::vector<ControlSpec>;
    return specs;
}

// Gives the record with the hash or, when there is none, the place where inserting one keeps the
// table sorted.
std::vector<FormRecord>::iterator LowerBound(uint32_t hash) {
    return std::lower_bound(Forms().begin(), Forms().end(), hash,
                            [](const FormRecord& f, uint32_t h) { return f.nameHash < h; });
}

// The pointer goes into the vector and holds only until the next insertion or reset.
const FormRecord* FindForm(uint32_t hash) {
    auto it = LowerBound(hash);
    return it != Forms().end() && it->nameHash == hash ? &*it : nullptr;
}

// Null when a form of that hash exists.
FormRecord* InsertForm(uint32_t hash, uint32_t width, uint32_t height) {
    auto it = LowerBound(hash);
    // The first form with a hash wins; neither its size nor its specs are replaced by a later one.
    if (it != Forms().end() && it->nameHash == hash)
        return nullptr;
    // The new form's run starts at the present end of Specs() with a count of 0. The caller
    // appends the specs and then stores the count, so a form left without controls is still valid.
    FormRecord form = {hash, (uint16_t)std::min<uint32_t>(width, 0xFFFF), (uint16_t)std::min<uint32_t>(height, 0xFFFF),
                       (uint16_t)std::min(Specs().size(), MAX_SPECS), 0};
    // Insertion moves the records behind it and may reallocate, so pointers to records obtained
    // earlier are no longer valid.
    return &*Forms().insert(it, form);
}

// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would leave 4464.
uint16_t Clamp16(uint32_t value) {
    return (uint16_t)std::min<uint32_t>(value, 0xFFFF);
}

// Saturates at both ends, so -40000 becomes -32768 rather than a positive number.
int16_t ClampSigned16(int32_t value) {
    return (int16_t)std::clamp<int32_t>(value, -32768, 32767);
}

// Letters may come in any order and case and may repeat. "br" gives 0x1 | 0x4 = 0x5; other
// characters are ignored, and null or empty text gives 0, which centres the control on both axes.
uint32_t ParseLetters(const char16_t* letters) {
    uint32_t flags = 0;
    for (const char16_t* p = letters; p && *p; ++p) {
        switch (*p) {
            case u'B': case u'b': flags |= FORM_ANCHOR_BOTTOM; break;
            case u'L': case u'l': flags |= FORM_ANCHOR_LEFT; break;
            case u'R': case u'r': flags |= FORM_ANCHOR_RIGHT; break;
            case u'T': case u't': flags |= FORM_ANCHOR_TOP; break;
            case u'S': case u's': flags |= FORM_ANCHOR_SCREEN; break;
            default: break;
        }
    }
    return flags;
}

// Turns one section into one form: DefSize gives the reference size, and every other key is a
// control whose value lists x, y, width, height, anchor letters, minimum width and minimum height
// as fields 0 to 6.
void LoadSection(HProfile profile, const char16_t* section) {
    uint32_t formHash = StrHashI(section);
    uint32_t refWidth = ProfileGetUnsigned(profile, section, u"DefSize", 0, 0);
    uint32_t refHeight = ProfileGetUnsigned(profile, section, u"DefSize", 0, 1);
    // The form is inserted before its keys are read, so a clash of names is found before any spec
    // is appended.
    FormRecord* form = InsertForm(formHash, refWidth, refHeight);
    if (!form) {
        LogMsgW(LOG_WARNING, u"Frame: Form '%s' hashes to same value as an existing form.", section);
        return;
    }
    uint16_t firstSpec = form->firstSpec;
    uint16_t refW = form->width, refH = form->height;
    uint32_t count = 0;
    // The hashes of the section's keys so far: a section may hold many.
    std::unordered_set<uint32_t> seen;
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, section);
    while (const char16_t* key = ProfileKeyEnumNext(keys)) {
        // DefSize has already been read as the reference size and must not become a control.
        if (!StrCmpI(key, u"DefSize"))
            continue;
        uint32_t keyHash = StrHashI(key);
        // FrameApplyForm finds children by this hash alone, so a second key with the same hash
        // could not be told apart; the first one is kept.
        if (seen.count(keyHash)) {
            LogMsgW(LOG_WARNING,
                    u"Frame: Control key '%s' in form '%s' hashes to the same value as another key in the same "
                    u"section.",
                    key, section);
            continue;
        }
        // Keeps spec positions within the 16-bit fields of FormRecord. The specs read so far stay,
        // and the form is finished with the smaller count.
        if (Specs().size() >= MAX_SPECS) {
            LogMsgW(LOG_WARNING, u"Frame: Form '%s' has more controls than the form table holds; the rest are skipped.",
                    section);
            break;
        }
        seen.insert(keyHash);
        ControlSpec spec = {keyHash, formHash, ParseLetters(ProfileGetString(profile, section, key, u"", 4)),
                            0, 0, 0, 0, 0, 0};
        // 6 is LEFT | RIGHT. Every combination except LEFT alone (right, centred or stretched) is
        // computed from the reference width, so a width of 0 would misplace the control. It is
        // only logged; the spec is still stored.
        if (!(spec.flags & FORM_ANCHOR_SCREEN) && (spec.flags & 6) != FORM_ANCHOR_LEFT && !refW)
            LogMsgW(LOG_WARNING, u"Control '%s' in form '%s' requires a non-zero 'DefSize' width value", key, section);
        // The same test for the vertical axis: 9 is TOP | BOTTOM, and only TOP alone does without
        // the reference height.
        if (!(spec.flags & FORM_ANCHOR_SCREEN) && (spec.flags & 9) != FORM_ANCHOR_TOP && !refH)
            LogMsgW(LOG_WARNING, u"Control '%s' in form '%s' requires a non-zero 'DefSize' height value", key,
                    section);
        spec.x = ClampSigned16(ProfileGetInt(profile, section, key, 0, 0));
        spec.y = ClampSigned16(ProfileGetInt(profile, section, key, 0, 1));
        spec.width = Clamp16(ProfileGetUnsigned(profile, section, key, 0, 2));
        spec.height = Clamp16(ProfileGetUnsigned(profile, section, key, 0, 3));
        spec.minWidth = Clamp16(ProfileGetUnsigned(profile, section, key, 0, 5));
        spec.minHeight = Clamp16(ProfileGetUnsigned(profile, section, key, 0, 6));
        Specs().push_back(spec);
        ++count;
    }
    HandleClose(keys);
    // Found again: nothing inserted forms meanwhile, but the pointer may not
    // be kept across the profile's calls on principle.
    auto it = LowerBound(formHash);
    it->firstSpec = firstSpec;
    // Stored last, when the number of specs really appended is known; skipped keys don't count.
    it->specCount = (uint16_t)count;
}

const ControlSpec* SpecOf(const Frame* frame) {
    // A negative index means that no form has given this frame a spec.
    if (frame->formIndex < 0)
        return nullptr;
    ASSERTMSG((size_t)frame->formIndex < Specs().size(), "m_ctlSpec < s_ctlSpecs.Count()");
    return (size_t)frame->formIndex < Specs().size() ? &Specs()[(size_t)frame->formIndex] : nullptr;
}

// The size the spec's values refer to: the screen for S, else the parent.
void Reference(const ControlSpec& spec, uint32_t parentWidth, uint32_t parentHeight, int64_t* rw, int64_t* rh) {
    // The virtual screen size is fractional and is rounded, so that the layout arithmetic stays in
    // whole units.
    if (spec.flags & FORM_ANCHOR_SCREEN) {
        float w, h;
        FrameGetVirtualScreen(&w, &h);
        *rw = MathRoundU(w);
        *rh = MathRoundU(h);
    } else {
        *rw = parentWidth;
        *rh = parentHeight;
    }
}

// Positions are computed in 64 bits and narrowed only here, so extreme values saturate instead of
// wrapping.
int32_t ToInt(int64_t value) {
    return (int32_t)std::clamp<int64_t>(value, INT32_MIN, INT32_MAX);
}

}  // namespace

// Each section becomes a form of its own; one that clashes with an existing form is skipped and
// the loop goes on.
void FrameLoadFormProfile(HProfile profile) {
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t* section = ProfileSectionEnumNext(sections))
        LoadSection(profile, section);
    HandleClose(sections);
}

void FrameLoadFormFile(const char16_t* filename) {
    ASSERTMSG(filename, "filename");
    if (!filename)
        return;
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, filename)) {
        HandleClose(profile);
        // A name that stands for an archive file id is logged as that id, any other name as text.
        if (uint32_t fileId = FileIdFromName(filename))
            LogMsgW(LOG_ERROR, u"Frame: Failed to load form file %#08x", fileId);
        else
            LogMsgW(LOG_ERROR, u"Frame: Failed to load form file %s", filename);
        return;
    }
    FrameLoadFormProfile(profile);
    HandleClose(profile);
}

// The controls are used only the first time a name is registered. Later calls with that name skip
// them and the size, and just apply the stored form to the frame.
void FrameApplyFormControls(FrameId frameId, const char16_t* formName, uint32_t width, uint32_t height,
                            uint32_t formControlCount, const FrameFormControl* formControls) {
    ASSERTMSG(formName, "formName");
    ASSERTMSG(formControlCount, "formControlCount");
    ASSERTMSG(formControls, "formControls");
    if (!formName || !formControlCount || !formControls)
        return;
    uint32_t formHash = StrHashI(formName);
    if (FormRecord* form = InsertForm(formHash, width, height)) {
        uint32_t count = 0;
        // count follows the specs appended, so the run is right even when the table fills up
        // before the last control.
        for (uint32_t i = 0; i < formControlCount && Specs().size() < MAX_SPECS; ++i, ++count) {
            const FrameFormControl& c = formControls[i];
            // The added flag makes FrameApplyForm read the key as a child code rather than as a
            // name hash.
            Specs().push_back({(uint32_t)c.childCode, formHash, c.flags | FORM_SPEC_CHILD_CODE, (int16_t)c.x,
                               (int16_t)c.y, (uint16_t)c.width, (uint16_t)c.height, (uint16_t)c.minWidth,
                               (uint16_t)c.minHeight});
        }
        // The record pointer is still good here, because the loop grows Specs() and leaves Forms()
        // alone.
        form->specCount = (uint16_t)count;
    }
    FrameApplyForm(frameId, formName);
}

void FrameApplyForm(FrameId frameId, const char16_t* formName) {
    ASSERTMSG(formName, "formName");
    if (!formName)
        return;
    Frame* frame = frameId ? FrameFromId(frameId) : FrameGetRoot();
    const FormRecord* form = FindForm(StrHashI(formName));
    if (!frame || !form)
        return;
    // Remembered even if no child matches, because FormOwnSize takes the frame's reference size
    // from it.
    frame->formHash = form->nameHash;
    for (uint32_t i = 0; i < form->specCount; ++i) {
        uint32_t index = form->firstSpec + i;
        const ControlSpec& spec = Specs()[index];
        Frame* child = (spec.flags & FORM_SPEC_CHILD_CODE) ? FrameFindChild(frame, (int32_t)spec.key)
                                                            : FrameFindChildByHash(frame, spec.key);
        // A form may name children that don't exist at this moment. They are passed over, and a
        // child created later gets its spec only when the form is applied again.
        if (!child)
            continue;
        // An index rather than a pointer, since Specs() may reallocate when further forms are
        // loaded.
        child->formIndex = (int32_t)index;
        FrameRectQueue(child, false);
    }
}

Coord2u FormControlMinSize(const Frame* frame) {
    const ControlSpec* spec = SpecOf(frame);
    return spec ? Coord2u{spec->minWidth, spec->minHeight} : Coord2u{0, 0};
}

// Opposite anchors stretch the control by the difference between actual and reference size. A
// width of 300 in a form 400 wide becomes 300 + 600 - 400 = 500 in a parent 600 wide.
Coord2u FormControlDefSize(const Frame* frame, uint32_t parentWidth, uint32_t parentHeight) {
    const ControlSpec* spec = SpecOf(frame);
    if (!spec)
        return {0, 0};
    const FormRecord* form = FindForm(spec->formHash);
    int64_t rw, rh;
    Reference(*spec, parentWidth, parentHeight, &rw, &rh);
    int64_t w = spec->width, h = spec->height;
    // A width of 0 stays 0 and is never stretched, so it keeps meaning that the form gives no
    // size.
    if (w && (spec->flags & FORM_ANCHOR_LEFT) && (spec->flags & FORM_ANCHOR_RIGHT)) {
        w += rw - (form ? form->width : 0);
        // In a parent 50 wide the same control would get 300 + 50 - 400 = -50. It is held at 1,
        // since 0 would read as no size given.
        if (w <= 0)
            w = 1;
    }
    if (h && (spec->flags & FORM_ANCHOR_TOP) && (spec->flags & FORM_ANCHOR_BOTTOM)) {
        h += rh - (form ? form->height : 0);
        if (h <= 0)
            h = 1;
    }
    return {(uint32_t)std::min<int64_t>(w, UINT32_MAX), (uint32_t)std::min<int64_t>(h, UINT32_MAX)};
}

// Works with the frame's actual size, which may differ from the spec's: a right-anchored control
// keeps its right margin and a centred one its centre offset.
FormPoint FormControlPosition(const Frame* frame, FormPoint parentOrigin, Coord2u parentSize, Coord2u frameSize) {
    const ControlSpec* spec = SpecOf(frame);
    if (!spec)
        return {0, 0};
    const FormRecord* form = FindForm(spec->formHash);
    int64_t fw0 = form ? form->width : 0, fh0 = form ? form->height : 0;
    int64_t rw, rh;
    Reference(*spec, parentSize.x, parentSize.y, &rw, &rh);
    int64_t fw = frameSize.x, fh = frameSize.y;
    int64_t x, y;
    // LEFT is tested first, so a control with both anchors keeps its left edge and gets its
    // stretch from FormControlDefSize. For RIGHT alone, x 300 and width 80 in a form 400 wide
    // leave a margin of 20; in a parent 600 wide an 80 wide frame lands at 80 + 300 + 600 - 400 -
    // 80 = 500, again 20 from the edge.
    if (spec->flags & FORM_ANCHOR_LEFT)
        x = spec->x;
    else if (spec->flags & FORM_ANCHOR_RIGHT)
        x = spec->width + spec->x + rw - fw0 - fw;
    else
        x = spec->width / 2 + rw / 2 + spec->x - fw0 / 2 - fw / 2;
    // The same choice for the vertical axis: TOP before BOTTOM, centred without either.
    if (spec->flags & FORM_ANCHOR_TOP)
        y = spec->y;
    else if (spec->flags & FORM_ANCHOR_BOTTOM)
        y = spec->height + spec->y + rh - fh0 - fh;
    else
        y = rh / 2 + spec->height / 2 + spec->y - fh0 / 2 - fh / 2;
    // The result is relative to the parent, but these values count from the screen's corner. With
    // the parent at 100, a screen position of 500 becomes 400.
    if (spec->flags & FORM_ANCHOR_SCREEN) {
        x -= parentOrigin.x;
        y -= parentOrigin.y;
    }
    return {ToInt(x), ToInt(y)};
}

Coord2u FormOwnSize(const Frame* frame) {
    if (frame->formHash == NO_FORM)
        return {0, 0};
    const FormRecord* form = FindForm(frame->formHash);
    ASSERTMSG(form, "dlgSpec");
    return form ? Coord2u{form->width, form->height} : Coord2u{0, 0};
}

// Both tables are emptied together, because the records hold positions in Specs().
void FrameFormReset() {
    Forms().clear();
    Specs().clear();
}
