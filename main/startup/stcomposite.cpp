#include "char/charquery.h"
#include "composite/composite.h"
#include "item/cli/itemcli.h"
#include "main/startup/stint.h"

// The item and character clients call the composites, so the composites
// read them through sources rather than linking them back.
void StartupSetCompositeSources(bool on) {
    CompositeSetItemSource(on ? ItemCliGetCompositeData : nullptr);
    CompositeSetCharacterSource(on ? CharCliGetCompositeSource() : nullptr);
}
