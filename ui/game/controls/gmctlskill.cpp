/*
 * Keeps the installed services by pointer, so their table must outlive its use; null restores the
 * empty table.
 */
#include "ui/game/controls/gmctlskill.h"

namespace {

GmCtlSkillServices s_ctlSkillNone;
const GmCtlSkillServices* s_ctlSkills = &s_ctlSkillNone;

}  // namespace

void GmCtlSkillSetServices(const GmCtlSkillServices* services) {
    s_ctlSkills = services ? services : &s_ctlSkillNone;
}

const GmCtlSkillServices& GmCtlSkillGetServices() {
    return *s_ctlSkills;
}
