#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>

#include "link/DeviceFacts.h"
#include "link/NetworkMessages.h"
#include "link/platform/UdpSocket.h"

/** A stand-in for the QV2 on loopback, for tests inside a private network namespace.

    It answers the discovery query on 127.0.0.1:5667 and on the loopback broadcast address
    127.255.255.255:5667 (the directed broadcast of 127.0.0.1/8, which is what the link sends to in
    a namespace), replies from 127.0.0.1:5667, answers SysEx commands from an in-memory
    configuration and status queries with the 232-byte big-endian datagram, and receives firmware
    on 127.0.0.1:4069 (or 127.0.0.2:4069 after it sent a read request from 127.0.0.2). Everything it
    receives is recorded with its time. Switches stand in for a device that is silent, loses
    acknowledgements, answers oddly or restarts a transfer, numbers its acknowledgements wrongly or
    takes blocks only in order. A DATA block numbered 0 is refused: nothing is written for it. */
class FakeQV2
{
public:
    static constexpr const char* deviceAddress = "127.0.0.1";
    static constexpr const char* alternateAddress = "127.0.0.2";

    struct Datagram
    {
        double timeMs = 0;           // since start()
        uint16_t localPort = 0;      // 5667 or 4069
        std::string localAddress;    // the address it was sent to: 127.0.0.1, 127.255.255.255 or 127.0.0.2
        sockaddr_in from {};
        std::vector<uint8_t> bytes;

        bool isText (const std::string& text) const;   // exactly the text and its zero byte
        bool isSysex (uint8_t command) const;
        int opcode() const;                            // TFTP opcode, -1 when shorter than 2 bytes
        int block() const;                             // TFTP block number, -1 when shorter than 4 bytes
    };

    struct Configuration
    {
        std::string identity = "QV2 fake";
        std::string info = "QV2 fake device 1.0";
        MidiButtonMap midiButtons {};                           // noFunction for none
        EffectSlots effects {};
        ControllerSettingsBytes controllers {};
        std::array<uint8_t, 105> settings {};                   // unpacked settings bytes
        StatusWords statusWords {};                             // the status datagram, word by word
        std::deque<std::string> deviceMessages;                 // answers to 0x03, then empty replies
    };

    struct TransferSwitches
    {
        bool readRequestFromAlternate = false;  // answer the upgrade command with a read request from 127.0.0.2
        int readRequestAfterBlock = 0;          // once this block is acknowledged, send a read request (0: never)
        int dropAcknowledgement = 0;            // the n-th DATA packet received goes unacknowledged (0: none)
        bool oldBlockNumbers = false;           // acknowledge every block with block number 1
        int silentFromBlock = 0;                // no acknowledgement for this block and later ones (0: never)
        bool duplicateAcknowledgements = false; // every acknowledgement goes out twice
        bool lateAcknowledgements = false;      // after block n's acknowledgement, block n - 1's comes again (out of order)
        bool oversizeBeforeAcknowledgement = false; // a datagram longer than any transfer buffer precedes each acknowledgement
        bool paddedAcknowledgements = false;    // junk follows the four bytes of every acknowledgement
        bool errorBeforeAcknowledgement = false;    // a TFTP ERROR packet precedes each acknowledgement
        int acknowledgementDelayMs = 0;         // every acknowledgement waits this long (a slow device)

        // Faults at given blocks, each once per transfer (the upgrade command starts a new one).
        std::vector<int> loseData;                    // the first DATA packet of each of these blocks is lost: not written, not acknowledged
        std::vector<int> duplicateAcknowledgementOf;  // the first acknowledgement of each of these blocks goes out twice
        std::vector<int> staleAcknowledgementAfter;   // after the first acknowledgement of each of these blocks, the one before it comes again
        int lateAcknowledgementOf = 0;                // the first acknowledgement of this block is held back...
        int lateAcknowledgementMs = 0;                // ...this long (0: no block)

        // Peers that number their acknowledgements wrongly.
        int constantAcknowledgementNumber = -1;       // every acknowledgement carries this number (-1: the block's own)
        int acknowledgementNumberShift = 0;           // block n is acknowledged as n + shift (off by one: -1 or 1)

