/*
 * Sets local preferences straight through the preference module: one changed value, or the
 * defaults without an archive.
 */
#include "param/param.h"
#include "pref/prapi.h"
#include "pref/prconst.h"
#include "main/startup/tests/stchild.h"
#include "ui/fake/uistartupfake.h"

void StartChildChangeSetting() {
    PrefSetEnum(0, 2);
}

void StartPrefsAtDefaults() {
    ParamSetFlag(37, 1);
    PrefSetMappingProc(UiPrefMapping);
    PrefInitialize();
}
