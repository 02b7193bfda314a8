#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/DeviceMessages.h"
#include "link/DeviceState.h"
#include "link/IPQuorvantelleListener.h"

// The entry points libFuzzer calls; each target defines the second, some the first.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

/** Stops the run on a broken promise; libFuzzer keeps the input that got here. */
#define QV_FUZZ_CHECK(condition) \
    do { \
        if (! (condition)) \
        { \
            std::fprintf (stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort(); \
        } \
    } while (false)

namespace fuzz
{
    /** Where touch() leaves what it read, so that the reads cannot be optimised away. */
    inline volatile uint8_t touchSink = 0;

    /** Reads every byte of a region through a volatile pointer, so that none of the reads can be
        optimised away and AddressSanitizer sees each one. */
    inline void touch (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const volatile uint8_t*> (data);
        uint8_t folded = 0;

        for (size_t i = 0; i < size; ++i)
            folded = (uint8_t) (folded ^ bytes[i]);

        touchSink = folded;
    }

    inline void touch (const std::string& text) { touch (text.data(), text.size()); }
    inline void touch (const std::vector<int>& values) { touch (values.data(), values.size() * sizeof (int)); }

    /** A listener that reads everything it is handed, as far as each operation promises, and
        checks the ranges that the pages index their tables with. */
    class TouchingListener : public IPQuorvantelleListener
    {
    public:
        void onDeviceId (std::string id) override { touch (id); }
        void onDeviceMessage (std::string text) override { touch (text); }
        void onEffectAssignments (const int* values) override { touch (values, 16 * sizeof (int)); }

        void onMidiLearn (int type, int /*number*/) override
        {
            QV_FUZZ_CHECK (type >= 0 && type <= 2);
        }

        void onDeviceSettings (const DeviceSettings& settings) override
        {
            touch (&settings, sizeof (settings));
            QV_FUZZ_CHECK (settings.unpackedLength >= 0 && settings.unpackedLength <= (int) sizeof (settings.unpacked));
        }

        void onDeviceInfo (std::string info) override { touch (info); }

        void onMidiButtons (int first, int count, const int* rows) override
        {
            QV_FUZZ_CHECK (first >= 0 && count >= 0 && first + count <= midiButtonRowCount);
            touch (rows, (size_t) count * 8 * sizeof (int));
        }

        void onUpgradeProgress (int percent) override
        {
            QV_FUZZ_CHECK (percent >= 0 && percent <= 100);
        }

        void onSessionList (std::vector<int> sessions) override { touch (sessions); }
        void onFileList (std::vector<int> files) override { touch (files); }

        void onTrackStatus (const TrackStatus& status) override
        {
            touch (&status, sizeof (status));
            QV_FUZZ_CHECK (status.count == 4 || status.count == 8);
        }

        void onTrackFileName (int track, std::string name) override
        {
            QV_FUZZ_CHECK (track >= 1 && track <= 8);

            for (const auto c : name)
                QV_FUZZ_CHECK ((uint8_t) c >= 1 && (uint8_t) c <= 127);
        }

        void onControllerSettings (const uint8_t* settings) override { touch (settings, 384); }
    };

    /** Registers one TouchingListener for the life of the process (call from LLVMFuzzerInitialize). */
    inline void registerTouchingListener()
    {
        static TouchingListener listener;
        registerListener (&listener);
    }

    /** Puts the records that the decoders fill back to zero, so that each input starts alike
        (cheaper than resetDeviceState, which also clears the firmware buffer). */
    inline void resetDecodedState()
    {
        trackStatus.set ({});
        deviceSettings.set ({});
        effectAssignments.set ({});
        deviceIdText.set ({});
        deviceInfoText.set ({});
    }
}
