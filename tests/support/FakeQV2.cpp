/*
 * Simulates the device for tests over UDP and MIDI. After start() binds its sockets, a thread
 * polls them every 2 ms, logs each datagram and answers it: discovery, upgrade announcements,
 * status queries and SysEx on the device side, and data blocks on the upgrade port, where
 * TransferSwitches bend the acknowledgements. receiveMidi() answers SysEx arriving over MIDI
 * through the same replyTo(). One mutex guards the configuration, log, transfer state and delayed
 * replies for the socket thread, the flood thread and test calls. Static helpers build sample
 * configurations, status words and flood messages, which startFlood() sends to the last host.
 */
#include "tests/support/FakeQV2.h"

#include "link/DeviceMessages.h"
#include "link/NetworkMessages.h"
#include "tests/support/ReferenceMessages.h"
#include "tests/support/TestSockets.h"
#include "tests/support/TransferPackets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <poll.h>

namespace
{
    /** Where the settings blocks carry the six values the panel edits: the low byte of each
        little-endian field (the MIDI-out clock in the extra block). */
    namespace SettingsAt
    {
        // takeSetting() writes a value at these offsets and zeroes the byte after it. midiOutClock
        // at 98 lies past the 98 bytes the main block packs, so only the 105-byte extra block
        // carries it.
        constexpr size_t displayMode = 52, midiInClock = 54, brightness = 56, noiseGate = 86, midiChannel = 94, midiOutClock = 98;
    }

