/*
 * Connects the login screens to the rest of the program through a table of function pointers.
 * UiPregameAccountInstall fills that table, registers it with the account screens, then puts the
 * login frame and its auto-login hook into the pregame's own table. Entries whose signatures
 * already match point straight at the network, preference or text function. The helpers and
 * lambdas adapt the others by swapping arguments, replacing nulls, supplying fixed numbers or
 * turning result codes into bool. Control then comes back from the screens through these entries,
 * and the only state held here is the table itself.
 */
#include "ui/pregame/default/uipregameaccount.h"

#include "base/os/install/ininstall.h"
#include "base/os/ossysteminfo.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "char/charcontext.h"
#include "char/charquery.h"
#include "engine/text/textapi.h"
#include "const/constgame.h"
#include "friend/friendapi.h"
#include "mission/cli/mscliapi.h"
#include "net/gamelib/gcaccount.h"
#include "net/gamelib/gcportal.h"
#include "net/gamelib/gctrans.h"
#include "net/gamelib/gmname.h"
#include "param/param.h"
#include "pref/prapi.h"
#include "ui/account/uiaccount.h"
#include "ui/uiapi.h"
#include "ui/pregame/uipregameservices.h"
#include "ui/game/uigameframe.h"

namespace {

constexpr unsigned PARAM_CHARACTER = 41;
constexpr unsigned PARAM_EMAIL = 42;
// The e-mail filter's pattern "*@*" without the dot, a backslash for '@'.
constexpr uint32_t EMAIL_FILTER_OPTIONS = 6;
constexpr uint32_t EMAIL_CHAR_CLASS = 4;
// The code edit holds at most 8 characters; a number of 8 digits fits.
constexpr uint32_t UI_PREGAME_CODE_DIGITS = 8;

// Static because UiAccountSetServices receives its address, so the table has to outlive the
// install call.
UiAccountServices s_account;

// The library call takes the output buffer first and reports success as 0, while the service takes
// the input first and reports success as true. Both are turned round here.
bool FilterEmail(const char16_t* email, char16_t* shown, uint32_t units) {
    return GmNameFilterEmailA(shown, email, units, EMAIL_FILTER_OPTIONS) == 0;
}

// A new address has the plain pattern.
bool FilterNewEmail(const char16_t* email, char16_t* shown, uint32_t units) {
    return GmNameFilterEmailA(shown, email, units, 0) == 0;
}

// The one-time code goes to the portal as a number; anything but digits is
// a code no portal issues.
void SecondaryAuth(const char16_t* code, bool remember) {
    // Builds the number digit by digit: "4071" goes 4, 40, 407, 4071. Leading zeros vanish, so
    // "0071" is sent as 71. UINT32_MAX stands for a bad code and cannot collide with a real one,
    // since eight digits reach 99999999 at most.
    uint32_t value = 0;
    uint32_t digits = 0;
    for (; code && code[digits]; ++digits) {
        // The length test sits in the same condition, so a ninth character rejects the whole code
        // instead of being cut off. For "12a" the loop stops at 'a' and the 12 gathered so far is
        // replaced by UINT32_MAX.
        if (code[digits] < u'0' || code[digits] > u'9' || digits >= UI_PREGAME_CODE_DIGITS) {
            value = UINT32_MAX;
            break;
        }
        value = value * 10 + (uint32_t)(code[digits] - u'0');
    }
    // A null or empty code never enters the loop and would otherwise be sent as 0, which is what
    // the valid code "0" gives.
    if (!digits)
        value = UINT32_MAX;
    GcPortalSecondaryAuth(value, remember ? 1 : 0);
}

// Returns false without touching the buffer when there is no context, no name data, an empty name
// or no room, so callers must look at the result before reading the name.
bool LocalAccountName(char16_t* name, uint32_t units) {
    // Before a game connection there is no character context to ask.
    if (!CharCliContextGet())
        return false;
    const CharCliAcctNameData* data = CharCliGetAccountNameData();
    if (!data || !data->name || !data->name[0] || !units)
        return false;
    StrCopy(name, data->name, units);
    return true;
}

// Follows the same contract as LocalAccountName: on false the buffer is left as it was.
bool LocalCharacterName(char16_t* name, uint32_t units) {
    if (!CharCliContextGet() || !units)
        return false;
    const char16_t* local = CharCliGetLocalName();
    if (!local || !local[0])
        return false;
    StrCopy(name, local, units);
    return true;
}

void ChooseGameAccount(const char16_t* name) {
    // Null is replaced for the log's %s only; the portal call below receives the name exactly as
    // given.
    LogMsgW(LOG_NOTE, u"Login: game account %s chosen", name ? name : u"");
    GcPortalSelectAccount(name);
}

void LoginForward(FrameId login, uintptr_t input) {
    // The frame input arrives as an integer holding a UiAutoLogin pointer. Without the structure
    // or its password nothing is sent, and the player logs in by hand.
    const auto* autoLogin = reinterpret_cast<const UiAutoLogin*>(input);
    if (autoLogin && autoLogin->password)
        ActFrLoginSendLoginAs(login, autoLogin->accountName, autoLogin->password);
}

}  // namespace

