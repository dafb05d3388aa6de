#!/usr/bin/python3
"""pyserial's own RFC 2217 client on the link the Java client is measured on, for comparison:
python3 pyserial_client_rates.py URL DEVICE. Prints the round trip of a settings change and the
rates of 1 MiB each way; fails when a byte differs."""
import random
import statistics
import sys
import threading
import time

import serial

MEBIBYTE = 1 << 20
CHANGES = 8


def transfer(sender, receiver, data):
    """Seconds from the first byte written until the last one read; the bytes must be exact."""
    received = bytearray()
    start = time.monotonic()
    writer = threading.Thread(target=sender.write, args=(data,))
    writer.start()
    while len(received) < len(data):
        chunk = receiver.read(len(data) - len(received))
        if not chunk:
            raise SystemExit('only {} of {} bytes came'.format(len(received), len(data)))
        received += chunk
    took = time.monotonic() - start
    writer.join()
    if bytes(received) != data:
        raise SystemExit('the bytes differ')
    return took


def main():
    url, path = sys.argv[1], sys.argv[2]
    opened = time.monotonic()
    network = serial.serial_for_url(url, baudrate=115200, timeout=10)
    opened = time.monotonic() - opened
    device = serial.Serial(path, baudrate=115200, timeout=10)
    round_trips = []
    for change in range(CHANGES):
        start = time.monotonic()
        network.baudrate = 9600 if change % 2 else 19200
        round_trips.append(time.monotonic() - start)
    data = random.Random(2217).randbytes(MEBIBYTE)
    to_device = transfer(network, device, data)
    from_device = transfer(device, network, data)
    network.close()
    device.close()
    print('pyserial client: open {:.0f} ms; settings change {:.0f} ms (median of {}); '
          '1 MiB to the device {:.0f} KiB/s, from the device {:.0f} KiB/s'.format(
              opened * 1000, statistics.median(round_trips) * 1000, CHANGES,
              1024 / to_device, 1024 / from_device))


if __name__ == '__main__':
    main()
