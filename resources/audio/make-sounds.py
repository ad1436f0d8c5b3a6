#!/usr/bin/env python3
"""Writes the program's three notification sounds (short mono 16-bit WAVs).

The tones are our own: plain sine notes with a soft attack and decay, so they
are short, quiet and free of clicks. Run from this folder to regenerate them.
"""
import math
import struct
import wave

RATE = 22050


def note(freq_start, freq_end, seconds, volume=0.35):
    count = int(RATE * seconds)
    attack = int(RATE * 0.008)
    samples = []
    phase = 0.0
    for i in range(count):
        t = i / count
        freq = freq_start + (freq_end - freq_start) * t
        phase += 2 * math.pi * freq / RATE
        envelope = min(1.0, i / attack) * (1.0 - t) ** 2
        samples.append(volume * envelope * math.sin(phase))
    return samples


def silence(seconds):
    return [0.0] * int(RATE * seconds)


def write(name, samples):
    with wave.open(name, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", int(s * 32767)) for s in samples))


write("pelto_incoming.wav", note(880, 880, 0.09) + silence(0.02) + note(1175, 1175, 0.16))
write("pelto_outgoing.wav", note(660, 700, 0.12))
write("pelto_destruct.wav", note(1200, 300, 0.32, volume=0.3))