        bool strictSequential = false;  // writes only the next block in order; any other is not written and the last block written is acknowledged again
        int stuckFromBlock = 0;         // from this block on, every DATA is answered with the acknowledgement of the block before it, which also repeats every 100 ms (0: never)
    };

    /** A configuration in which every value the pages show differs from the pages' defaults. */
    static Configuration sampleConfiguration();

    /** The sample configuration with values that the pages have no item for beside known ones:
        empty effect slots (7F 7F), function ids outside the catalogue, a function after a none,
        a controller function without an item and settings outside their lists. */
    static Configuration unlistedValuesConfiguration();

    /** Row indexes and settings of sampleConfiguration(), for the tests that look for them. */
    struct Sample
    {
        static constexpr int programChangeRow = midiButtonRowIndex (0, 5);    // Pgm Change 5
        static constexpr int controlChangeRow = midiButtonRowIndex (1, 64);   // CC 64
        static constexpr int noteRow = midiButtonRowIndex (2, 60);            // Note 60
        static constexpr int controller = 64;
    };

    /** The status words of a device in use, elapsedMs after it started: tracks playing, overdubbing,
        replacing and recording, whose positions (and the recording track's length) advance at 48 kHz
        as a looper's do, so that no two status replies a few milliseconds apart are alike. */
    static StatusWords playingStatusWords (double elapsedMs);

    FakeQV2();
    ~FakeQV2();

    /** Binds its sockets and starts answering; false when a socket cannot be bound. */
    bool start();
    void stop();

    // Switches; each may be changed at any time.
    void setDiscoveryAnswer (std::vector<uint8_t> answer);   // raw bytes; default "<id>identity</id>" and a zero
    void setAnswersDiscovery (bool answers);
    void setSecondDiscoveryAnswer (std::vector<uint8_t> answer);   // sent from 127.0.0.2 after the first (empty: none)
    void setSilent (bool silent);                            // the exchange gets no reply at all
    void setPlaying (bool playing);                          // status replies from playingStatusWords(), at the time of the reply
    void setRepeatsReadAnswers (bool repeats);               // each answer to a read request (rows, effect slots, settings, controllers) goes out twice over UDP, the copy right behind it
    int repeatedReadAnswers() const;                         // how many such copies have gone out
    void setTransferSwitches (const TransferSwitches& switches);
    void setConfiguration (const Configuration& configuration);
    Configuration configuration() const;

    /** The MIDI side: one message as it left the host's MIDI output. Recorded like a datagram (local
        address "MIDI", port 0); returns the device's answers in order, none while it is silent.
        Works without start(). */
    std::vector<std::vector<uint8_t>> receiveMidi (const std::vector<uint8_t>& message);
    std::vector<Datagram> receivedOverMidi() const;

    /** Sends a datagram from 127.0.0.1:5667 to the host that last talked to the device. */
    bool sendToHost (const std::vector<uint8_t>& bytes);

    //==============================================================================
    /** What a flood sends: one kind of reply, over and over (all: every kind in turn). */
    enum class FloodKind { deviceId, deviceMessage, effects, midiLearn, settings, deviceInfo, midiButtons,
                           sessions, files, status, trackFileName, controllers, all };

    /** Every kind but all, in the order above. */
    static std::vector<FloodKind> floodKinds();

    /** The kind's name on fake_qv2's command line ("sessions", "status", "all", ...), and back. */
    static std::string floodKindName (FloodKind kind);
    static bool floodKindNamed (const std::string& name, FloodKind& kind);

    /** The entries of a flood's session and file lists: the most that the exchange's receive buffer
        takes (F0 00 5A 1C, the command, a pair or two pairs per entry, F7). */
    static constexpr int floodSessionCount = (NetworkProtocol::exchangeBufferSize - 6) / 2;
    static constexpr int floodFileCount = (NetworkProtocol::exchangeBufferSize - 6) / 4;

    /** The serial-th message of a flood of the kind: each differs from the one before in what a page
        shows (the longest lists, every MIDI-button row in turn, moving positions, ...). */
    static std::vector<uint8_t> floodMessage (FloodKind kind, int serial);

    /** The words of a status flood's serial-th datagram. */
    static StatusWords floodStatusWords (int serial);

    /** Sends perSecond messages of the kind a second to the host for durationMs, paced by the
        clock, on a thread of its own (nothing while no host has talked to it). Returns at once;
        a flood still running is stopped first. */
    void startFlood (FloodKind kind, int perSecond, int durationMs);

