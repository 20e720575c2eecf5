// The string files of the languages, handed to the text module.
#include "ui/uilang.h"

#include "const/constgame.h"
#include "download/download.h"
#include "engine/text/textapi.h"

namespace {

// The languages with string files, in the order they are registered.
const LanguageId s_fileLanguages[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

}  // namespace

void UiTextRequestFile(uint32_t fileId) {
    DownloadQueueFiles(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
}

void UiLanguageRegisterFiles() {
    TextSetDownloadFunc(UiTextRequestFile, UI_TEXT_STRINGS_PER_FILE);
    for (LanguageId language : s_fileLanguages)
        TextSetLanguageFiles(language, STRING_FILES, ConstTextGetFileId(language));
}
