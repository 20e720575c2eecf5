#include "ui/account/uiaccount.h"

namespace {

const UiAccountServices s_none = {};
const UiAccountServices* s_services = &s_none;

}  // namespace

void UiAccountSetServices(const UiAccountServices* services) {
    s_services = services ? services : &s_none;
}

const UiAccountServices& UiAccountGetServices() {
    return *s_services;
}