    double steadyMs()
    {
        // An absolute reading of the steady clock; only differences from startMs are used.
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    std::string textOf (const std::vector<uint8_t>& bytes)
    {
        return datagramText (bytes.data(), (int) bytes.size());
    }

    bool startsWith (const std::string& text, const std::string& prefix)
    {
        // Text shorter than the prefix compares unequal, so it gives false.
        return text.compare (0, prefix.size(), prefix) == 0;
    }

    /** 7-in-8 packing of the settings reply: a header holding the top bits, then seven 7-bit bytes. */
    void appendPacked (std::vector<uint8_t>& out, const uint8_t* bytes, size_t count)
    {
        // Every seven input bytes become eight output bytes, and the last group is padded with
        // zeros: 98 bytes give 14 groups (112 bytes), 105 give 15 (120).
        for (size_t start = 0; start < count; start += 7)
        {
            uint8_t header = 0;
            std::array<uint8_t, 7> group {};

            for (size_t k = 0; k < 7; ++k)
            {
                const uint8_t byte = start + k < count ? bytes[start + k] : 0;
                // Bit 7 of the k-th byte lands in header bit 6 - k: a first byte of 0x85 sets
                // header bit 0x40 and leaves 0x05 in the group.
                header = (uint8_t) (header | (((byte >> 7) & 1) << (6 - k)));
                group[k] = (uint8_t) (byte & 0x7F);
            }

            out.push_back (header);
            out.insert (out.end(), group.begin(), group.end());
        }
    }

    /** The requests of a configuration read: MIDI-button rows, effect slots, a settings block, the controllers. */
    bool isReadRequest (const std::vector<uint8_t>& message)
    {
        // Byte 4 holds the command, as replyTo() reads it; a message of four bytes or fewer counts
        // as command 0.
        const auto command = message.size() > 4 ? message[4] : 0;
        return command == DeviceCommand::midiButtonRows || command == DeviceCommand::effectAssignments
            || command == DeviceCommand::settingsBlock || command == DeviceCommand::controllerSettings;
    }

    std::vector<uint8_t> withText (uint8_t command, const std::string& text, bool zeroByte)
    {
        std::vector<uint8_t> payload (text.begin(), text.end());

        // The zero terminator is used for the id reply, but not for info or device messages.
        if (zeroByte)
            payload.push_back (0);

        return makeDeviceMessage (command, payload);
    }
}

//==============================================================================
bool FakeQV2::Datagram::isText (const std::string& text) const
{
    // The text plus exactly one terminating zero: "<query>id</query>" must arrive as 18 bytes.
    return bytes.size() == text.size() + 1 && bytes.back() == 0
        && std::equal (text.begin(), text.end(), bytes.begin());
}

bool FakeQV2::Datagram::isSysex (uint8_t command) const
{
    // Six bytes are the least that hold a start byte, a command at index 4 and the end byte.
    return bytes.size() >= 6 && bytes[0] == sysexStart && bytes[4] == command && bytes.back() == sysexEnd;
}

// The first two bytes read as the opcode, or -1 for a datagram shorter than that; block() reads
// the next two the same way.
int FakeQV2::Datagram::opcode() const   { return bytes.size() >= 2 ? readBigEndian16 (bytes.data()) : -1; }
int FakeQV2::Datagram::block() const    { return bytes.size() >= 4 ? readBigEndian16 (bytes.data() + 2) : -1; }

//==============================================================================
FakeQV2::FakeQV2()
{
    // Every row starts with no functions, as the sample configuration does.
    for (auto& row : config.midiButtons)
        row.fill (noFunction);

    // Word 1 carries the track count in every set of status words built here.
    config.statusWords[1] = trackCount;
    startMs = steadyMs();   // the MIDI side runs without start()
}

FakeQV2::Configuration FakeQV2::sampleConfiguration()
{
    Configuration c;
    c.identity = "QV2 sample";
    c.info = "QV2 sample device 2.4";

    for (auto& row : c.midiButtons)
        row.fill (noFunction);

    c.midiButtons[Sample::programChangeRow] = { 100, 1, -1, -1, -1, -1, -1, -1 };          // Switch-Record, Play/Stop
    c.midiButtons[Sample::controlChangeRow] = { 3, 4, 5, 6, 7, 8, 9, 10 };                  // Select Track 1 to 8
    c.midiButtons[Sample::noteRow] = { 11, 12, 22, -1, -1, -1, -1, -1 };                     // Track Erase, Track Level, Next Track
    c.effects = { 35, 13, 15, 17, 19, 14, 16, 18, 20, 2, 24, 25, 26, 28, 29, 30 };

    // The controller table is three planes of controllerCount entries, and one controller takes
    // the same index in each plane.
    c.controllers[Sample::controller] = 5;           // Track 3 Volume
    c.controllers[controllerCount + Sample::controller] = 10;
    c.controllers[2 * controllerCount + Sample::controller] = 100;

    // Where the settings decoder finds the six values the panel shows (little-endian fields).
    c.settings[SettingsAt::displayMode] = 1;    // New
    c.settings[SettingsAt::midiInClock] = 1;    // Ignore
    c.settings[SettingsAt::brightness] = 3;     // Medium
    c.settings[SettingsAt::noiseGate] = 10;     // level 10
    c.settings[SettingsAt::midiChannel] = 9;    // channel 10
    c.settings[SettingsAt::midiOutClock] = 1;   // On

    c.statusWords[1] = trackCount;
    // Track states in track order, taken into status words 2 to 9.
    const std::array<int32_t, trackCount> states { 4, 3, 1, 0, 2, 5, 4, 3 };

    for (int t = 0; t < trackCount; ++t)
    {
        c.statusWords[(size_t) (2 + t)] = states[(size_t) t];
        // 48000 samples a second: track 0 is 48000 samples long, track 7 is 384000.
        c.statusWords[(size_t) (10 + t)] = 48000 * (t + 1);      // length: t + 1 seconds
        c.statusWords[(size_t) (18 + t)] = 24000 * t;            // position: t / 2 seconds
        c.statusWords[(size_t) (26 + t)] = -t;                   // a1 (the SysEx reply carries it negated)
        c.statusWords[(size_t) (34 + t)] = 10 + t;               // a2
        c.statusWords[(size_t) (42 + t)] = 100 - t;              // a3
    }

    // Words 50 on flag the current track; replyTo() reports the last track whose flag is nonzero.
    c.statusWords[50 + 2] = 1;   // current track 3
    return c;
}

FakeQV2::Configuration FakeQV2::unlistedValuesConfiguration()
{
    auto c = sampleConfiguration();
    constexpr int empty = noFunctionPair;   // 7F 7F, as an effect slot without a function arrives

    c.effects = { 35, empty, 127, 17, empty, 128, 16, 18, 20, empty, 24, 127, 26, 28, 29, 30 };
    c.midiButtons[midiButtonRowIndex (0, 10)] = { 127, 1, -1, -1, -1, -1, -1, -1 };     // Pgm 10: an unknown id first
    c.midiButtons[midiButtonRowIndex (1, 72)] = { 5, -1, 7, -1, -1, -1, -1, -1 };       // CC 72: a function after a none
    c.midiButtons[midiButtonRowIndex (2, 100)] = { 2103, 128, 129, 16000, 0, -1, -1, -1 };

    c.controllers[70] = 40;   // a function code without an item
    c.controllers[controllerCount + 70] = 3;
    c.controllers[2 * controllerCount + 70] = 99;

    c.settings[SettingsAt::displayMode] = 2;
    c.settings[SettingsAt::midiInClock] = 2;
    c.settings[SettingsAt::brightness] = 5;
    c.settings[SettingsAt::noiseGate] = 5;
    c.settings[SettingsAt::midiChannel] = 16;
    c.settings[SettingsAt::midiOutClock] = 2;
    return c;
}

StatusWords FakeQV2::playingStatusWords (double elapsedMs)
{
    constexpr int64_t samplesPerMs = 48;
    constexpr int32_t recordingTrack = 3;
    // 1,440,000 samples.
    constexpr int64_t longestTake = 30 * 48000;   // the recording track starts a new take every 30 s

    struct Track { int32_t state; int64_t length; };
    const std::array<Track, trackCount> tracks {{ { 4, 4 * 48000 }, { 4, 8 * 48000 }, { 2, 6 * 48000 }, { 1, 0 },
                                                  { 3, 3 * 48000 }, { 5, 5 * 48000 }, { 4, 115200 },    { 0, 0 } }};
    // 1000 ms elapsed gives 48000 samples.
    const auto elapsedSamples = (int64_t) (elapsedMs * (double) samplesPerMs);

    StatusWords words {};
    words[1] = trackCount;

    for (size_t t = 0; t < tracks.size(); ++t)
    {
        auto length = tracks[t].length;
        int64_t position = 0;

        if ((int32_t) t == recordingTrack)
            position = length = elapsedSamples % longestTake;   // a take grows from its start
        else if (tracks[t].state != 3 && length > 0)
            position = elapsedSamples % length;                 // a stopped track rests at its start

        words[2 + t] = tracks[t].state;
        words[10 + t] = (int32_t) length;
        words[18 + t] = (int32_t) position;
        words[42 + t] = 100;   // a3 as the table starts with it; a1 and a2 stay 0
    }

    words[50 + recordingTrack] = 1;
    return words;
}

FakeQV2::~FakeQV2()
{
    stop();
}

bool FakeQV2::start()
{
    // Calling start() again while running changes nothing and reports success.
    if (running.load())
        return true;

    // Fresh sockets on every start, so start() after stop() binds again.
    deviceSocket = UdpSocket();
    broadcastSocket = UdpSocket();
    transferSocket = UdpSocket();
    alternateTransferSocket = UdpSocket();
    readRequestSocket = UdpSocket();

    const auto port = NetworkProtocol::discoveryPort;
    const auto upgradePort = NetworkProtocol::upgradePort;

    // The broadcast-address socket receives broadcast discovery. Port 0 gives the read-request
    // socket any free port, so read requests come from a port other than the upgrade port. On a
    // failed bind, running stays false and no thread starts.
    if (! bindSocket (deviceSocket, makeSocketAddress (deviceAddress, port))
        || ! bindSocket (broadcastSocket, makeSocketAddress ("127.255.255.255", port))
        || ! bindSocket (transferSocket, makeSocketAddress (deviceAddress, upgradePort))
        || ! bindSocket (alternateTransferSocket, makeSocketAddress (alternateAddress, upgradePort))
        || ! bindSocket (readRequestSocket, makeSocketAddress (alternateAddress, 0)))
        return false;

    // Datagram times are counted from here on, replacing the constructor's base.
    startMs = steadyMs();
    running.store (true);
    thread = std::thread ([this] { run(); });
    return true;
}

void FakeQV2::stop()
{
    // The flood thread sends through deviceSocket, so it is joined before the socket thread.
    stopFlood();
    // run() sees the flag within one poll timeout, about 2 ms, so the join returns soon after.
    running.store (false);

    if (thread.joinable())
        thread.join();
}

double FakeQV2::nowMs() const
{
    return steadyMs() - startMs;
}

void FakeQV2::run()
{
    // The read-request socket is only sent from; it is not polled, so nothing sent back to it is
    // read.
    std::array<UdpSocket*, 4> sockets { &deviceSocket, &broadcastSocket, &transferSocket, &alternateTransferSocket };
    std::array<uint16_t, 4> ports { NetworkProtocol::discoveryPort, NetworkProtocol::discoveryPort,
                                    NetworkProtocol::upgradePort, NetworkProtocol::upgradePort };
    std::array<const char*, 4> addresses { deviceAddress, "127.255.255.255", deviceAddress, alternateAddress };
    // 65536 bytes hold any UDP datagram.
    std::vector<uint8_t> buffer (65536);

    while (running.load())
    {
        std::array<pollfd, 4> fds {};

        for (size_t i = 0; i < sockets.size(); ++i)
        {
            fds[i].fd = sockets[i]->nativeHandle();
            fds[i].events = POLLIN;
        }

        // The 2 ms timeout lets delayed replies and repeated stuck acknowledgements go out even
        // when nothing arrives.
        const auto ready = ::poll (fds.data(), fds.size(), 2);
        sendDueReplies();

        if (ready <= 0)
            continue;

        for (size_t i = 0; i < sockets.size(); ++i)
        {
            if ((fds[i].revents & POLLIN) == 0)
                continue;

            sockaddr_in from {};
            const auto length = sockets[i]->receiveFrom (buffer.data(), buffer.size(), from);

            // A failed receive (negative length) is skipped.
            if (length >= 0)
                handle (*sockets[i], ports[i], addresses[i], buffer.data(), length, from);
        }
    }
}

// from is left empty; handle() fills it for UDP.
FakeQV2::Datagram FakeQV2::record (uint16_t localPort, const char* localAddress, const uint8_t* bytes, size_t length)
{
    Datagram datagram;
    datagram.timeMs = nowMs();
    datagram.localPort = localPort;
    datagram.localAddress = localAddress;
    datagram.bytes.assign (bytes, bytes + length);
    return datagram;
}

void FakeQV2::handle (UdpSocket& socket, uint16_t localPort, const char* localAddress,
                      const uint8_t* bytes, int length, const sockaddr_in& from)
{
    auto datagram = record (localPort, localAddress, bytes, (size_t) length);
    datagram.from = from;

    // The callback is copied under the lock and called after it is released, so a callback may
    // call received() or the setters without deadlocking.
    std::function<void (const Datagram&)> callback;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        log.push_back (datagram);
        callback = receiveCallback;

        // The local port decides the handler: the upgrade port takes transfer blocks, and every
        // other port takes device traffic.
        if (localPort == NetworkProtocol::upgradePort)
            handleTransferDatagram (socket, datagram);
        else
            handleDeviceDatagram (datagram);
    }

