#!/usr/bin/env python3
"""Writes shutter.wav: a 60 ms two-stage click made of band-limited noise.

Run once; the result is committed. Deterministic (fixed seed), mono, 16-bit, 44.1 kHz.
"""
import math
import random
import struct
import wave

RATE = 44100
LENGTH = int(RATE * 0.060)
random.seed(1600)

samples = []
low = band = 0.0
for i in range(LENGTH):
    t = i / RATE
    # Two strikes: the shutter opening at 0 ms and closing at 32 ms, the second softer.
    envelope = math.exp(-t / 0.006)
    if t >= 0.032:
        envelope += 0.6 * math.exp(-(t - 0.032) / 0.005)
    noise = random.uniform(-1.0, 1.0)
    # A state-variable band-pass around 3 kHz takes the hiss off the noise.
    f = 2 * math.sin(math.pi * 3000 / RATE)
    low += f * band
    high = noise - low - 0.7 * band
    band += f * high
    samples.append(band * envelope)

peak = max(abs(s) for s in samples) or 1.0
# Fade the last 2 ms so the sound ends without a click of its own.
fade = int(RATE * 0.002)
for i in range(fade):
    samples[LENGTH - 1 - i] *= i / fade

with wave.open("shutter.wav", "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(RATE)
    out.writeframes(b"".join(struct.pack("<h", int(28000 * s / peak)) for s in samples))