void UiPregameAccountInstall(UiPregameServices* services) {
    // Starts from a default table, so an entry left out below holds its default and not a value
    // from an earlier install.
    s_account = UiAccountServices();
    s_account.portalLogin = [](const char16_t* email, const char16_t* password, const char16_t* character) {
        // The screens may pass no character; the portal is given an empty string in place of the
        // null pointer.
        GcPortalLogin(email, password, character ? character : u"", u"");
    };
    s_account.logout = GcLogout;
    // The number tells GcCancel which request to drop: 1 here for the login, 2 for the e-mail
    // change and 3 for the resend below. Mixing them up would cancel a different request.
    s_account.cancelLogin = [] { GcCancel(1); };
    s_account.accountTerritory = [] { return (int32_t)GcGetAccountTerritory(); };
    s_account.sendEulaAccepted = GcSendByte;
    s_account.sendMatrixAnswer = GcSendShortCode;
    s_account.friendReset = FriendCliReset;
    s_account.resetAccessMasks = MissionCliResetAccessMasks;
    s_account.filterEmail = FilterEmail;
    s_account.userCountry = OsGetUserCountry;
    s_account.eulaVersion = [](uint32_t territory) { return ConstEulaGet(territory)[1]; };
    s_account.commandLineString = [](const char* name) -> const char16_t* {
        // Only the first letter is compared, so a name starting with 'e' yields the e-mail
        // parameter and every other name the character. A new parameter name needs its own test
        // here, and the name must not be null.
        if (name[0] == 'e')
            return ParamGetString(PARAM_EMAIL);
        return ParamGetString(PARAM_CHARACTER);
    };
    s_account.emailCharAllowed = [](char16_t c) { return GmNameValidateEmailChar(c, EMAIL_CHAR_CLASS); };
    s_account.resendValidation = GcRequestKind3;
    s_account.cancelResend = [] { GcCancel(3); };
    s_account.prefGetFlag = PrefGetFlag;
    s_account.prefSetFlag = PrefSetFlag;
    s_account.prefGetString = PrefGetString;
    s_account.prefSetString = PrefSetString;
    s_account.chooseGameAccount = ChooseGameAccount;
    s_account.gameAccount = GcPortalGetGameAccount;
    s_account.localAccountName = LocalAccountName;
    s_account.localCharacterName = LocalCharacterName;
    s_account.secondaryAuth = SecondaryAuth;
    // The licence text is the territory's string, in the text language.
    s_account.eulaText = [](uint32_t territory) { return ConstEulaGet(territory)[2]; };
    s_account.decodeText = TextDecode;
    s_account.cancelDecode = TextDecodeCancel;
    s_account.userLanguage = [] { return (uint32_t)OsGetUserLanguage(); };
    s_account.launchUrl = UiLaunchUrlId;
    // The address the player logged in with: the login status holds the
    // game account's name, which the portal does not take as an address.
    s_account.accountEmail = [](char16_t* email, uint32_t units) {
        // The portal's address is tried first, and the account name fills in when that comes back
        // empty. Testing units before email[0] avoids reading a buffer that has no room for even
        // one character.
        GcPortalGetLoginEmail(email, units);
        if (units && !email[0])
            GcGetAccountName(email, units);
    };
    s_account.changeEmail = GcChangeAccountName;
    s_account.cancelEmailChange = [] { GcCancel(2); };
    s_account.filterNewEmail = FilterNewEmail;
    s_account.textLanguage = [] { return (uint32_t)TextGetLanguage(); };
    s_account.installTerritory = InstallGetTerritory;
    s_account.archiveHasFile = [](uint32_t fileId) { return ArchiveHasFile(nullptr, fileId, 0); };
    UiAccountSetServices(&s_account);
    services->loginProc = ActFrLoginProc;
    services->loginForward = LoginForward;
}
