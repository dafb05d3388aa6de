#!/usr/bin/env python3
"""A relay between two ports for XMODEM and YMODEM with CRC-16: passes the receiver's bytes as
they are, and the sender's blocks whole, except that it spoils the first copy of each block
numbered in --corrupt (one data byte flipped) and drops the first copy of each in --drop. It
counts every block that passes from the sender, by number, and writes the counts to --counts
when the sender's side closes or on SIGTERM.

    modem_relay.py SENDER_PORT RECEIVER_PORT --corrupt 3,300 --drop 5 --counts FILE
"""
import argparse
import collections
import os
import select
import signal
import sys

SIZES = {0x01: 128, 0x02: 1024}

parser = argparse.ArgumentParser()
parser.add_argument("sender")
parser.add_argument("receiver")
parser.add_argument("--corrupt", default="")
parser.add_argument("--drop", default="")
parser.add_argument("--counts", required=True)
args = parser.parse_args()
corrupt = {int(n) for n in args.corrupt.split(",") if n}
drop = {int(n) for n in args.drop.split(",") if n}
sender = os.open(args.sender, os.O_RDWR | os.O_NOCTTY)
receiver = os.open(args.receiver, os.O_RDWR | os.O_NOCTTY)
counts = collections.Counter()
pending = b""
# Block numbers wrap at 256: the relay counts blocks by their place in the file, a repeat
# taking the place of the block before it.
last = -1


def write_counts(*_):
    with open(args.counts, "w") as out:
        for number in sorted(counts):
            out.write(f"{number} {counts[number]}\n")
    sys.exit(0)


signal.signal(signal.SIGTERM, write_counts)


def frames(data):
    """The sender's bytes cut into whole blocks and single bytes; what is not whole yet stays."""
    cut = []
    while data:
        size = SIZES.get(data[0])
        length = 1 if size is None else 3 + size + 2
        if len(data) < length:
            break
        cut.append(data[:length])
        data = data[length:]
    return cut, data


while True:
    ready = select.select([sender, receiver], [], [])[0]
    if receiver in ready:
        os.write(sender, os.read(receiver, 4096))
    if sender in ready:
        try:
            pending += os.read(sender, 4096)
        except OSError:
            write_counts()
        cut, pending = frames(pending)
        for frame in cut:
            # YMODEM's empty block 0 that ends the batch passes uncounted.
            if frame[0] in SIZES and not (frame[1] == 0 and frame[3] == 0 and last > 0):
                number = frame[1]
                if number == (last + 1) & 0xFF:
                    last += 1
                elif number != last & 0xFF:
                    last = number
                whole = last
                counts[whole] += 1
                if counts[whole] == 1 and whole in drop:
                    continue
                if counts[whole] == 1 and whole in corrupt:
                    frame = frame[:10] + bytes([frame[10] ^ 0x40]) + frame[11:]
            os.write(receiver, frame)