    if (callback)
        callback (datagram);
}

bool FakeQV2::reply (UdpSocket& socket, const std::vector<uint8_t>& bytes, const sockaddr_in& to)
{
    return socket.sendTo (bytes.data(), bytes.size(), to);
}

void FakeQV2::acknowledge (UdpSocket& socket, int block, const sockaddr_in& to)
{
    std::vector<std::vector<uint8_t>> packets;

    // A packet 100 bytes over upgradePacketSize, filled with 0x04, goes ahead of the
    // acknowledgement.
    if (transfer.oversizeBeforeAcknowledgement)
        packets.push_back (std::vector<uint8_t> (NetworkProtocol::upgradePacketSize + 100, 0x04));

    if (transfer.errorBeforeAcknowledgement)
        packets.push_back ({ 0, (uint8_t) TransferPackets::opcodeError, 0, 0, 'n', 'o', 0 });

    auto acknowledgement = TransferPackets::makeAcknowledgement (acknowledgementNumber (block));

    if (transfer.paddedAcknowledgements)
        acknowledgement.insert (acknowledgement.end(), 200, 0xA5);

    packets.push_back (acknowledgement);

    // A second copy for every block, or once for each listed block.
    if (transfer.duplicateAcknowledgements || firstTime (struckDuplicate, transfer.duplicateAcknowledgementOf, block))
        packets.push_back (acknowledgement);

    // An acknowledgement numbered for the previous block follows: with no shift, block 5 also
    // brings one for 4.
    if ((transfer.lateAcknowledgements && block > 1) || firstTime (struckStale, transfer.staleAcknowledgementAfter, block))
        packets.push_back (TransferPackets::makeAcknowledgement (acknowledgementNumber (block - 1)));

    // Every packet of this answer gets the same delay; queueReply keeps equal due times in
    // insertion order, so they arrive in the order built.
    auto delayMs = (double) transfer.acknowledgementDelayMs;

    if (transfer.lateAcknowledgementMs > 0 && firstTime (struckLate, { transfer.lateAcknowledgementOf }, block))
        delayMs += transfer.lateAcknowledgementMs;

    for (auto& packet : packets)
    {
        if (delayMs > 0)
            queueReply (nowMs() + delayMs, socket, std::move (packet), to);
        else
            reply (socket, packet, to);
    }
}

