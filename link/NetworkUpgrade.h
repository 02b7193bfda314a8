#pragma once

#include <netinet/in.h>

class UdpSocket;

/** Sends the pending firmware image (claimed with beginUpgradeSend) to the device of the current
    exchange: the upgrade command, then 512-byte TFTP data blocks to port 4069, one per
    acknowledgement, raising onUpgradeProgress after each. Ends with endUpgrade() however it went,
    and raises onUpgradeFailed when it ended before the last block was acknowledged; returns at once
    when there is no image to claim. Runs on the polling thread. */
void runNetworkUpgrade (const sockaddr_in& device);

/** Sends one DATA packet: block (its low 16 bits), then the image bytes from offset, at most 512
    and never at or past imageLength. */
void sendUpgradeBlock (UdpSocket& socket, int block, int offset, int imageLength);
