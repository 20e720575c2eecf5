#include "ui/account/uiaccount.h"
#include "ui/dialog/uierrordlg.h"

namespace {

const UiAccountServices s_none = {};
const UiAccountServices* s_services = &s_none;

}  // namespace

void UiAccountSetServices(const UiAccountServices* services) {
    s_services = services ? services : &s_none;
    // The error dialog that asks for the password again holds the
    // re-authentication dialog while the account screens are installed.
    UiErrorDlgSetAccountClass(services ? ActDlgAuthProc : nullptr);
}

const UiAccountServices& UiAccountGetServices() {
    return *s_services;
}