int FakeQV2::acknowledgementNumber (int block) const
{
    // Checked in order: oldBlockNumbers numbers everything 1, then a constant number, then the
    // shift (a shift of -1 acknowledges block 7 as 6).
    if (transfer.oldBlockNumbers)
        return 1;

    if (transfer.constantAcknowledgementNumber >= 0)
        return transfer.constantAcknowledgementNumber;

    return block + transfer.acknowledgementNumberShift;
}

bool FakeQV2::firstTime (std::vector<int>& struck, const std::vector<int>& blocks, int block)
{
    // True only the first time a listed block arrives; struck records it, so a resend of the same
    // block passes. With loseData {3}, the first block 3 is lost and its resend is written.
    if (std::find (blocks.begin(), blocks.end(), block) == blocks.end()
        || std::find (struck.begin(), struck.end(), block) != struck.end())
        return false;

    struck.push_back (block);
    return true;
}

void FakeQV2::queueReply (double dueMs, UdpSocket& socket, std::vector<uint8_t> bytes, const sockaddr_in& to)
{
    // Kept in the order they are due: a reply held back longer goes out after later ones.
    const auto position = std::upper_bound (delayedReplies.begin(), delayedReplies.end(), dueMs,
                                            [] (double due, const DelayedReply& r) { return due < r.dueMs; });
    delayedReplies.insert (position, { dueMs, &socket, std::move (bytes), to });
}

void FakeQV2::sendDueReplies()
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto now = nowMs();

    // Due times are sorted, so the loop stops at the first reply not yet due.
    while (! delayedReplies.empty() && delayedReplies.front().dueMs <= now)
    {
        auto& due = delayedReplies.front();
        reply (*due.socket, due.bytes, due.to);
        delayedReplies.pop_front();
    }

    // Runs on every poll wake-up, so the stuck acknowledgement repeats without incoming traffic.
    repeatStuckAcknowledgement();
}

void FakeQV2::repeatStuckAcknowledgement()
{
    constexpr double repeatMs = 100;

    // Nothing is stuck until handleTransferDatagram() sets the socket. Its nextMs starts at the
    // current time, so the first repeat goes at the next poll.
    if (stuck.socket == nullptr || nowMs() < stuck.nextMs)
        return;

    // Always the block before stuckFromBlock, every 100 ms: with stuckFromBlock 10,
    // acknowledgement 9 again and again.
    reply (*stuck.socket, TransferPackets::makeAcknowledgement (acknowledgementNumber (stuck.block - 1)), stuck.to);
    stuck.nextMs = nowMs() + repeatMs;
}

void FakeQV2::handleDeviceDatagram (const Datagram& datagram)
{
    const auto text = textOf (datagram.bytes);

    // Discovery is answered before the host is recorded and before the silent check, so a silent
    // device still answers it unless answersDiscovery is off.
    if (datagram.isText ("<query>id</query>"))
    {
        if (answersDiscovery)
        {
            auto answer = discoveryAnswer;

            // The default answer is rebuilt from the identity each time, so setConfiguration()
            // changes it.
            if (! customDiscoveryAnswer)
            {
                const auto idText = "<id>" + config.identity + "</id>";
                answer.assign (idText.begin(), idText.end());
                answer.push_back (0);
            }

            reply (deviceSocket, answer, datagram.from);

            // The second answer comes from the other address, through the read-request socket.
            if (! secondDiscoveryAnswer.empty())
                reply (readRequestSocket, secondDiscoveryAnswer, datagram.from);
        }

        return;
    }

    if (startsWith (text, "<command>upgrade "))
    {
        // The length is whatever digits follow the command; atoi gives 0 for none.
        announcedLength = std::atoi (text.c_str() + std::strlen ("<command>upgrade "));
        // Each announcement clears the image and every per-transfer record, so a second upgrade
        // starts from block 1 with fresh loss, duplicate and stale lists.
        image.clear();
        dataPackets = 0;
        awaitingRestart = false;
        restartSent = false;
        struckLoss.clear();
        struckDuplicate.clear();
        struckStale.clear();
        struckLate.clear();
        nextInOrder = 1;
        stuck = {};

        if (transfer.readRequestFromAlternate)
            reply (readRequestSocket, TransferPackets::makeReadRequest ("firmware.bin"), datagram.from);

        return;
    }

    // Any other datagram names the host, even while silent; sendToHost() and the flood send there.
    host = datagram.from;
    haveHost = true;

    if (silent)
        return;

    if (datagram.isText ("<query>status compact</query>"))
    {
        reply (deviceSocket, makeStatusDatagram (statusWordsNow()), datagram.from);
        return;
    }

    if (! datagram.bytes.empty() && datagram.bytes[0] == sysexStart)
    {
        const auto answer = replyTo (datagram.bytes);

        if (answer.empty())
            return;

        reply (deviceSocket, answer, datagram.from);

        // A repeat is counted only when the second send succeeds.
        if (repeatsReadAnswers && isReadRequest (datagram.bytes) && reply (deviceSocket, answer, datagram.from))
            ++repeatedAnswers;
    }
}

