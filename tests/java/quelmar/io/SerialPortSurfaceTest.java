package quelmar.io;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.Closeable;
import java.lang.reflect.Constructor;
import java.lang.reflect.Member;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;

/** What users see of SerialPort: a final class, with no plumbing for kinds of port on show. */
class SerialPortSurfaceTest {
    @Test
    void serialPortIsAFinalCloseableWithNothingProtectedAndNoConstructorOnShow() throws Exception {
        final Class<SerialPort> port = SerialPort.class;
        assertTrue(Modifier.isFinal(port.getModifiers()), "final");
        assertTrue(Closeable.class.isAssignableFrom(port), "Closeable");
        assertEquals(0, port.getMethod("close").getExceptionTypes().length, "close() throws nothing checked");
        final List<Member> members = new ArrayList<>();
        members.addAll(Arrays.asList(port.getDeclaredConstructors()));
        members.addAll(Arrays.asList(port.getDeclaredMethods()));
        members.addAll(Arrays.asList(port.getDeclaredFields()));
        for (Member member : members) {
            final int modifiers = member.getModifiers();
            assertFalse(Modifier.isProtected(modifiers), () -> "protected: " + member);
            if (member instanceof Constructor<?>) {
                assertFalse(Modifier.isPublic(modifiers), () -> "a public constructor: " + member);
            }
        }
    }
}
