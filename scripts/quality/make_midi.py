#!/usr/bin/env python3
"""Writes a one-track Standard MIDI File of a plain melody for one instrument.

usage: make_midi.py OUT.mid PROGRAM LOWEST_NOTE [NOTE_SECONDS [STEPS]]

PROGRAM is the General MIDI program (0-127), LOWEST_NOTE the MIDI note the
melody starts on; the tune walks up and down a major scale from there, one
note at a time with a short breath between notes. STEPS (comma-separated
semitones above the lowest note) replaces the tune, e.g. "0" for one note.
"""
import struct
import sys

# Scale steps above the lowest note, one per melody note.
MELODY = [0, 2, 4, 5, 7, 9, 7, 5, 4, 2, 0, 4, 7, 12, 7, 4, 0]
TICKS_PER_BEAT = 480
TEMPO_US = 500000  # 120 beats a minute: a beat is half a second


def var_len(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def main():
    if len(sys.argv) not in (4, 5, 6):
        sys.exit(__doc__)
    out, program, lowest = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    note_seconds = float(sys.argv[4]) if len(sys.argv) >= 5 else 0.5
    melody = [int(x) for x in sys.argv[5].split(",")] if len(sys.argv) == 6 else MELODY
    note_ticks = int(round(note_seconds / (TEMPO_US / 1e6) * TICKS_PER_BEAT))
    gap_ticks = note_ticks // 8
    events = bytearray()
    events += var_len(0) + b"\xFF\x51\x03" + TEMPO_US.to_bytes(3, "big")
    events += var_len(0) + bytes([0xC0, program])
    for i, step in enumerate(melody):
        note = lowest + step
        # Each note but the first waits for the breath after the one before.
        events += var_len(gap_ticks if i else 0) + bytes([0x90, note, 96])
        events += var_len(note_ticks - gap_ticks) + bytes([0x80, note, 64])
    events += var_len(TICKS_PER_BEAT) + b"\xFF\x2F\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_BEAT)
    track = b"MTrk" + struct.pack(">I", len(events)) + bytes(events)
    with open(out, "wb") as f:
        f.write(header + track)


if __name__ == "__main__":
    main()
