"""pymodbus's own Modbus RTU server on a serial device: holding registers 0..99 hold 0..99.

Usage: modbus_rtu_server.py DEVICE
It prints "ready" just before it starts serving (so a client asks until it answers), and runs
until killed.
"""
import logging
import sys

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server import StartSerialServer
from pymodbus.transaction import ModbusRtuFramer


def main():
    logging.basicConfig(level=logging.ERROR)
    registers = ModbusSequentialDataBlock(0, list(range(101)))
    slave = ModbusSlaveContext(hr=registers, zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    print("ready", flush=True)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=sys.argv[1],
                      baudrate=115200, bytesize=8, parity="N", stopbits=1, timeout=1)


main()
