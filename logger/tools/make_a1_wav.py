#!/usr/bin/env python3
"""Writes the short alarm sound A1.WAV: two beeps, 16-bit mono PCM.

usage: make_a1_wav.py OUTPUT [--seconds S] [--rate HZ]
"""
import argparse
import math
import os
import struct
import sys
import tempfile
import wave


def samples(seconds: float, rate: int):
    # Two tones of 880 Hz with a gap, each faded in and out so the device
    # starts and stops without a click.
    total = int(seconds * rate)
    beep = total * 2 // 5
    fade = max(1, rate // 200)
    for i in range(total):
        position = i if i < beep else i - (total - beep)
        if i >= beep and i < total - beep:
            yield 0
            continue
        envelope = min(1.0, position / fade, (beep - position) / fade)
        yield int(12000 * envelope * math.sin(2 * math.pi * 880 * i / rate))


def main() -> int:
    parser = argparse.ArgumentParser(description="Write the alarm sound A1.WAV.")
    parser.add_argument("output", help="path of the WAV file to write")
    parser.add_argument("--seconds", type=float, default=0.5)
    parser.add_argument("--rate", type=int, default=22050)
    args = parser.parse_args()
    if not 0.05 <= args.seconds <= 10 or not 8000 <= args.rate <= 96000:
        print("make_a1_wav: seconds must be 0.05-10 and rate 8000-96000", file=sys.stderr)
        return 2

    folder = os.path.dirname(os.path.abspath(args.output))
    data = b"".join(struct.pack("<h", s) for s in samples(args.seconds, args.rate))
    # Written beside the target and renamed, so a player never finds half a file.
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".A1-", suffix=".wav")
    try:
        with os.fdopen(fd, "wb") as raw, wave.open(raw, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(args.rate)
            out.writeframes(data)
        os.replace(temporary, args.output)
    except BaseException:
        os.unlink(temporary)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
