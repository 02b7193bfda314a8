#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: valid messages of every kind each decoder reads.

Run from anywhere: python3 fuzz/make-corpus.py. It rewrites fuzz/corpus/<target>/ whole."""

import json
import pathlib
import shutil
import struct

HEADER = bytes([0xF0, 0x00, 0x5A, 0x1C])
END = 0xF7


def message(command, payload=b""):
    return HEADER + bytes([command]) + bytes(payload) + bytes([END])


def pair(value):
    value &= 0x3FFF
    return bytes([(value >> 7) & 0x7F, value & 0x7F])


def count35(value):
    return bytes([(value >> (7 * g)) & 0x7F for g in range(5)])


def pack7in8(data):
    """Packs eight-bit bytes in groups of a header and seven data bytes (bit 6 - k of the header
    holds bit 7 of data byte k)."""
    out = bytearray()
    for start in range(0, len(data), 7):
        chunk = data[start:start + 7].ljust(7, b"\x00")
        header = 0
        for k, byte in enumerate(chunk):
            header |= ((byte >> 7) & 1) << (6 - k)
        out.append(header)
        out.extend(byte & 0x7F for byte in chunk)
    return bytes(out)


def track_status_reply(tracks):
    payload = bytearray([tracks, 2])
    for i in range(tracks):
        payload += bytes([i % 6, 30, 1, 2]) + count35(480000 + i) + count35(1000 * i)
    return message(0x02, payload)


def settings_payload(block, values):
    return bytes([block]) + pack7in8(values)


MAIN_SETTINGS = bytes(range(98))  # u[0] to u[97]: every field of the main block distinct
EXTRA_SETTINGS = bytes(96) + bytes([1, 0, 1, 0])


def dispatcher_seeds():
    rows = b"".join(pair(f) for f in [2103, -1, 0, 5, 16383, 7, 8, 9] * 8)
    return {
        "status-4-tracks": track_status_reply(4),
        "status-8-tracks": track_status_reply(8),
        "device-message": message(0x03, b"Saved."),
        "device-message-none": message(0x03),
        "effects": message(0x09, bytes([8]) + b"".join(pair(f) for f in [1, 2, 3, -1] * 4)),
        "midi-buttons-first": message(0x0F, pair(0) + bytes([8]) + rows),
        "midi-buttons-last": message(0x0F, pair(376) + bytes([8]) + rows),
        "controllers": message(0x12, bytes(i % 128 for i in range(384))),
        "settings-main": message(0x15, settings_payload(0x00, MAIN_SETTINGS)),
        "settings-extra": message(0x15, settings_payload(0x48, EXTRA_SETTINGS)),
        "identity": message(0x17, b"QV2 v1.2\x00"),
        "midi-learn": message(0x18, bytes([1, 72])),
        "info": message(0x1A, b"QV2 firmware 1.2\x00"),
        "sessions": message(0x20, pair(1) + pair(2) + pair(300)),
        "files": message(0x22, pair(2) + pair(300) + pair(1) + pair(7)),
        "track-file-name": message(0x26, bytes([2]) + b"abc\x00"),
    }


def net_status(flags):
    words = [0, 8] + [4, 3, 0, 1, 2, 5, 0, 4] + [480000 * (i + 1) for i in range(8)] \
        + [1000 * i for i in range(8)] + [30, 0, 0, 0, 0, 0, 0, 0] + [1] * 8 + [2] * 8 + flags
    return struct.pack(">58i", *words)


def status_seeds():
    return {
        "status": net_status([0, 1, 0, 0, 1, 0, 0, 0]),
        "status-no-current": net_status([0] * 8),
        "status-long": net_status([0] * 7 + [1]) + bytes(100),
    }


def settings_seeds():
    main = settings_payload(0x00, MAIN_SETTINGS)
    extra = settings_payload(0x48, EXTRA_SETTINGS)
    # The first byte says how long the first of the two payloads is.
    return {
        "main-then-extra": bytes([len(main)]) + main + extra,
        "extra-then-main": bytes([len(extra)]) + extra + main,
        "main-one-group": bytes([9]) + settings_payload(0x00, MAIN_SETTINGS[:7]) + main,
    }


def firmware_seeds():
    image = message(0x40, bytes(range(32))) + message(0x41, bytes(20)) + message(0x42)
    return {
        "three-messages": image,
        "missing-end": image + HEADER + bytes([0x43, 1, 2]),
        "one-message": message(0x40, b"\x01\x02\x03"),
    }


def identity_seeds():
    return {
        "identity": b"<id>QV2 v1.2</id>\x00",
        "identity-trailing-bytes": b"<id>QV2</id>\x00garbage",
        "identity-empty": b"<id></id>\x00",
    }


def config_seeds():
    buttons = {str(row): [-1] * 8 for row in range(384)}
    buttons["0"] = [2103, 5, -1, -1, -1, -1, -1, -1]
    buttons["200"] = [1, 2, 3, 4, 5, 6, 7, 8]
    full = {"MIDIButtons": buttons, "QV2Effects1": [1, 2, 3, 4, 5, 6, 7, 8], "QV2Effects2": [-1] * 8}
    small = {"MIDIButtons": {"0": [1, -1, -1, -1, -1, -1, -1, -1], "383": [30000] * 8}}
    return {
        "full": json.dumps(full).encode(),
        "two-rows": json.dumps(small).encode(),
        "effects-only": json.dumps({"QV2Effects1": [1] * 8, "QV2Effects2": [2] * 8}).encode(),
        # Texts that once ran the framework's parser off its text or its stack.
        "ends-in-minus": b'{"MIDIButtons": {"0": [1, -',
        "deep-nesting": b"[" * 300 + b"]" * 300,
        "huge-numbers": b'{"MIDIButtons": {"0": [99999999999999999999999, 1e99999999999, 5]}}',
    }


CORPORA = {
    "ReplyDispatcherFuzzer": dispatcher_seeds,
    "NetTrackStatusFuzzer": status_seeds,
    "DeviceSettingsFuzzer": settings_seeds,
    "FirmwareStreamFuzzer": firmware_seeds,
    "IdentityReplyFuzzer": identity_seeds,
    "ConfigLoaderFuzzer": config_seeds,
}


def main():
    root = pathlib.Path(__file__).resolve().parent / "corpus"
    for target, seeds in CORPORA.items():
        directory = root / target
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir(parents=True)
        for name, data in seeds().items():
            (directory / name).write_bytes(data)


if __name__ == "__main__":
    main()