    /** Waits until the flood is over (stop: ends it now); returns how many messages it sent. */
    int waitForFlood();
    int stopFlood();

    /** Called (on the fake's thread) with every datagram as it arrives. */
    void setReceiveCallback (std::function<void (const Datagram&)> callback);

    std::vector<Datagram> received() const;
    std::vector<Datagram> receivedOn (uint16_t port) const;
    void clearReceived();

    /** The firmware as assembled from the DATA blocks, and the length the upgrade command announced. */
    std::vector<uint8_t> receivedImage() const;
    int announcedImageLength() const;

    /** Polls (every 5 ms) until the predicate holds or the time passes; returns whether it held. */
    static bool waitUntil (const std::function<bool()>& predicate, int timeoutMs);

    double nowMs() const;

    /** The 52 requests of a full configuration read, in the order the main page queues them, as written
        out in ReferenceMessages (not built by the code under test). */
    static std::vector<std::vector<uint8_t>> fullReadRequests();

    /** The 232-byte status datagram for the given words. */
    static std::vector<uint8_t> makeStatusDatagram (const StatusWords& words);

private:
    void run();
    void handle (UdpSocket& socket, uint16_t localPort, const char* localAddress,
                 const uint8_t* bytes, int length, const sockaddr_in& from);
    void handleDeviceDatagram (const Datagram& datagram);
    void handleTransferDatagram (UdpSocket& socket, const Datagram& datagram);
    std::vector<uint8_t> replyTo (const std::vector<uint8_t>& message);
    /** A settings write (brightness, display mode, MIDI channel, noise gate, clock modes) into the configuration. */
    void takeSetting (uint8_t command, uint8_t value);
    StatusWords statusWordsNow() const;
    bool reply (UdpSocket& socket, const std::vector<uint8_t>& bytes, const sockaddr_in& to);
    void acknowledge (UdpSocket& socket, int block, const sockaddr_in& to);
    void sendDueReplies();
    std::vector<Datagram> receivedWhere (const std::function<bool (const Datagram&)>& predicate) const;
    Datagram record (uint16_t localPort, const char* localAddress, const uint8_t* bytes, size_t length);

    mutable std::mutex mutex;
    std::atomic<bool> running { false };
    std::thread thread;
    double startMs = 0;

    UdpSocket deviceSocket, broadcastSocket, transferSocket, alternateTransferSocket, readRequestSocket;

    std::vector<uint8_t> discoveryAnswer;
    bool customDiscoveryAnswer = false;
    bool answersDiscovery = true;
    std::vector<uint8_t> secondDiscoveryAnswer;
    bool silent = false;
    bool playing = false;
    bool repeatsReadAnswers = false;
    int repeatedAnswers = 0;
    TransferSwitches transfer;
    Configuration config;
    std::function<void (const Datagram&)> receiveCallback;

    std::vector<Datagram> log;
    sockaddr_in host {};
    bool haveHost = false;

    /** Acknowledgements held back by acknowledgementDelayMs, in the order they are due. */
    struct DelayedReply
    {
        double dueMs;
        UdpSocket* socket;
        std::vector<uint8_t> bytes;
        sockaddr_in to;
    };

    std::deque<DelayedReply> delayedReplies;

    std::thread floodThread;
    std::atomic<bool> floodStopping { false };
    std::atomic<int> floodSent { 0 };

    std::vector<uint8_t> image;
    int announcedLength = 0;
    int dataPackets = 0;
    bool awaitingRestart = false;
    bool restartSent = false;

    /** Whether the fault has not yet struck this block in this transfer; marks it struck. */
    bool firstTime (std::vector<int>& struck, const std::vector<int>& blocks, int block);
    int acknowledgementNumber (int block) const;
    void queueReply (double dueMs, UdpSocket& socket, std::vector<uint8_t> bytes, const sockaddr_in& to);
    void repeatStuckAcknowledgement();

    std::vector<int> struckLoss, struckDuplicate, struckStale, struckLate;
    int nextInOrder = 1;   // the strict receiver's next block

    struct StuckPeer
    {
        UdpSocket* socket = nullptr;
        sockaddr_in to {};
        int block = 0;
        double nextMs = 0;
    };

    StuckPeer stuck;
};
