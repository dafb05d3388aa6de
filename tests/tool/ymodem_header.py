#!/usr/bin/env python3
"""A YMODEM sender of one block 0 with the name given (\\0 for a NUL): waits for the receiver's
'C' on the port, sends the block, and prints what came back within a few seconds, in hex."""
import binascii
import os
import select
import sys
import time

port, name = sys.argv[1], sys.argv[2].replace("\\0", "\0")
fd = os.open(port, os.O_RDWR | os.O_NOCTTY)


def read(seconds):
    got = b""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if select.select([fd], [], [], max(0, end - time.monotonic()))[0]:
            got += os.read(fd, 64)
    return got


deadline = time.monotonic() + 20
while b"C" not in read(0.5):
    if time.monotonic() > deadline:
        sys.exit("no request from the receiver")
data = (name.encode("utf-8") + b"\0" + b"10").ljust(128, b"\0")
crc = binascii.crc_hqx(data, 0)
os.write(fd, bytes([1, 0, 0xFF]) + data + bytes([crc >> 8, crc & 0xFF]))
print(read(3).hex())
