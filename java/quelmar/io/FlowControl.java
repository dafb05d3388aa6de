package quelmar.io;

/**
 * What {@link SerialPort#configure} does with handshaking. The natives can switch all handshaking
 * off but never on: there is no hardware or XON/XOFF flow control to ask for, only to leave as the
 * system (or an earlier user of the port) set it: see {@link #SYSTEM}.
 */
public enum FlowControl {
    /**
     * All handshaking off: no CTS/RTS or DSR/DTR flow control, no XON/XOFF. DTR and RTS stay as
     * the user set them (high after open), but the first configure with NONE may pulse them low
     * for a moment: switching handshaking off lowers them on some systems and drivers, and the
     * port raises them again at once.
     */
    NONE,
    /**
     * Handshaking left as the system has it; {@link LineSettings#handshake()} tells part of it.
     * This is the way to RTS/CTS or XON/XOFF flow control: switch it on with the system's tool
     * before the port is opened (on Linux {@code stty -F /dev/ttyUSB0 crtscts}, or
     * {@code ixon ixoff}; on Windows {@code mode COM3 octs=on rts=hs}, or {@code xon=on}), then
     * configure with SYSTEM.
     */
    SYSTEM
}
