// Placeholder until the page lands.
#include "pages/AudioFileTab.h"

AudioFileTab::AudioFileTab() { registerListener (this); }
AudioFileTab::~AudioFileTab() { unregisterListener (this); }
