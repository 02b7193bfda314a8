// Placeholder until the network link lands.
#include "link/NetworkLink.h"

void startNetworkLink() {}
void stopNetworkLink() {}
