#pragma once

/** Starts the network thread (once per run; later calls do nothing). It waits while the link mode
    is MIDI, then scans every adapter's network for a QV2, holds the exchange with the one that
    answers, and hands back to MIDI after every scan. */
void startNetworkLink();

/** Asks the network thread and its polling thread to stop, shuts their sockets down so that a
    blocked receive returns, and joins both. Returns within about 100 ms; safe to call when the link
    never started or has stopped already. */
void stopNetworkLink();

/** The network thread: checks every 500 ms until the link mode is network, scans, sets the mode back
    to MIDI and starts over; returns only when the link is stopped. */
void networkThreadMain();

/** One scan: waits 2 s, then discovery (and an exchange) on every broadcast address in turn. */
void scanNetwork();