void FakeQV2::handleTransferDatagram (UdpSocket& socket, const Datagram& datagram)
{
    // Only data packets with their 4-byte header reach the image.
    if (datagram.opcode() != NetworkProtocol::opcodeData || datagram.bytes.size() < 4)
        return;

    const auto block = datagram.block();
    const auto dataLength = datagram.bytes.size() - 4;
    // Counts every data datagram, including those ignored below; dropAcknowledgement is compared
    // with this count, not with the block number.
    ++dataPackets;

    // Blocks are numbered from 1: block 0 would be written before the image.
    if (block < 1)
        return;

    // After our read request the device waits for block 1 and ignores the blocks still in flight.
    if (awaitingRestart && block != 1)
        return;

    awaitingRestart = false;

    // A lost block is neither written nor acknowledged.
    if (firstTime (struckLoss, transfer.loseData, block))
        return;

    // From stuckFromBlock on nothing is written. Each arrival sets the repeat time to now, so the
    // acknowledgement of the block before goes out at the next poll.
    if (transfer.stuckFromBlock > 0 && block >= transfer.stuckFromBlock)
    {
        stuck = { &socket, datagram.from, transfer.stuckFromBlock, nowMs() };
        return;
    }

    if (transfer.strictSequential)
    {
        // A block out of order is not written; the device says again how far it got.
        if (block != nextInOrder)
        {
            // Acknowledges the lower of this block and the last block written in order. With
            // blocks 1 to 4 written, block 7 gets acknowledgement 4 and a resent block 2 gets 2;
            // before block 1 arrives, nothing is acknowledged.
            if (const auto written = std::min (block, nextInOrder - 1); written >= 1)
                acknowledge (socket, written, datagram.from);

            return;
        }

        ++nextInOrder;
    }

    // Block n starts at (n - 1) × upgradeBlockSize. The image only grows to fit, so a gap left by
    // a later block stays zero.
    const auto offset = (size_t) (block - 1) * NetworkProtocol::upgradeBlockSize;

    if (image.size() < offset + dataLength)
        image.resize (offset + dataLength);

    std::copy (datagram.bytes.begin() + 4, datagram.bytes.end(), image.begin() + (long) offset);

    // The data is kept; only the acknowledgement of that data datagram is withheld.
    if (transfer.dropAcknowledgement == dataPackets)
        return;

    if (transfer.silentFromBlock > 0 && block >= transfer.silentFromBlock)
        return;

    acknowledge (socket, block, datagram.from);

    // Sent once per upgrade. It restarts strict ordering at block 1, and awaitingRestart drops the
    // blocks still in flight.
    if (transfer.readRequestAfterBlock == block && ! restartSent)
    {
        restartSent = true;
        awaitingRestart = true;
        nextInOrder = 1;
        reply (socket, TransferPackets::makeReadRequest ("firmware.bin"), datagram.from);
    }
}

std::vector<uint8_t> FakeQV2::replyTo (const std::vector<uint8_t>& message)
{
    // An empty result means no answer, for short messages and for those with another manufacturer
    // id.
    if (message.size() < 6 || ! std::equal (std::begin (manufacturerId), std::end (manufacturerId), message.begin() + 1))
        return {};

    const auto command = message[4];
    const auto* payload = message.data() + 5;
    // The five header bytes and the closing F7 are not payload.
    const auto payloadLength = message.size() - 6;   // without F7
    std::vector<uint8_t> out;

    switch (command)
    {
        case DeviceCommand::trackStatus:
        {
            const auto words = statusWordsNow();
            // Byte 0 is the track count and byte 1 the current track's index, 0 when no track is
            // flagged.
            out = { (uint8_t) trackCount, 0 };

            for (size_t i = 0; i < (size_t) trackCount; ++i)
            {
                if (words[50 + i] != 0)
                    out[1] = (uint8_t) i;

                out.push_back ((uint8_t) (words[2 + i] & 0x7F));
                // a1 is sent negated, so the sample's a1 of -3 goes out as 3.
                out.push_back ((uint8_t) ((-words[26 + i]) & 0x7F));
                out.push_back ((uint8_t) (words[34 + i] & 0x7F));
                out.push_back ((uint8_t) (words[42 + i] & 0x7F));

                // Length and position each go as five 7-bit groups, low first, which covers 32
                // bits: 48000 becomes 00 77 02 00 00.
                for (const auto value : { words[10 + i], words[18 + i] })
                    for (int group = 0; group < 5; ++group)
                        out.push_back ((uint8_t) (((uint32_t) value >> (7 * group)) & 0x7F));
            }

            return makeDeviceMessage (command, out);
        }

        case DeviceCommand::deviceMessage:
        {
            // With no queued message the reply has an empty payload; otherwise each message is
            // answered once and removed.
            if (config.deviceMessages.empty())
                return makeDeviceMessage (command);

            const auto text = config.deviceMessages.front();
            config.deviceMessages.pop_front();
            return withText (command, text, false);
        }

        case DeviceCommand::effectAssignments:
            out.push_back (effectSlotsMarker);

            for (const auto id : config.effects)
                appendPair (out, id);

            return makeDeviceMessage (command, out);

        case DeviceCommand::midiButtonRows:
        {
            // The first row is read from the payload's first two bytes; shorter requests get no
            // answer.
            if (payloadLength < 3)
                return {};

            const auto first = readPair (payload);

            // A request whose rows would run past the table gets no answer.
            if (first > midiButtonRowCount - rowsPerRequest)
                return {};

            appendPair (out, first);
            out.push_back (rowsPerRequest);

            for (int row = first; row < first + rowsPerRequest; ++row)
                for (const auto id : config.midiButtons[(size_t) row])
                    appendPair (out, id);

            // The reply repeats the first row and the row count, then gives every row's functions
            // in order.
            return makeDeviceMessage (DeviceCommand::midiButtonRowsReply, out);
        }

        case DeviceCommand::setMidiButtonRow:
            // A row write needs the row and every function; noFunctionPair becomes noFunction
            // again, the reverse of the read. A row out of range changes nothing.
            if (payloadLength >= 2 + 2 * functionsPerRow)
            {
                const auto row = readPair (payload);

                if (row < midiButtonRowCount)
                    for (int k = 0; k < functionsPerRow; ++k)
                    {
                        const auto value = readPair (payload + 2 + 2 * k);
                        config.midiButtons[(size_t) row][(size_t) k] = value == noFunctionPair ? noFunction : value;
                    }
            }
            return {};

        case DeviceCommand::setEffectAssignments:
            // The first payload byte is skipped, and the slots are read from the byte after it.
            if (payloadLength >= 1 + 2 * effectSlotCount)
                for (int k = 0; k < effectSlotCount; ++k)
                    config.effects[(size_t) k] = readPair (payload + 1 + 2 * k);
            return {};

        case DeviceCommand::controllerSettings:
            // Each controller value is masked to 7 bits for the reply.
            for (const auto byte : config.controllers)
                out.push_back ((uint8_t) (byte & 0x7F));

            return makeDeviceMessage (DeviceCommand::controllerSettingsReply, out);

        case DeviceCommand::setControllerSettings:
            // Byte 0 picks the controller, and the next three bytes are its values in the three
            // planes.
            if (payloadLength >= 4 && payload[0] < controllerCount)
            {
                config.controllers[payload[0]] = payload[1];
                config.controllers[(size_t) (controllerCount + payload[0])] = payload[2];
                config.controllers[(size_t) (2 * controllerCount + payload[0])] = payload[3];
            }
            return {};

        case DeviceCommand::settingsBlock:
        {
            if (payloadLength < 1)
                return {};

            out.push_back (payload[0]);
            // The requested block byte is echoed. The extra block packs 105 settings bytes and any
            // other block 98.
            appendPacked (out, config.settings.data(), payload[0] == settingsBlockExtra ? 105 : 98);
            return makeDeviceMessage (DeviceCommand::settingsBlockReply, out);
        }

        case DeviceCommand::deviceId:
            // The identity goes zero-terminated, and the info text goes without a terminator.
            return withText (DeviceCommand::deviceIdReply, config.identity, true);

        case DeviceCommand::deviceInfo:
            return withText (DeviceCommand::deviceInfoReply, config.info, false);

        case DeviceCommand::sessionList:
            appendPair (out, 1);
            appendPair (out, 2);
            return makeDeviceMessage (DeviceCommand::sessionListReply, out);

        case DeviceCommand::fileList:
            for (int file = 1; file <= 2; ++file)
            {
                appendPair (out, file);
                appendPair (out, file);
            }
            return makeDeviceMessage (DeviceCommand::fileListReply, out);

        case DeviceCommand::loadFile:
            // payload[5] counts tracks from 1 and the reply from 0: track 3 is answered for index
            // 2.
            if (payloadLength >= 6 && payload[5] >= 1 && payload[5] <= trackCount)
            {
                out.push_back ((uint8_t) (payload[5] - 1));
                const std::string name = "file.wav";
                out.insert (out.end(), name.begin(), name.end());
                out.push_back (0);
                return makeDeviceMessage (DeviceCommand::trackFileNameReply, out);
            }
            return {};

        case DeviceCommand::brightness:
        case DeviceCommand::displayMode:
        case DeviceCommand::midiChannel:
        case DeviceCommand::noiseGate:
        case DeviceCommand::clockMode:
            if (payloadLength >= 1)
                takeSetting (command, payload[0]);
            return {};   // settings writes are taken without an answer

        default:
            return {};
    }
}

