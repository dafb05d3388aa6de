"""An SCPI-style instrument on a serial device: answers each line it reads.

Usage: instrument_simulator.py DEVICE SEED
"*IDN?" answers "QUELMAR,SIM,0,1.0"; "MEAS? n" answers "n,<n * 1.5>". Each answer ends in CRLF
and is written in pieces, with pauses of up to 120 ms inside the line, as slow firmware does.
It prints "ready" once it listens, and runs until the device goes away or it is killed.
"""
import os
import random
import sys
import termios
import time
import tty


def answer(query):
    if query == "*IDN?":
        return "QUELMAR,SIM,0,1.0"
    if query.startswith("MEAS? "):
        n = int(query[6:])
        return "%d,%.1f" % (n, n * 1.5)
    return "ERR unknown: " + query


def main():
    fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd)
    termios.tcsetattr(fd, termios.TCSANOW, termios.tcgetattr(fd))
    rng = random.Random(int(sys.argv[2]))
    print("ready", flush=True)
    pending = b""
    while True:
        data = os.read(fd, 4096)
        if not data:
            return
        pending += data
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            reply = (answer(line.decode("ascii").strip()) + "\r\n").encode("ascii")
            cut = rng.randrange(0, len(reply))
            os.write(fd, reply[:cut])
            if rng.random() < 0.5:
                time.sleep(rng.uniform(0, 0.12))
            os.write(fd, reply[cut:])


main()
