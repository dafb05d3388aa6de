"""Lines read by pyserial's readline(). Prints the lines per second from the first line's end to
the last's.

Usage: pyserial_lines.py DEVICE COUNT
"""
import sys
import time

import serial


def main():
    port = serial.Serial(sys.argv[1], timeout=5)
    count = int(sys.argv[2])
    port.readline()
    start = time.monotonic()
    for _ in range(count):
        port.readline()
    print("%.1f" % (count / (time.monotonic() - start)), flush=True)


main()
