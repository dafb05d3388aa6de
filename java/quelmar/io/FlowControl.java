package quelmar.io;

/**
 * What {@link SerialPort#configure} does with handshaking. The natives can switch all handshaking
 * off but never on: there is no hardware or XON/XOFF flow control to ask for, only to leave as the
 * system (or an earlier user of the port) set it. To have RTS/CTS or XON/XOFF flow control, switch
 * it on before opening the port (on Linux {@code stty -F /dev/ttyUSB0 crtscts}, or
 * {@code ixon ixoff}) and configure with {@link #SYSTEM}.
 */
public enum FlowControl {
    /**
     * All handshaking off: no CTS/RTS or DSR/DTR flow control, no XON/XOFF. DTR and RTS stay as
     * last set ({@link SerialPort#setDtr}, {@link SerialPort#setRts}); the first configure that
     * switches handshaking off may pulse them, as it takes the lines from the handshake.
     */
    NONE,
    /** Handshaking left as the system has it; {@link LineSettings#handshake()} tells part of it. */
    SYSTEM
}
