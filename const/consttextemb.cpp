// The embedded texts: English for every id, and the short texts of the
// start-up windows in the languages that have them. A language without a
// text of its own shows the English one.
#include <cstddef>

#include "base/os/ossysteminfo.h"
#include "base/rtl/rtlassert.h"
#include "const/constapi.h"

namespace {

// Language slots (language ids).
constexpr uint32_t SLOT_ENGLISH = 0;
// Slot numbers are compared directly with the user language and returned as the slot, so they must
// stay equal to the system layer's language ids.
constexpr uint32_t SLOT_KOREAN = 1;
constexpr uint32_t SLOT_FRENCH = 2;
constexpr uint32_t SLOT_GERMAN = 3;
constexpr uint32_t SLOT_ITALIAN = 4;
constexpr uint32_t SLOT_SPANISH = 5;

// Code page groups (OsGetCodePageLanguage).
constexpr uint32_t CODE_PAGE_WESTERN = 1;
constexpr uint32_t CODE_PAGE_KOREAN = 2;
constexpr uint32_t CODE_PAGE_FIRST_ASIAN = 3;  // 3 to 7 pick languages 6 to 10
constexpr uint32_t CODE_PAGE_LAST = 7;
// Added to the code page group to get its language: group 3 gives 6 and group 7 gives 10.
constexpr uint32_t ASIAN_LANGUAGE_OFFSET = 3;

// The position in this list is the text id, so a text inserted in the middle would shift every
// later id, including those in the translation lists below. Equal texts such as the "OK" at 13, 33
// and 55 keep separate ids, so each can be translated on its own. Entries with %u or %S are format
// strings: a translation needs the same placeholders in the same order.
const char* const s_english[TEXTEMBS] = {
    "Tarnhollow is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Tarnhollow from its current location",
    "> Reinstall Tarnhollow to its current location",
    "> Uninstall Tarnhollow",
    "> Patch Tarnhollow",
    "Repairing data archive...",
    "Unable To Connect\n\nTarnhollow is unable to connect to the Kelvasti network. Please verify that your "
    "Internet connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Tarnhollow to the specified directory. Please check that "
    "you have administrative access, that you have permission to install programs in the specified directory, "
    "and that there is sufficient space available on the drive.",
    "Unable To Open Archive File\n\nTarnhollow is unable to access its archive file %S. Please verify that this "
    "file is accessible and writeable, and that no other program is currently using it.",
    "Already Running\n\nTarnhollow is unable to start because another copy is already running on this computer, "
    "or because the application has insufficient rights to successfully detect whether another copy is already "
    "running on this computer.",
    "Change...",
    "OK",
    "Connecting to Kelvasti",
    "Connecting to Kelvasti...",
    "Downloading...",
    "Downloading %u.%uMB (%uKB/sec)",
    "Downloading %uKB (%uKB/sec)",
    "Decompressing",
    "Loading",
    "Download failed!",
    "%u file remaining",
    "%u files remaining",
    "Installing data archive...",
    "Please insert disc %u.",
    "Disable virus scanner if you experience installation issues.",
    "Tarnhollow",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Tarnhollow Web Site",
    "Tarnhollow Support Web Site",
    "https://www.tarnhollow.example/",
    "https://support.tarnhollow.example/",
    "The location you've chosen to install Tarnhollow is on a disk that doesn't have enough free space.\n"
    "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional disk "
    "space to proceed with installation.",
    "Uninstall Successful",
    "&Send report to Kelvasti",
    "Don't send",
    "Tarnhollow has encountered a problem and needs to close. A report of the problem has been created; sending "
    "it to Kelvasti helps us find and fix the cause.",
    "The report holds technical details of the program's state when the problem happened. It is used only to "
    "improve Tarnhollow.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Thank you. The report has been sent to Kelvasti.",
    "The report could not be sent. Please check your Internet connection.",
    "Cancel send:%u",
    "Sho&w details >>",
    "Tarnhollow",
    "Yes",
    "No",
    "OK",
    "Do you want to continue?",
    "Your video card is not supported by Tarnhollow. Please visit the support web site for a list of supported "
    "video cards.",
    "The graphics driver reported an error. Please install the latest driver for your video card.",
    "Tarnhollow is unable to initialize 3D graphics. Please install the latest driver for your video card.",
    "Tarnhollow is unable to restore your previous video settings. The default settings will be used.",
    "Gathering adapter settings",
    "Detecting network connections",
    "Discovering external address",
    "Checking server connectivity",
    "Tracing network routes",
    "Running DirectX diagnostic",
    "Testing",
    "Complete",
    "&Cancel",
    "Canceling",
    "&View results",
};

// One translated text, tied to the English list by its id. The lists hold only the ids they
// translate, so they can be short and in any order.
struct Translation {
    uint32_t id;
    const char* text;
};

// These lists are ordinary narrow literals with letters outside ASCII, so their bytes depend on
// the character set the compiler is set to use. All five lists cover the same ten ids; a new id
// can be added to one of them alone.
const Translation s_korean[] = {
    {12, "변경..."}, {13, "확인"},       {16, "다운로드 중..."}, {19, "압축 해제 중"}, {20, "로딩 중"},
    {33, "확인"},    {34, "취소"},       {53, "예"},            {54, "아니요"},       {55, "확인"},
};
const Translation s_french[] = {
    {12, "Modifier..."}, {13, "OK"},  {16, "Téléchargement..."}, {19, "Décompression"}, {20, "Chargement"},
    {33, "OK"},          {34, "Annuler"}, {53, "Oui"},           {54, "Non"},           {55, "OK"},
};
const Translation s_german[] = {
    {12, "Ändern..."}, {13, "OK"},  {16, "Herunterladen..."}, {19, "Entpacken"}, {20, "Laden"},
    {33, "OK"},        {34, "Abbrechen"}, {53, "Ja"},         {54, "Nein"},      {55, "OK"},
};
const Translation s_italian[] = {
    {12, "Cambia..."}, {13, "OK"},  {16, "Download in corso..."}, {19, "Decompressione"}, {20, "Caricamento"},
    {33, "OK"},        {34, "Annulla"}, {53, "Sì"},               {54, "No"},             {55, "OK"},
};
const Translation s_spanish[] = {
    {12, "Cambiar..."}, {13, "Aceptar"}, {16, "Descargando..."}, {19, "Descomprimiendo"}, {20, "Cargando"},
    {33, "Aceptar"},    {34, "Cancelar"}, {53, "Sí"},           {54, "No"},              {55, "Aceptar"},
};

// The list's length comes from the array type, so lists of different lengths need no end marker.
// If an id were listed twice, the first entry would win. Null means the language has no text for
// the id, which the caller must handle.
template <size_t N>
const char* Find(const Translation (&table)[N], uint32_t id) {
    for (const Translation& t : table) {
        if (t.id == id)
            return t.text;
    }
    return nullptr;
}

// English takes the default branch, as do slots 6 to 10, which ConstTextEmbSlot can return but
// which have no list. A new language needs both a list and a case here.
const char* Translated(uint32_t slot, uint32_t id) {
    switch (slot) {
        case SLOT_KOREAN: return Find(s_korean, id);
        case SLOT_FRENCH: return Find(s_french, id);
        case SLOT_GERMAN: return Find(s_german, id);
        case SLOT_ITALIAN: return Find(s_italian, id);
        case SLOT_SPANISH: return Find(s_spanish, id);
        default: return nullptr;
    }
}

}  // namespace

