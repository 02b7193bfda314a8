// The fake QV2 as a program of its own, for tests that run the real application against it:
//     fake_qv2 LOG_FILE [--sample] [--id IDENTITY] [--image IMAGE_FILE] [--stream-status] [--slow-acks MS]
//              [--lose-data BLOCK] [--duplicate-ack BLOCK] [--reorder-ack BLOCK] [--late-ack BLOCK MS]
//              [--ack-numbers sent|one|zero|one-less|one-more] [--strict-receiver] [--unlisted-values]
//              [--flood KIND RATE SECONDS] [--playing] [--stop-acks-after BLOCK]
// It answers on loopback until SIGTERM or SIGINT, appending one line per received datagram to
// LOG_FILE: milliseconds since start, local port, source address:port, then the bytes in hex
// (firmware DATA packets as "DATA block length"). On exit it writes the received firmware image to
// IMAGE_FILE when one is given. With --stream-status it also sends status datagrams to the host, as
// fast as it can, from the moment a host has talked to it. --sample answers with the sample
// configuration (every value differs from the pages' defaults); --slow-acks holds each firmware
// acknowledgement back for that many milliseconds. Faulty firmware peers, each fault once per
// transfer: --lose-data BLOCK loses that DATA packet, --duplicate-ack BLOCK sends its acknowledgement
// twice, --reorder-ack BLOCK sends the one before it again after it, --late-ack BLOCK MS holds it
// back; --ack-numbers sent|one|zero|one-less|one-more numbers every acknowledgement that way;
// --strict-receiver writes only the next block in order; --stop-acks-after BLOCK acknowledges no
// block after that one (the device stops answering the transfer, and goes on answering the rest).
// --unlisted-values answers with the sample configuration holding values that the pages have no
// item for (empty and unknown effect slots, unknown button functions, out-of-range settings).
// With --flood, each SIGUSR1 starts a flood of one kind of reply (id, message, effects, learn,
// settings, info, buttons, sessions, files, status, filename, controllers, or all of them in turn):
// RATE messages a second to the host for SECONDS; on exit it prints how many the last flood sent.
// --playing answers status queries as a device in use does, its tracks' positions moving from one
// reply to the next. Run it only inside a private network namespace.
#include "link/NetworkMessages.h"
#include "tests/support/FakeQV2.h"

#include <arpa/inet.h>
#include <array>
#include <tuple>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

namespace
{
    std::string describe (const FakeQV2::Datagram& datagram)
    {
        char address[INET_ADDRSTRLEN] {};
        ::inet_ntop (AF_INET, &datagram.from.sin_addr, address, sizeof (address));

        std::string line = std::to_string ((long long) datagram.timeMs) + " " + std::to_string (datagram.localPort)
                         + " " + address + ":" + std::to_string (ntohs (datagram.from.sin_port));

        if (datagram.localPort == NetworkProtocol::upgradePort && datagram.opcode() == NetworkProtocol::opcodeData)
            return line + " DATA " + std::to_string (datagram.block()) + " " + std::to_string (datagram.bytes.size() - 4);

        line += " ";

        for (const auto byte : datagram.bytes)
        {
            char hex[3];
            std::snprintf (hex, sizeof (hex), "%02x", byte);
            line += hex;
        }

        return line;
    }

