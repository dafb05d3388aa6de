"""pyserial's RFC 2217 client against `serovix serve`: python3 serve_pyserial.py URL FAR SERVED.

FAR is the other end of the served pseudo-terminal pair, SERVED the served end (for stty). Prints
one line per check and exits 1 at the first that fails.
"""
import os
import random
import subprocess
import sys
import threading
import time

import serial

url, far_name, served_name = sys.argv[1:4]
far = os.open(far_name, os.O_RDWR | os.O_NOCTTY)


def check(what, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (": " + detail if detail and not ok else ""))
    if not ok:
        sys.exit(1)


def read_far(count, seconds=30):
    got = bytearray()
    end = time.monotonic() + seconds
    while len(got) < count and time.monotonic() < end:
        got += os.read(far, count - len(got))
    return bytes(got)


def write_far(data):
    view = memoryview(data)
    while view:
        view = view[os.write(far, view):]


def read_client(port, count, seconds=30):
    got = bytearray()
    end = time.monotonic() + seconds
    while len(got) < count and time.monotonic() < end:
        got += port.read(count - len(got))
    return bytes(got)


def carried(port, data):
    """data from the client to the far end, then back; True when both arrive unchanged."""
    at_far = {}
    reader = threading.Thread(target=lambda: at_far.update(data=read_far(len(data))))
    reader.start()
    port.write(data)
    port.flush()
    reader.join()
    writer = threading.Thread(target=write_far, args=(data,))
    writer.start()
    back = read_client(port, len(data))
    writer.join()
    return at_far["data"] == data and back == data


def stty(*what):
    return subprocess.run(["stty", "-F", served_name, *what], check=True,
                          capture_output=True, text=True).stdout


def refused(action):
    try:
        action()
    except ValueError as e:
        return "rejected" in str(e)
    return False


port = serial.serial_for_url(url, baudrate=115200, timeout=1)
check("every byte value each way", carried(port, bytes(range(256))))
check("1 MiB each way", carried(port, random.Random(1).randbytes(1 << 20)))

port.baudrate = 57600
port.stopbits = serial.STOPBITS_TWO
check("57600 baud on the port", stty("speed").strip() == "57600", stty("speed"))
check("2 stop bits on the port", " cstopb" in stty("-a"), stty("-a"))
# A pseudo-terminal keeps 8 data bits: the answer says so, and pyserial takes it as a refusal.
check("7 data bits refused", refused(lambda: setattr(port, "bytesize", serial.SEVENBITS)))
check("8 data bits kept", " cs8" in stty("-a"), stty("-a"))
port.bytesize = serial.EIGHTBITS

port.send_break(0.1)
# A pseudo-terminal has no DTR or RTS: lowering them is refused.
check("DTR off refused", refused(lambda: setattr(port, "dtr", False)))
check("RTS off refused", refused(lambda: setattr(port, "rts", False)))

write_far(b"stale")
time.sleep(0.5)
port.reset_input_buffer()
port.reset_output_buffer()
write_far(b"fresh")
check("purged input, then only what came after", read_client(port, 5) == b"fresh")

try:
    serial.serial_for_url(url, timeout=1)
    check("a second client refused", False)
except serial.SerialException:
    check("a second client refused", True)
port.close()

again = serial.serial_for_url(url, baudrate=115200, timeout=1)
check("the next client served at once", carried(again, bytes(range(256))))
again.close()