void FakeQV2::takeSetting (uint8_t command, uint8_t value)
{
    using namespace SettingsAt;
    // Writes the low byte and zeroes the high byte of the little-endian field.
    const auto store = [this] (size_t at, int v) { config.settings[at] = (uint8_t) v; config.settings[at + 1] = 0; };

    switch (command)
    {
        case DeviceCommand::brightness:  store (brightness, value); break;
        case DeviceCommand::displayMode: store (displayMode, value); break;
        case DeviceCommand::midiChannel: store (midiChannel, value); break;
        case DeviceCommand::noiseGate:   store (noiseGate, value); break;

        case DeviceCommand::clockMode:
            // One byte for both clocks: 1 out off, 2 out on, 3 in ignored, 4 in allowed.
            if (value == ClockMode::midiOutOff || value == ClockMode::midiOutOn)
                store (midiOutClock, value == ClockMode::midiOutOn ? 1 : 0);
            else if (value == ClockMode::midiInIgnored || value == ClockMode::midiInAllowed)
                store (midiInClock, value == ClockMode::midiInIgnored ? 1 : 0);
            break;

        default: break;
    }
}

//==============================================================================
void FakeQV2::setDiscoveryAnswer (std::vector<uint8_t> answer)
{
    const std::lock_guard<std::mutex> lock (mutex);
    discoveryAnswer = std::move (answer);
    // From here on discovery answers these bytes instead of the identity.
    customDiscoveryAnswer = true;
}

void FakeQV2::setAnswersDiscovery (bool answers)
{
    const std::lock_guard<std::mutex> lock (mutex);
    answersDiscovery = answers;
}

void FakeQV2::setSecondDiscoveryAnswer (std::vector<uint8_t> answer)
{
    const std::lock_guard<std::mutex> lock (mutex);
    secondDiscoveryAnswer = std::move (answer);
}

void FakeQV2::setSilent (bool shouldBeSilent)
{
    const std::lock_guard<std::mutex> lock (mutex);
    silent = shouldBeSilent;
}

void FakeQV2::setPlaying (bool shouldPlay)
{
    const std::lock_guard<std::mutex> lock (mutex);
    playing = shouldPlay;
}

void FakeQV2::setRepeatsReadAnswers (bool repeats)
{
    const std::lock_guard<std::mutex> lock (mutex);
    repeatsReadAnswers = repeats;
}

int FakeQV2::repeatedReadAnswers() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return repeatedAnswers;
}

StatusWords FakeQV2::statusWordsNow() const
{
    // While playing, the words are computed from the time since start; otherwise they are the
    // configuration's.
    return playing ? playingStatusWords (nowMs()) : config.statusWords;
}

void FakeQV2::setTransferSwitches (const TransferSwitches& switches)
{
    const std::lock_guard<std::mutex> lock (mutex);
    transfer = switches;
}