    /** How a faulty peer numbers its acknowledgements: the block's own number, or wrongly. */
    bool setAcknowledgementNumbers (FakeQV2::TransferSwitches& transfer, const std::string& mode)
    {
        const std::array<std::tuple<const char*, int, int>, 5> modes {{
            { "sent", -1, 0 }, { "one", 1, 0 }, { "zero", 0, 0 }, { "one-less", -1, -1 }, { "one-more", -1, 1 },
        }};

        for (const auto& [name, constant, shift] : modes)
        {
            if (mode == name)
            {
                transfer.constantAcknowledgementNumber = constant;
                transfer.acknowledgementNumberShift = shift;
                return true;
            }
        }

        return false;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: fake_qv2 LOG_FILE [--sample] [--id IDENTITY] [--image IMAGE_FILE] [--stream-status] [--slow-acks MS]\n"
                              "                [--lose-data BLOCK] [--duplicate-ack BLOCK] [--reorder-ack BLOCK] [--late-ack BLOCK MS]\n"
                              "                [--ack-numbers sent|one|zero|one-less|one-more] [--strict-receiver] [--unlisted-values]\n"
                              "                [--flood KIND RATE SECONDS] [--playing] [--stop-acks-after BLOCK]\n");
        return 2;
    }

    std::string imagePath;
    bool streamStatus = false;
    FakeQV2 device;
    auto configuration = device.configuration();
    FakeQV2::TransferSwitches transfer;
    std::string identity;
    bool playing = false;
    bool flood = false;
    FakeQV2::FloodKind floodKind = FakeQV2::FloodKind::all;
    int floodRate = 0, floodSeconds = 0;

    for (int i = 2; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--stream-status") == 0)
            streamStatus = true;
        else if (std::strcmp (argv[i], "--playing") == 0)
            playing = true;
        else if (std::strcmp (argv[i], "--sample") == 0)
            configuration = FakeQV2::sampleConfiguration();
        else if (std::strcmp (argv[i], "--unlisted-values") == 0)
            configuration = FakeQV2::unlistedValuesConfiguration();
        else if (i + 1 < argc && std::strcmp (argv[i], "--slow-acks") == 0)
            transfer.acknowledgementDelayMs = std::atoi (argv[++i]);
        else if (i + 1 < argc && std::strcmp (argv[i], "--id") == 0)
            identity = argv[++i];
        else if (i + 1 < argc && std::strcmp (argv[i], "--image") == 0)
            imagePath = argv[++i];
        else if (i + 1 < argc && std::strcmp (argv[i], "--lose-data") == 0)
            transfer.loseData.push_back (std::atoi (argv[++i]));
        else if (i + 1 < argc && std::strcmp (argv[i], "--duplicate-ack") == 0)
            transfer.duplicateAcknowledgementOf.push_back (std::atoi (argv[++i]));
        else if (i + 1 < argc && std::strcmp (argv[i], "--reorder-ack") == 0)
            transfer.staleAcknowledgementAfter.push_back (std::atoi (argv[++i]));
        else if (i + 2 < argc && std::strcmp (argv[i], "--late-ack") == 0)
        {
            transfer.lateAcknowledgementOf = std::atoi (argv[++i]);
            transfer.lateAcknowledgementMs = std::atoi (argv[++i]);
        }
        else if (i + 1 < argc && std::strcmp (argv[i], "--ack-numbers") == 0)
        {
            if (! setAcknowledgementNumbers (transfer, argv[++i]))
            {
                std::fprintf (stderr, "fake_qv2: unknown --ack-numbers %s\n", argv[i]);
                return 2;
            }
        }
        else if (std::strcmp (argv[i], "--strict-receiver") == 0)
            transfer.strictSequential = true;
        else if (i + 1 < argc && std::strcmp (argv[i], "--stop-acks-after") == 0)
            transfer.silentFromBlock = std::atoi (argv[++i]) + 1;
        else if (i + 3 < argc && std::strcmp (argv[i], "--flood") == 0)
        {
            if (! FakeQV2::floodKindNamed (argv[i + 1], floodKind))
            {
                std::fprintf (stderr, "fake_qv2: no flood of kind %s\n", argv[i + 1]);
                return 2;
            }

            flood = true;
            floodRate = std::atoi (argv[i + 2]);
            floodSeconds = std::atoi (argv[i + 3]);
            i += 3;
        }
    }

    if (! identity.empty())
        configuration.identity = identity;

    device.setConfiguration (configuration);
    device.setTransferSwitches (transfer);
    device.setPlaying (playing);

    std::ofstream log (argv[1], std::ios::app);

    if (! log)
        return 1;

    device.setReceiveCallback ([&log] (const FakeQV2::Datagram& datagram)
    {
        log << describe (datagram) << std::endl;   // flushed per line: the process ends by a signal
    });

    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGTERM);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGUSR1);
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);   // before start(): the fake's thread inherits it

    if (! device.start())
    {
        std::fprintf (stderr, "fake_qv2: cannot bind on loopback (ports 5667, 4069)\n");
        return 1;
    }

    std::printf ("fake_qv2: ready\n");
    std::fflush (stdout);

    std::atomic<bool> streaming { streamStatus };
    std::thread streamer ([&]
    {
        const auto status = FakeQV2::makeStatusDatagram (configuration.statusWords);

        while (streaming)
            if (! device.sendToHost (status))
                std::this_thread::sleep_for (std::chrono::milliseconds (5));   // no host yet
    });

    int signal = 0;

    while (sigwait (&signals, &signal) == 0 && signal == SIGUSR1)
        if (flood)
            device.startFlood (floodKind, floodRate, floodSeconds * 1000);

    streaming = false;
    streamer.join();

    if (flood)
    {
        std::printf ("fake_qv2: flood of %s sent %d messages\n", FakeQV2::floodKindName (floodKind).c_str(), device.stopFlood());
        std::fflush (stdout);
    }

    device.stop();

    if (! imagePath.empty())
    {
        const auto image = device.receivedImage();
        std::ofstream (imagePath, std::ios::binary).write (reinterpret_cast<const char*> (image.data()), (std::streamsize) image.size());
    }

    return 0;
}
