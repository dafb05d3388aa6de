"""pymodbus's own RTU client: functions 3 (4 registers) and 6 alternating, as the Java masters
do. Prints the transactions per second and the failures.

Usage: pymodbus_master.py DEVICE COUNT
"""
import sys
import time

from pymodbus.client import ModbusSerialClient


def main():
    client = ModbusSerialClient(method="rtu", port=sys.argv[1], baudrate=115200, timeout=1)
    client.connect()
    count = int(sys.argv[2])
    failures = 0
    start = time.monotonic()
    for i in range(count):
        if i % 2 == 0:
            reply = client.read_holding_registers(i % 40, 4, slave=1)
        else:
            reply = client.write_register(60 + i % 40, i, slave=1)
        if reply.isError():
            failures += 1
    print("%.1f %d" % (count / (time.monotonic() - start), failures), flush=True)


main()
