package quelmar.io.rfc2217;

/**
 * The COM port option's subnegotiations: the client's requests, and the server's messages, which
 * carry the request's code plus 100. A request with the value 0 asks for the current setting; the
 * server answers every request with the value it now has. Internal to Serovix, shared by its
 * network ports and its port server; the constants carry RFC 2217's names.
 */
public final class ComPort {
    private ComPort() {}

    public static final int SIGNATURE = 0;
    public static final int SET_BAUDRATE = 1;
    public static final int SET_DATASIZE = 2;
    public static final int SET_PARITY = 3;
    public static final int SET_STOPSIZE = 4;
    public static final int SET_CONTROL = 5;
    public static final int NOTIFY_LINESTATE = 6;
    public static final int NOTIFY_MODEMSTATE = 7;
    public static final int FLOWCONTROL_SUSPEND = 8;
    public static final int FLOWCONTROL_RESUME = 9;
    public static final int SET_LINESTATE_MASK = 10;
    public static final int SET_MODEMSTATE_MASK = 11;
    public static final int PURGE_DATA = 12;
    /** Added to a request's code in the server's messages. */
    public static final int SERVER = 100;

    /** The value that asks for the current setting instead of changing it. */
    public static final int CURRENT = 0;

    public static final int PARITY_NONE = 1;
    public static final int PARITY_ODD = 2;
    public static final int PARITY_EVEN = 3;
    public static final int PARITY_MARK = 4;
    public static final int PARITY_SPACE = 5;

    public static final int STOP_ONE = 1;
    public static final int STOP_TWO = 2;
    public static final int STOP_ONE_POINT_FIVE = 3;

    // SET-CONTROL values.
    public static final int FLOW_OUT_CURRENT = 0;
    public static final int FLOW_OUT_NONE = 1;
    public static final int FLOW_OUT_XON_XOFF = 2;
    public static final int FLOW_OUT_HARDWARE = 3;
    public static final int BREAK_CURRENT = 4;
    public static final int BREAK_ON = 5;
    public static final int BREAK_OFF = 6;
    public static final int DTR_CURRENT = 7;
    public static final int DTR_ON = 8;
    public static final int DTR_OFF = 9;
    public static final int RTS_CURRENT = 10;
    public static final int RTS_ON = 11;
    public static final int RTS_OFF = 12;
    public static final int FLOW_IN_CURRENT = 13;
    public static final int FLOW_IN_NONE = 14;
    public static final int FLOW_IN_XON_XOFF = 15;
    public static final int FLOW_IN_HARDWARE = 16;
    public static final int FLOW_OUT_DCD = 17;
    public static final int FLOW_IN_DTR = 18;
    public static final int FLOW_OUT_DSR = 19;

    /**
     * What a SET-CONTROL value is about, so that replies to requests about different things do
     * not pass for each other: outbound flow control, break, DTR, RTS, inbound flow control, or
     * anything else.
     */
    public static final int CONTROL_SUBJECTS = 6;

    public static int controlSubject(int value) {
        if (value <= FLOW_OUT_HARDWARE || value == FLOW_OUT_DCD || value == FLOW_OUT_DSR) return 0;
        if (value <= BREAK_OFF) return 1;
        if (value <= DTR_OFF) return 2;
        if (value <= RTS_OFF) return 3;
        if (value <= FLOW_IN_HARDWARE || value == FLOW_IN_DTR) return 4;
        return 5;
    }

    // NOTIFY-LINESTATE bits.
    public static final int LINE_FRAMING_ERROR = 0x08;
    public static final int LINE_PARITY_ERROR = 0x04;
    public static final int LINE_OVERRUN_ERROR = 0x02;
    public static final int LINE_ERRORS = LINE_FRAMING_ERROR | LINE_PARITY_ERROR | LINE_OVERRUN_ERROR;

    // NOTIFY-MODEMSTATE bits: the lines, and below them what changed.
    public static final int MODEM_CD = 0x80;
    public static final int MODEM_RI = 0x40;
    public static final int MODEM_DSR = 0x20;
    public static final int MODEM_CTS = 0x10;
    public static final int MODEM_CD_CHANGED = 0x08;
    public static final int MODEM_RI_ENDED = 0x04;
    public static final int MODEM_DSR_CHANGED = 0x02;
    public static final int MODEM_CTS_CHANGED = 0x01;
    public static final int MODEM_LINES_AND_CHANGES = 0xFF;

    // PURGE-DATA values, as the server sees them: it receives from the device what we read.
    public static final int PURGE_RECEIVED = 1;
    public static final int PURGE_TO_SEND = 2;

    /** A request with a one-byte value. */
    public static byte[] request(int command, int value) {
        return new byte[] {(byte) command, (byte) value};
    }