void FakeQV2::setConfiguration (const Configuration& configuration)
{
    const std::lock_guard<std::mutex> lock (mutex);
    config = configuration;
}

FakeQV2::Configuration FakeQV2::configuration() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return config;
}

void FakeQV2::setReceiveCallback (std::function<void (const Datagram&)> callback)
{
    const std::lock_guard<std::mutex> lock (mutex);
    receiveCallback = std::move (callback);
}

std::vector<std::vector<uint8_t>> FakeQV2::receiveMidi (const std::vector<uint8_t>& message)
{
    // Port 0 with address "MIDI" marks MIDI arrivals in the log; receivedOn() leaves them out.
    const auto datagram = record (0, "MIDI", message.data(), message.size());
    std::function<void (const Datagram&)> callback;
    std::vector<std::vector<uint8_t>> answers;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        log.push_back (datagram);
        callback = receiveCallback;

        // A silent device records but answers nothing; writes update the configuration and answer
        // nothing, so the list holds at most one answer.
        if (! silent)
            if (auto answer = replyTo (message); ! answer.empty())
                answers.push_back (std::move (answer));
    }

    if (callback)
        callback (datagram);

    return answers;
}

std::vector<FakeQV2::Datagram> FakeQV2::receivedOverMidi() const
{
    return receivedWhere ([] (const Datagram& d) { return d.localAddress == "MIDI"; });
}

bool FakeQV2::sendToHost (const std::vector<uint8_t>& bytes)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // False until some datagram has named a host, and false when the send fails.
    return haveHost && deviceSocket.sendTo (bytes.data(), bytes.size(), host);
}

std::vector<FakeQV2::Datagram> FakeQV2::received() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return log;
}

std::vector<FakeQV2::Datagram> FakeQV2::receivedOn (uint16_t port) const
{
    return receivedWhere ([port] (const Datagram& d) { return d.localPort == port && d.localAddress != "MIDI"; });
}

std::vector<FakeQV2::Datagram> FakeQV2::receivedWhere (const std::function<bool (const Datagram&)>& predicate) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    std::vector<Datagram> result;
    std::copy_if (log.begin(), log.end(), std::back_inserter (result), predicate);
    return result;
}

void FakeQV2::clearReceived()
{
    const std::lock_guard<std::mutex> lock (mutex);
    log.clear();
}

std::vector<uint8_t> FakeQV2::receivedImage() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return image;
}

int FakeQV2::announcedImageLength() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return announcedLength;
}

bool FakeQV2::waitUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! predicate())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return predicate();

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

std::vector<std::vector<uint8_t>> FakeQV2::fullReadRequests()
{
    return ReferenceMessages::fullRead();
}

std::vector<uint8_t> FakeQV2::makeStatusDatagram (const StatusWords& words)
{
    std::vector<uint8_t> bytes;
    // Four bytes per word, most significant first: 48000 becomes 00 00 BB 80 and -2 becomes FF FF
    // FF FE.
    bytes.reserve (words.size() * 4);

    for (const auto word : words)
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back ((uint8_t) (((uint32_t) word >> shift) & 0xFF));

    return bytes;
}

//==============================================================================
namespace
{
    struct FloodKindName
    {
        FakeQV2::FloodKind kind;
        const char* name;
    };

    // One table serves both name lookups and floodKinds(); "all" is left out of the kinds that
    // floodKinds() returns.
    constexpr std::array<FloodKindName, 13> floodKindNames {{
        { FakeQV2::FloodKind::deviceId, "id" },
        { FakeQV2::FloodKind::deviceMessage, "message" },
        { FakeQV2::FloodKind::effects, "effects" },
        { FakeQV2::FloodKind::midiLearn, "learn" },
        { FakeQV2::FloodKind::settings, "settings" },
        { FakeQV2::FloodKind::deviceInfo, "info" },
        { FakeQV2::FloodKind::midiButtons, "buttons" },
        { FakeQV2::FloodKind::sessions, "sessions" },
        { FakeQV2::FloodKind::files, "files" },
        { FakeQV2::FloodKind::status, "status" },
        { FakeQV2::FloodKind::trackFileName, "filename" },
        { FakeQV2::FloodKind::controllers, "controllers" },
        { FakeQV2::FloodKind::all, "all" },
    }};

    constexpr int catalogueIdsUsed = 50;       // function ids 0 to 49 are all in the catalogue
}

std::vector<FakeQV2::FloodKind> FakeQV2::floodKinds()
{
    std::vector<FloodKind> kinds;

    for (const auto& entry : floodKindNames)
        if (entry.kind != FloodKind::all)
            kinds.push_back (entry.kind);

    return kinds;
}

std::string FakeQV2::floodKindName (FloodKind kind)
{
    for (const auto& entry : floodKindNames)
        if (entry.kind == kind)
            return entry.name;

    // A kind missing from the table gets an empty name.
    return {};
}

// On false, kind is left as it was.
bool FakeQV2::floodKindNamed (const std::string& name, FloodKind& kind)
{
    for (const auto& entry : floodKindNames)
        if (name == entry.name)
        {
            kind = entry.kind;
            return true;
        }

    return false;
}

