/*
 * Moves a profile between text files and its records in memory. Loading only opens a file and
 * queues its handle on the profile; the text is parsed, in queue order, when a later access goes
 * through ProfileLookup. Saving is such an access, so queued files are parsed in before the
 * records are written out as UTF-16.
 */
#include "base/rtl/byteio.h"
#include "base/rtl/file.h"
#include "base/rtl/rtlassert.h"
#include "base/services/profileint.h"

void CProfile::ParsePendingFiles() {
    // Taken first, so that nothing parsed can find the queue half done.
    TArray<HFile> files(std::move(m_pendingFiles));
    for (HFile file : files) {
        uint32_t bytes = 0;
        const char16_t* text = FileLockText(file, &bytes);
        ProfileParseInto(this, text, bytes / sizeof(char16_t));
        FileUnlock(file, text);
        HandleClose(file);
    }
}

void CProfile::DropPendingFiles() {
    for (HFile file : m_pendingFiles)
        HandleClose(file);
    m_pendingFiles.Clear();
}

bool ProfileLoad(HProfile profile, const char16_t* path) {
    ASSERT(path);
    // ProfileFromHandle leaves the queue alone; ProfileLookup would parse it here and undo the
    // deferral.
    CProfile* object = ProfileFromHandle(profile);
    if (!object || !path)
        return false;
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return false;
    object->m_pendingFiles.Add(file);
    return true;
}

bool ProfileSave(HProfile profile, const char16_t* path) {
    ASSERT(path);
    // This parses pending files before the open below can truncate the target, which may itself be
    // one of them.
    CProfile* object = ProfileLookup(profile);
    if (!object || !path)
        return false;
    // A disk file is cut to the new text; an archive file is replaced whole
    // by every write anyway.
    uint32_t flags = FILE_OPEN_WRITE;
    if (!FileIdFromName(path))
        flags |= FILE_OPEN_TRUNCATE;
    HFile file = FileOpen(path, flags, nullptr);
    if (!file)
        return false;
    TArray<char16_t> text;
    ProfileWriteInto(object, &text);
    TArray<uint8_t> bytes;
    bytes.SetCount(text.Count() * 2);
    ByteWriter(bytes.Ptr(), bytes.Count()).Utf16(text.Ptr(), text.Count());
    FileWrite(file, bytes.Ptr(), bytes.Count());
    HandleClose(file);
    return true;
}
