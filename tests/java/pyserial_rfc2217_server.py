#!/usr/bin/python3
"""Serves one device over RFC 2217 through pyserial's own server side, serial.rfc2217.PortManager,
one client at a time: python3 pyserial_rfc2217_server.py DEVICE ADDRESS PORT. Prints "listening"
once it listens. A pseudo-terminal has no modem lines, so the device keeps them itself, wired as a
loopback plug: DTR shows as DSR and CD, RTS as CTS; and settings it refuses are refused to the
client (the server answers with the old value) instead of ending the server."""
import socket
import sys
import termios
import threading

import serial
import serial.rfc2217

POLL_SECONDS = 0.05


class LoopbackLines(serial.Serial):
    """The pty, with modem lines kept here instead of asked of a driver that has none."""

    def _reconfigure_port(self, force_update=False):
        try:
            super()._reconfigure_port(force_update)
        except termios.error as e:
            raise ValueError('the device refuses the settings: {}'.format(e)) from e

    def _update_dtr_state(self):
        pass

    def _update_rts_state(self):
        pass

    @property
    def cts(self):
        return self._rts_state

    @property
    def dsr(self):
        return self._dtr_state

    @property
    def ri(self):
        return False

    @property
    def cd(self):
        return self._dtr_state


class Connection:
    """What PortManager writes its answers to."""

    def __init__(self, client):
        self.client = client

    def write(self, data):
        self.client.sendall(data)


def to_client(device, manager, client, connected):
    while connected.is_set():
        data = device.read(device.in_waiting or 1)
        try:
            if data:
                client.sendall(b''.join(manager.escape(data)))
            manager.check_modem_lines()
        except OSError:
            return


def serve(device, client):
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    manager = serial.rfc2217.PortManager(device, Connection(client))
    connected = threading.Event()
    connected.set()
    sending = threading.Thread(target=to_client, args=(device, manager, client, connected),
                               daemon=True)
    sending.start()
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            device.write(b''.join(manager.filter(data)))
    except OSError:
        pass
    finally:
        connected.clear()
        sending.join()
        client.close()


def main():
    path, address, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    device = LoopbackLines(path, baudrate=115200, timeout=POLL_SECONDS)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, port))
    listener.listen(1)
    print('listening', flush=True)
    while True:
        client, _ = listener.accept()
        serve(device, client)


if __name__ == '__main__':
    main()
