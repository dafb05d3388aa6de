package quelmar.io;

/**
 * What {@link SerialPort#configure} does with handshaking. The natives can switch all handshaking
 * off but never on: there is no hardware or XON/XOFF flow control to ask for, only to leave as the
 * system (or an earlier user of the port) set it.
 */
public enum FlowControl {
    /** All handshaking off: no CTS/RTS or DSR/DTR flow control, no XON/XOFF, DTR and RTS low. */
    NONE,
    /** Handshaking left as the system has it; {@link LineSettings#handshake()} tells part of it. */
    SYSTEM
}