// Picks a language only when the system's code page group and the user's language agree; otherwise
// the texts are English. French (2) with the western group (1) gives slot 2, but French with the
// Korean group gives slot 0.
uint32_t ConstTextEmbSlot(uint32_t codePageGroup, uint32_t userLanguage) {
    if (codePageGroup == CODE_PAGE_WESTERN && userLanguage >= SLOT_FRENCH && userLanguage <= SLOT_SPANISH)
        return userLanguage;
    if (codePageGroup == CODE_PAGE_KOREAN && userLanguage == SLOT_KOREAN)
        return SLOT_KOREAN;
    // Each of these groups goes with exactly one language: group 5 accepts language 8 and no
    // other.
    if (codePageGroup >= CODE_PAGE_FIRST_ASIAN && codePageGroup <= CODE_PAGE_LAST &&
        userLanguage == codePageGroup + ASIAN_LANGUAGE_OFFSET)
        return userLanguage;
    // Reached by English users too, since language 0 matches none of the cases above.
    return SLOT_ENGLISH;
}

// Asks the system for its code page and language on each call and keeps no state between calls.
// The result points to a string literal, so it stays valid and must not be freed or changed.
const char* ConstTextEmbGet(uint32_t textEmb) {
    ASSERTMSG(textEmb < TEXTEMBS, "textEmb < TEXTEMBS");
    // Where execution goes on after the assertion, an id out of range gives an empty string
    // instead of a read past the list.
    if (textEmb >= TEXTEMBS)
        return "";
    uint32_t slot = ConstTextEmbSlot(OsGetCodePageLanguage(), OsGetUserLanguage());
    const char* text = Translated(slot, textEmb);
    // With French, id 34 gives "Annuler", while id 21 isn't in the French list and gives "Download
    // failed!".
    return text ? text : s_english[textEmb];
}
