// Filling the data archive from installation discs described by
// "CDROM.ini" beside each disc's installation folder.
#include <algorithm>

#include "alert/alertctl.h"
#include "base/os/exe/exeio.h"
#include "base/os/exe/exetime.h"
#include "base/rtl/exe/exearchiveio.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/path.h"
#include "base/rtl/product.h"
#include "base/rtl/str.h"
#include "base/services/profile.h"
#include "const/constapi.h"
#include "download/download.h"
#include "download/dnint.h"

namespace {

constexpr uint32_t TEXT_TITLE = 27;
constexpr uint32_t TEXT_INSTALLING = 24;
constexpr uint32_t TEXT_INSERT_DISC = 25;
constexpr uint32_t TEXT_VIRUS_SCANNER = 26;
constexpr uint32_t TEXT_OK = 13;
constexpr uint32_t CODE_OK = 1;
constexpr uint32_t CODE_PERCENT = 2;
constexpr uint32_t UPDATE_MS = 500;
constexpr uint32_t WAIT_MS = 10;
constexpr unsigned PROMPT_BYTES = 64;
const uint32_t PROMPT_STRIPES[] = {0xFF737373, 0xFF737373, 0xFF7D7D7D, 0xFF7D7D7D};

enum Answer { ANSWER_NONE, ANSWER_RETRY, ANSWER_ABANDON };

// What the first disc accepted says of the whole series.
struct Series {
    bool known = false;
    uint32_t bytes = 0;
    uint32_t lastDisc = 0;
    uint32_t chapter = 0;
};

class DiscDialog : public DnDialog {
public:
    void Command(uint32_t code) override {
        if (code == CODE_OK && m_asking)
            m_answer = ANSWER_RETRY;
    }
    // A disc inserted: retry at once (no such notice on this system, where
    // OK retries).
    void DeviceArrival() override {
        if (m_asking)
            m_answer = ANSWER_RETRY;
    }

    void BuildPage() {
        RemoveControls();
        DnAddStandardControls(this);
        AddControl(new DnLabel(ConstTextEmbGet(TEXT_INSTALLING), 0, {28, 234, 484, 254}, 0xFFE0E0E0, 32));
        AddControl(new DnPercentBar(CODE_PERCENT, {28, 254, 484, 278}, 0xFF464646, 0xFFE0E0E0));
        AddControl(new DnLabel(ConstTextEmbGet(TEXT_VIRUS_SCANNER), 0, {56, 310, 484, 350}, 0xFFE0E0E0, 48));
        SetControlValue(CODE_PERCENT, m_percent);
        FocusNext(false, false);
    }

    Answer Ask(uint32_t disc) {
        char text[PROMPT_BYTES];
        DnFormatText(text, sizeof(text), TEXT_INSERT_DISC, disc);
        AddControl(new DnPattern({0, 230, DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT}, PROMPT_STRIPES, 4));
        AddControl(new DnLabel(text, 0, {28, 250, 484, 300}, 0xFFE0E0E0, 272));
        AddControl(new DnButton(ConstTextEmbGet(TEXT_OK), CODE_OK, ALERT_CTL_DEFAULT, {350, 308, 484, 332},
                                0xFF464646, 0xFFE0E0E0));
        FocusNext(false, false);
        Redraw();
        m_asking = true;
        m_answer = ANSWER_NONE;
        while (m_answer == ANSWER_NONE) {
            if (!DnCanWait(*this)) {
                m_answer = ANSWER_ABANDON;
                break;
            }
            OsWindowPump(false);
            DnWatch(DN_WATCH_DISC_ASK, this);
            if (m_answer == ANSWER_NONE)
                ExeSleep(WAIT_MS);
        }
        m_asking = false;
        BuildPage();
        Redraw();
        return m_answer == ANSWER_RETRY && !WasClosed() ? ANSWER_RETRY : ANSWER_ABANDON;
    }

