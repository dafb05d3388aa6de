#!/usr/bin/env bash
# list with a USB adapter whose strings hold escape sequences: a sysfs of our own, with one
# ttyUSB9 below a USB device, mounted over /sys in a mount namespace of the tool's own. The table,
# --names and --json show every control character escaped; none reaches the terminal.
. "$(dirname "$0")/lib.sh"
unshare --mount true 2>/dev/null || fail "no mount namespace (unshare --mount needs CAP_SYS_ADMIN, as root)"

# The links the kernel makes: class/tty/ttyUSB9 into the device tree, a device link back up to
# the usb-serial port, drivers from bus/*/drivers.
sys=$work/sys
usb=$sys/devices/pci0000:00/0000:00:14.0/usb1/1-2
port=$usb/1-2:1.0/ttyUSB9
mkdir -p "$port/tty/ttyUSB9" "$sys/class/tty" "$sys/bus/usb/drivers/usb" "$sys/bus/usb/drivers/ftdi_sio" \
  "$sys/bus/usb-serial/drivers/ftdi_sio"
ln -s ../../../../../bus/usb/drivers/usb "$usb/driver"
ln -s ../../../../../../bus/usb/drivers/ftdi_sio "$usb/1-2:1.0/driver"
ln -s ../../../../../../../bus/usb-serial/drivers/ftdi_sio "$port/driver"
ln -s ../../../ttyUSB9 "$port/tty/ttyUSB9/device"
ln -s ../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB9/tty/ttyUSB9 "$sys/class/tty/ttyUSB9"
echo 0403 >"$usb/idVendor"
echo 6001 >"$usb/idProduct"
echo 00 >"$usb/1-2:1.0/bInterfaceNumber"
# Erase the row and write another in its place; set the window title; clear the screen with C1's
# own CSI (U+009B, in UTF-8).
printf 'Evil\033[2K\rFAKE ROW\n' >"$usb/manufacturer"
printf 'Gadget\033]0;owned\007 v2\n' >"$usb/product"
printf 'SN\302\2332J\177\n' >"$usb/serial"

listed() {
  unshare --mount --propagation private sh -c 'mount --bind "$1" /sys && shift && exec "$@"' sh "$sys" \
    "$serovix" list "$@" >"$work/out" 2>"$work/err" || fail "list $*: ended with $?: $(cat "$work/err")"
  ! LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]\|\xc2[\x80-\x9f]' "$work/out" \
    || fail "list $* printed control characters: $(od -c "$work/out")"
}

listed
cat "$work/out"
grep -Fqx 'PORT          DESCRIPTION                                        USB ID     SERIAL        BY-ID' <(head -1 "$work/out") \
  || fail "the table's heading is not as wide as its escaped cells: $(head -1 "$work/out")"
grep -Fqx '/dev/ttyUSB9  Gadget\x1b]0;owned\x07 v2 (Evil\x1b[2K\rFAKE ROW)  0403:6001  SN\x9b2J\x7f' <(sed -n 2p "$work/out") \
  || fail "the port's row is not escaped as expected: $(sed -n 2p "$work/out")"
[ "$(wc -l <"$work/out")" -eq 2 ] || fail "not one heading and one row: $(cat "$work/out")"

listed --names
[ "$(cat "$work/out")" = /dev/ttyUSB9 ] || fail "list --names said $(cat "$work/out")"

listed --json
grep -Fq '"manufacturer": "Evil\u001b[2K\rFAKE ROW"' "$work/out" || fail "--json: $(cat "$work/out")"
grep -Fq '"product": "Gadget\u001b]0;owned\u0007 v2"' "$work/out" || fail "--json: $(cat "$work/out")"
grep -Fq '"serialNumber": "SN\u009b2J\u007f"' "$work/out" || fail "--json: $(cat "$work/out")"