    /** SET-BAUDRATE, the rate as four bytes, most significant first; 0 asks for the current. */
    public static byte[] setBaudRate(int baudRate) {
        return new byte[] {(byte) SET_BAUDRATE, (byte) (baudRate >>> 24), (byte) (baudRate >>> 16),
                (byte) (baudRate >>> 8), (byte) baudRate};
    }

    private static final String[] NAMES = {"SIGNATURE", "SET-BAUDRATE", "SET-DATASIZE",
        "SET-PARITY", "SET-STOPSIZE", "SET-CONTROL", "NOTIFY-LINESTATE", "NOTIFY-MODEMSTATE",
        "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME", "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK",
        "PURGE-DATA"};

    /** A request in words, for messages: "SET-CONTROL 8". */
    public static String describe(byte[] request) {
        final int command = request[0] & 0xFF;
        final String words = name(command);
        if (command == SET_BAUDRATE) return words + " " + Reply.parse(reply(request)).value;
        return request.length > 1 ? words + " " + (request[1] & 0xFF) : words;
    }

    /**
     * A command's name, for messages.
     *
     * @param command the command, without the 100
     * @return its name in RFC 2217, "SET-CONTROL", or "command 42"
     */
    public static String name(int command) {
        return command >= 0 && command < NAMES.length ? NAMES[command] : "command " + command;
    }

    /** A NOTIFY-LINESTATE's error bits in words. */
    public static String describeLineError(int bits) {
        final StringBuilder words = new StringBuilder();
        if ((bits & LINE_OVERRUN_ERROR) != 0) words.append("overrun, ");
        if ((bits & LINE_PARITY_ERROR) != 0) words.append("parity error, ");
        if ((bits & LINE_FRAMING_ERROR) != 0) words.append("framing error, ");
        return "the server's device reported " + words.substring(0, words.length() - 2)
                + " here in the received bytes";
    }

    private static byte[] reply(byte[] request) {
        final byte[] reply = request.clone();
        reply[0] = (byte) (request[0] + SERVER);
        return reply;
    }

    /**
     * The server's message for a command: its code plus 100, and the value (four bytes for a
     * rate).
     *
     * @param command the command answered or notified, without the 100
     * @param value the value the server has, or notifies
     * @return the subnegotiation's payload
     */
    public static byte[] serverMessage(int command, int value) {
        return reply(command == SET_BAUDRATE ? setBaudRate(value) : request(command, value));
    }

    /**
     * A server's message: the request code it answers or notifies (without the 100), and its
     * value; or, read by the server, a client's request.
     */
    public static final class Reply {
        /** The command, without the 100. */
        public final int command;
        /** The value: the rate for SET-BAUDRATE, the byte for most, 0 for those without. */
        public final int value;

        /**
         * A message.
         *
         * @param command the command, without the 100
         * @param value its value
         */
        public Reply(int command, int value) {
            this.command = command;
            this.value = value;
        }

        /**
         * The server's message from a subnegotiation payload.
         *
         * @param payload what came between IAC SB 44 and IAC SE
         * @return the message, or null if it is none we know
         */
        public static Reply parse(byte[] payload) {
            return parse(payload, SERVER);
        }

        /**
         * A client's request from a subnegotiation payload: the server's side of {@link #parse}.
         *
         * @param payload what came between IAC SB 44 and IAC SE
         * @return the request, or null if it is none we know
         */
        public static Reply parseRequest(byte[] payload) {
            return parse(payload, 0);
        }

        private static Reply parse(byte[] payload, int offset) {
            if (payload.length == 0) return null;
            final int command = (payload[0] & 0xFF) - offset;
            final int values = payload.length - 1;
            switch (command) {
                case SET_BAUDRATE:
                    if (values != 4) return null;
                    return new Reply(command, (payload[1] & 0xFF) << 24 | (payload[2] & 0xFF) << 16
                            | (payload[3] & 0xFF) << 8 | (payload[4] & 0xFF));
                case SET_DATASIZE:
                case SET_PARITY:
                case SET_STOPSIZE:
                case SET_CONTROL:
                case NOTIFY_LINESTATE:
                case NOTIFY_MODEMSTATE:
                case SET_LINESTATE_MASK:
                case SET_MODEMSTATE_MASK:
                case PURGE_DATA:
                    if (values != 1) return null;
                    return new Reply(command, payload[1] & 0xFF);
                case FLOWCONTROL_SUSPEND:
                case FLOWCONTROL_RESUME:
                case SIGNATURE:
                    // The signature's text is of no use to a port; some peers send a value with
                    // the flow control messages.
                    return new Reply(command, 0);
                default:
                    return null;
            }
        }

        @Override
        public String toString() {
            return "reply " + command + " = " + value;
        }
    }
}