    uint32_t m_percent = 0;

private:
    bool m_asking = false;
    Answer m_answer = ANSWER_NONE;
};

// The copy's progress across the series: this disc's share of its own bytes
// plus the discs before it, in 64 bits. A series size of 0, or one below the
// bytes counted so far, is not to be believed: the disc's own progress is
// shown instead.
uint32_t Percent(uint64_t done, uint64_t total, uint32_t discBytes, uint64_t sectionStart, uint32_t seriesBytes) {
    if (!total)
        return 0;
    uint64_t percent;
    if (!seriesBytes || sectionStart + discBytes > seriesBytes) {
        percent = (uint64_t)((unsigned __int128)done * 100 / total);
    } else {
        uint64_t part = (uint64_t)((unsigned __int128)done * discBytes / total);
        percent = (part + sectionStart) * 100 / seriesBytes;
    }
    return (uint32_t)std::min<uint64_t>(percent, 100);
}

struct CopyState {
    DiscDialog* dialog;
    uint32_t discBytes;
    uint64_t sectionStart;
    uint32_t seriesBytes;
    uint32_t lastUpdate;
};

bool CopyProgress(void* context, uint64_t done, uint64_t total) {
    auto* state = static_cast<CopyState*>(context);
    uint32_t now = ExeTimeGetMs();
    if ((int32_t)(now - state->lastUpdate) > (int32_t)UPDATE_MS || done == total) {
        state->lastUpdate = now;
        state->dialog->m_percent = Percent(done, total, state->discBytes, state->sectionStart, state->seriesBytes);
        state->dialog->SetControlValue(CODE_PERCENT, state->dialog->m_percent);
        state->dialog->Redraw();
    }
    OsWindowPump(false);
    DnWatch(DN_WATCH_DISC, state->dialog);
    // A quit from a terminal ends the copy as closing the window does.
    return !state->dialog->WasClosed() && !DnStopRequested();
}

void DiscArchivePath(const char16_t* source, uint32_t disc, char16_t* path) {
    char16_t name[64];
    if (disc > 1)
        StrPrintf(name, 64, u"%s%u", ProductGetShortName(), disc);
    else
        StrCopy(name, ProductGetShortName(), 64);
    char16_t joined[MAX_PATH];
    PathJoin(joined, source, name, MAX_PATH);
    PathDefaultExt(path, joined, u".dat", MAX_PATH);
}

// Loads the disc's description and checks that it is disc `disc` of the
// series; fills `discBytes`.
bool ReadDescription(const char16_t* source, uint32_t disc, Series* series, uint32_t* discBytes) {
    char16_t path[MAX_PATH];
    PathJoin(path, source, u"..\\CDROM.ini", MAX_PATH);
    HProfile profile = ProfileCreate();
    bool loaded = ProfileLoad(profile, path);
    bool ok = false;
    if (loaded) {
        uint32_t bytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 0);
        uint32_t number = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 0);
        uint32_t chapter = ProfileGetUnsigned(profile, u"CDROM", u"Chapter", 0, 0);
        // Only the disc asked for speaks for the series: a wrong one left in
        // the drive would otherwise refuse the right discs for ever.
        if (!series->known && number == disc) {
            series->known = true;
            series->bytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 1);
            series->lastDisc = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 1);
            series->chapter = chapter;
        }
        ok = series->known && number == disc && chapter == series->chapter;
        if (!ok)
            LogMsg(LOG_WARNING, "Disc %u of chapter %u inserted where disc %u of chapter %u belongs", number, chapter,
                   disc, series->chapter);
        *discBytes = bytes;
    }
    HandleClose(profile);
    return ok;
}

// Copies the disc's archive into the data archive; false when the user
// closed the window or the program was asked to end.
bool CopyDisc(HArchive discArchive, CopyState* state) {
    CIoObject* source = FileGetIoObject(discArchive);
    TArray<ArchiveListEntry> list;
    ArchiveListFiles(source, &list);
    if (!list.Count())
        return true;
    uint32_t canceled = 0;
    ArchiveCopyFiles(source, DownloadArchiveGet(), &list, CopyProgress, state, &canceled);
    return !canceled;
}

}  // namespace

uint32_t DnArchiveInstallFromDiscs() {
    char16_t source[MAX_PATH];
    DnOsGet()->getSourceFolder(source, MAX_PATH);
    if (!source[0])
        return 1;
    DiscDialog dialog;
    dialog.Create(ConstTextEmbGet(TEXT_TITLE), DN_WINDOW_WIDTH, DN_WINDOW_HEIGHT, true);
    dialog.BuildPage();
    dialog.Redraw();
    Series series;
    uint64_t sectionStart = 0;
    bool abandoned = false;
    for (uint32_t disc = 1; !abandoned; ++disc) {
        uint32_t discBytes = 0;
        HArchive discArchive = nullptr;
        // Any failure asks for the disc again and reads everything anew: the
        // user may have put in another disc.
        for (;;) {
            if (ReadDescription(source, disc, &series, &discBytes)) {
                char16_t path[MAX_PATH];
                DiscArchivePath(source, disc, path);
                int error = 0;
                discArchive = ArchiveOpen(path, FILE_OPEN_READ, &error, nullptr);
                if (discArchive)
                    break;
                LogMsgW(LOG_WARNING, u"Unable to open disc archive %s (%d)", path, error);
            }
            if (dialog.Ask(disc) != ANSWER_RETRY) {
                abandoned = true;
                break;
            }
        }
        if (abandoned)
            break;
        CopyState state = {&dialog, discBytes, sectionStart, series.bytes, ExeTimeGetMs()};
        abandoned = !CopyDisc(discArchive, &state);
        HandleClose(discArchive);
        // A series whose first disc names no last disc ends with that disc.
        if (disc >= std::max(series.lastDisc, 1u)) {
            if (!abandoned)
                DnOsGet()->setChapter(series.chapter);
            break;
        }
        sectionStart += discBytes;
    }
    dialog.Destroy();
    return abandoned ? 0 : 1;
}