std::vector<uint8_t> FakeQV2::floodMessage (FloodKind kind, int serial)
{
    std::vector<uint8_t> out;
    const auto text = [serial] (const char* prefix) { return std::string (prefix) + std::to_string (serial); };

    switch (kind)
    {
        case FloodKind::deviceId:
            return withText (DeviceCommand::deviceIdReply, text ("QV2 flood "), true);

        case FloodKind::deviceMessage:
            return withText (DeviceCommand::deviceMessage, text ("message "), false);

        case FloodKind::deviceInfo:
            return withText (DeviceCommand::deviceInfoReply, text ("info "), false);

        case FloodKind::effects:
            out.push_back (effectSlotsMarker);

            for (int slot = 0; slot < effectSlotCount; ++slot)
                appendPair (out, (serial + slot) % catalogueIdsUsed);

            return makeDeviceMessage (DeviceCommand::effectAssignments, out);

        case FloodKind::midiLearn:
            return makeDeviceMessage (DeviceCommand::midiLearnReply, { (uint8_t) (serial % midiMessageTypeCount), (uint8_t) (serial % midiNumberCount) });

        case FloodKind::settings:
        {
            // Main and extra block in turn, the six values the panel shows moving through their ranges.
            std::array<uint8_t, 105> settings {};
            settings[SettingsAt::displayMode] = (uint8_t) (serial % 2);
            settings[SettingsAt::midiInClock] = (uint8_t) ((serial / 2) % 2);
            // Brightness cycles 0, 3, 7 with the serial.
            settings[SettingsAt::brightness] = (uint8_t) std::array<int, 3> { 0, 3, 7 }[(size_t) (serial % 3)];
            settings[SettingsAt::noiseGate] = (uint8_t) (9 + serial % 4);
            settings[SettingsAt::midiChannel] = (uint8_t) (serial % 16);
            settings[SettingsAt::midiOutClock] = (uint8_t) ((serial / 2) % 2);

            // Odd serials send the extra block and even serials the main block, packed as in the
            // settings reply.
            const auto extra = serial % 2 == 1;
            out.push_back (extra ? settingsBlockExtra : settingsBlockMain);
            appendPacked (out, settings.data(), extra ? 105 : 98);
            return makeDeviceMessage (DeviceCommand::settingsBlockReply, out);
        }

        case FloodKind::midiButtons:
        {
            // Steps through the request-aligned windows of rows in turn and starts again after the
            // last one.
            const auto first = (serial % (midiButtonRowCount / rowsPerRequest)) * rowsPerRequest;
            appendPair (out, first);
            out.push_back (rowsPerRequest);

            for (int slot = 0; slot < rowsPerRequest * functionsPerRow; ++slot)
                appendPair (out, (serial + slot) % catalogueIdsUsed);

            return makeDeviceMessage (DeviceCommand::midiButtonRowsReply, out);
        }

        case FloodKind::sessions:
            for (int i = 0; i < floodSessionCount; ++i)
                appendPair (out, 1 + (serial + i) % 16000);

            return makeDeviceMessage (DeviceCommand::sessionListReply, out);

        case FloodKind::files:
            for (int i = 0; i < floodFileCount; ++i)
            {
                appendPair (out, 1 + i % trackCount);
                // Session numbers stay within 1 to 16000 as the serial grows.
                appendPair (out, 1 + (serial + i) % 16000);
            }

            return makeDeviceMessage (DeviceCommand::fileListReply, out);

        case FloodKind::status:
            return makeStatusDatagram (floodStatusWords (serial));

        case FloodKind::trackFileName:
        {
            out.push_back ((uint8_t) (serial % trackCount));
            const auto name = text ("take ") + ".wav";
            out.insert (out.end(), name.begin(), name.end());
            out.push_back (0);
            return makeDeviceMessage (DeviceCommand::trackFileNameReply, out);
        }

        case FloodKind::controllers:
            for (int i = 0; i < (int) sizeof (ControllerSettingsBytes); ++i)
                out.push_back ((uint8_t) ((serial + i) % controllerValueCount));

            return makeDeviceMessage (DeviceCommand::controllerSettingsReply, out);

        case FloodKind::all:
        {
            static const auto kinds = floodKinds();
            // Round robin over the 12 kinds: serial 25 sends kinds[1], a device message, with
            // serial 2.
            return floodMessage (kinds[(size_t) serial % kinds.size()], serial / (int) kinds.size());
        }
    }

    return {};
}

StatusWords FakeQV2::floodStatusWords (int serial)
{
    StatusWords words {};
    words[1] = trackCount;

    for (int t = 0; t < trackCount; ++t)
    {
        // Each track's state moves on every 100 serials.
        words[(size_t) (2 + t)] = (serial / 100 + t) % 6;   // state
        words[(size_t) (10 + t)] = 48000 * (t + 1);          // length
        words[(size_t) (18 + t)] = serial * 48 + t;          // position, one millisecond a report
        words[(size_t) (26 + t)] = serial % 128;             // a1
        words[(size_t) (34 + t)] = serial % 1000;            // a2
        words[(size_t) (42 + t)] = t;                        // a3
    }

    return words;
}

void FakeQV2::startFlood (FloodKind kind, int perSecond, int durationMs)
{
    // A running flood is stopped and joined first, and the count starts again from zero.
    stopFlood();
    floodStopping = false;
    floodSent = 0;

    floodThread = std::thread ([this, kind, perSecond, durationMs]
    {
        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        const auto end = start + std::chrono::milliseconds (durationMs);
        long long serial = 0;

        // Each millisecond, whatever is due by then: the rate holds on average whatever the sleeps
        // take. A message that cannot go (no host yet) is skipped, not saved up for a burst.
        for (auto now = start; now < end && ! floodStopping; now = Clock::now())
        {
            // Messages due so far = elapsed seconds × rate, so at 1000 a second, 2.5 ms in, two
            // are due whatever the sleeps took.
            const auto due = (long long) (std::chrono::duration<double> (now - start).count() * perSecond);

            // serial counts attempts, so a send that fails is not tried again.
            for (; serial < due && ! floodStopping; ++serial)
                if (sendToHost (floodMessage (kind, (int) serial)))
                    ++floodSent;

            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });
}

int FakeQV2::waitForFlood()
{
    // Waits for the flood to run out its duration; it does not stop it.
    if (floodThread.joinable())
        floodThread.join();

    return floodSent.load();
}

int FakeQV2::stopFlood()
{
    // The flag is checked between messages, so at most the message being sent goes out after it.
    floodStopping = true;
    return waitForFlood();
}
