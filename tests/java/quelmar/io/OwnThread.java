package quelmar.io;

import java.lang.reflect.Method;
import java.time.Duration;
import org.junit.jupiter.api.extension.ExtensionContext;
import org.junit.jupiter.api.extension.InvocationInterceptor;
import org.junit.jupiter.api.extension.ReflectiveInvocationContext;

/**
 * Runs each test, and each set-up and tear-down, on a new thread. The platform error code is per
 * thread and lasts until the thread's next native call, so a thread that ran an earlier test could
 * still report that test's last code as live; a new thread starts at 0. It also bounds them, so that a call that
 * never returns fails its test instead of hanging the run.
 */
final class OwnThread implements InvocationInterceptor {
    private static final Duration TEST_LIMIT = Duration.ofMinutes(1);
    private static final Duration SET_UP_LIMIT = Duration.ofSeconds(30);

    @Override
    public void interceptTestMethod(Invocation<Void> invocation,
            ReflectiveInvocationContext<Method> test, ExtensionContext context) throws Throwable {
        runOnOwnThread(invocation, context, TEST_LIMIT);
    }

    @Override
    public void interceptTestTemplateMethod(Invocation<Void> invocation,
            ReflectiveInvocationContext<Method> test, ExtensionContext context) throws Throwable {
        runOnOwnThread(invocation, context, TEST_LIMIT);
    }

    @Override
    public void interceptBeforeEachMethod(Invocation<Void> invocation,
            ReflectiveInvocationContext<Method> setUp, ExtensionContext context) throws Throwable {
        runOnOwnThread(invocation, context, SET_UP_LIMIT);
    }

    @Override
    public void interceptAfterEachMethod(Invocation<Void> invocation,
            ReflectiveInvocationContext<Method> tearDown, ExtensionContext context)
            throws Throwable {
        runOnOwnThread(invocation, context, SET_UP_LIMIT);
    }

    private static void runOnOwnThread(Invocation<Void> invocation, ExtensionContext context,
            Duration limit) throws Exception {
        OtherThread.start(context.getDisplayName(), () -> {
            try {
                return invocation.proceed();
            } catch (Exception | Error e) {
                throw e;
            } catch (Throwable t) {
                throw new IllegalStateException(t);
            }
        }).result(limit);
    }
}
