"""An NMEA 0183 receiver on a serial device: GGA and RMC sentences at 10 Hz.

Usage: nmea_stream.py DEVICE SECONDS SEED
Each sentence carries its number in its time field (hhmmss.ss counts tenths of a second) and
its checksum, ends in CRLF, and goes out cut at a random place, the pieces written apart, now
and then two sentences in one write. Prints "ready", then the count of sentences once done.
"""
import os
import random
import sys
import time
import tty


def sentence(body):
    checksum = 0
    for byte in body.encode("ascii"):
        checksum ^= byte
    return "$%s*%02X\r\n" % (body, checksum)


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    seconds = float(sys.argv[2])
    rng = random.Random(int(sys.argv[3]))
    print("ready", flush=True)
    time.sleep(0.5)
    count = 0
    start = time.monotonic()
    tick = 0
    while time.monotonic() - start < seconds:
        stamp = "%06d.%02d" % (tick // 10, (tick % 10) * 10)
        gga = sentence("GPGGA,%s,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,%d" % (stamp, count))
        rmc = sentence("GPRMC,%s,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W,%d" % (stamp, count + 1))
        count += 2
        out = (gga + rmc).encode("ascii")
        cut = rng.randrange(1, len(out))
        os.write(fd, out[:cut])
        time.sleep(rng.uniform(0, 0.02))
        os.write(fd, out[cut:])
        tick += 1
        time.sleep(max(0, start + tick * 0.1 - time.monotonic()))
    print(count, flush=True)


main()
