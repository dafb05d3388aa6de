#!/usr/bin/python3
"""The round trip of the link: python3 round_trip.py HOST PORT, against an echo service. Waits up
to 20 s for the link to carry a connection, then times 20 one-byte echoes."""
import socket
import statistics
import sys
import time

ECHOES = 20


def main():
    host, port = sys.argv[1], int(sys.argv[2])
    deadline = time.monotonic() + 20
    while True:
        try:
            link = socket.create_connection((host, port), timeout=2)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise SystemExit('no connection to {}:{}'.format(host, port))
            time.sleep(0.2)
    link.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    link.settimeout(10)
    times = []
    for _ in range(ECHOES):
        start = time.monotonic()
        link.sendall(b'x')
        if link.recv(1) != b'x':
            raise SystemExit('the echo differs')
        times.append((time.monotonic() - start) * 1000)
    link.close()
    print('slow_link: the link round trip: min {:.0f} ms, median {:.0f} ms, max {:.0f} ms '
          '({} echoes)'.format(min(times), statistics.median(times), max(times), ECHOES))


if __name__ == '__main__':
    main()
