// Placeholder until the page lands.
#include "pages/QV2EffectsTab.h"

QV2EffectsTab::QV2EffectsTab() { registerListener (this); }
QV2EffectsTab::~QV2EffectsTab() { unregisterListener (this); }
