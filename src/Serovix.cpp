// The natives of quelmar.io.Serovix. Each one refuses the handle -1 before anything else, makes
// its platform call, leaves the outcome in cacheLastError and as the calling thread's code, and
// returns a plain value; none throws.

#include "quelmar_io_Serovix.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/comm.h"

namespace {

// The code of the last failed platform call made by any native, 0 after a success. One value
// for the whole process, as the Java side expects; only getLastError reads it.
//
// Besides it, each native leaves the calling thread's own code describing that call: the code
// of its failure, or 0 after its success, so that an older failure of the thread is not
// reported again (getLastError lets the thread's code win over the cache).
std::atomic<jint> cacheLastError{0};

constexpr jlong kNoPort = -1;  // INVALID_HANDLE_VALUE as Java sees it
constexpr jint kOk = 1;
constexpr jint kFailed = -1;
constexpr jint kNothing = 0;

void cacheError(DWORD code) {
    cacheLastError.store(static_cast<jint>(code), std::memory_order_relaxed);
}

// Leaves `code` as the outcome of the native: in the cache and as the thread's own code.
void report(DWORD code) {
    cacheError(code);
    SetLastError(code);
}

// Records the outcome of the platform call just made, reading its code before anything else
// can change it, and tells whether it succeeded.
bool recorded(BOOL ok) {
    report(ok ? ERROR_SUCCESS : GetLastError());
    return ok != FALSE;
}

// Puts the thread's code back, at the end of its scope, as it was at its start: around the host's
// calls made after the platform's (the JVM's own system calls may change the code), and around
// errorMessage, whose own lookup is nothing the caller asked to hear about.
class ThreadCodeKept {
public:
    ThreadCodeKept() : code_(GetLastError()) {}
    ~ThreadCodeKept() { SetLastError(code_); }
    ThreadCodeKept(const ThreadCodeKept&) = delete;
    ThreadCodeKept& operator=(const ThreadCodeKept&) = delete;

private:
    const DWORD code_;
};

jboolean truth(bool ok) { return ok ? JNI_TRUE : JNI_FALSE; }

// Where a pointer is narrower than a Java long, a value that no pointer can hold names no port:
// the platform gets INVALID_HANDLE_VALUE and refuses it, where a handle cut short might name
// another port.
HANDLE toHandle(jlong port) {
    const auto value = static_cast<intptr_t>(port);
    return value == port ? reinterpret_cast<HANDLE>(value) : INVALID_HANDLE_VALUE;
}

jlong toPort(HANDLE handle) { return static_cast<jlong>(reinterpret_cast<intptr_t>(handle)); }

// Scratch memory for one call: on the stack when small, otherwise exactly the size asked for
// from the heap. Empty when the heap has none to give.
template <typename T, size_t StackCount>
class Scratch {
public:
    explicit Scratch(size_t count)
        : heap_(count > StackCount ? new (std::nothrow) T[count] : nullptr),
          data_(count > StackCount ? heap_ : stack_) {}
    ~Scratch() { delete[] heap_; }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    T* data() const { return data_; }

private:
    T stack_[StackCount];
    T* heap_;
    T* data_;
};

using TransferBuffer = Scratch<jbyte, 8192>;

// Hands five values to Java as a new int[5], or null with the host's exception pending.
jintArray newSettingsArray(JNIEnv* env, const jint (&values)[5]) {
    const ThreadCodeKept kept;
    jintArray array = env->NewIntArray(5);
    if (array == nullptr) return nullptr;
    jint* elements = env->GetIntArrayElements(array, nullptr);
    if (elements == nullptr) return nullptr;
    for (int i = 0; i < 5; ++i) elements[i] = values[i];
    env->ReleaseIntArrayElements(array, elements, 0);
    return array;
}

// The argument checks shared by writeSerial and readSerial, in their order. Returns true when
// the transfer may go ahead, otherwise false with the native's result in `result`.
bool transferAllowed(JNIEnv* env, jlong port, jbyteArray array, jint offset, jint length,
                     jint& result) {
    if (port == kNoPort) {
        result = kFailed;
        return false;
    }
    if (length <= 0 || array == nullptr) {
        result = kNothing;
        return false;
    }
    if (offset < 0) {
        result = kFailed;
        return false;
    }
    const jsize arrayLength = env->GetArrayLength(array);
    if (arrayLength == 0) {
        result = kNothing;
        return false;
    }
    if (static_cast<int64_t>(offset) + length > arrayLength) {
        result = kFailed;
        return false;
    }
    return true;
}

// The system's text for a code, converted from the ANSI code page so that any language reaches
// Java intact. Null when the conversion fails or the host cannot make the string.
jstring newJavaString(JNIEnv* env, LPCSTR text, DWORD length) {
    const int bytes = static_cast<int>(length);
    const int chars = MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0);
    if (chars <= 0) return nullptr;
    Scratch<WCHAR, 512> wide(static_cast<size_t>(chars));
    if (wide.data() == nullptr) return nullptr;
    if (MultiByteToWideChar(CP_ACP, 0, text, bytes, wide.data(), chars) != chars) return nullptr;
    return env->NewString(reinterpret_cast<const jchar*>(wide.data()), chars);
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_quelmar_io_Serovix_openSerialPort(JNIEnv* env, jclass,
                                                                jstring portName) {
    cacheError(ERROR_SUCCESS);
    if (portName == nullptr) return kNoPort;
    const char* name = env->GetStringUTFChars(portName, nullptr);
    if (name == nullptr) return kNoPort;
    HANDLE port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    recorded(port != INVALID_HANDLE_VALUE ? TRUE : FALSE);
    {
        const ThreadCodeKept kept;
        env->ReleaseStringUTFChars(portName, name);
    }
    return toPort(port);
}

JNIEXPORT jboolean JNICALL Java_quelmar_io_Serovix_closePort(JNIEnv*, jclass, jlong port) {
    if (port == kNoPort) return JNI_FALSE;
    return truth(recorded(CloseHandle(toHandle(port))));
}

JNIEXPORT jint JNICALL Java_quelmar_io_Serovix_getLastError(JNIEnv*, jclass) {
    // The thread's own live code wins over the one cached by any thread.
    const DWORD live = GetLastError();
    const jint cached = cacheLastError.exchange(0, std::memory_order_relaxed);
    return live != ERROR_SUCCESS ? static_cast<jint>(live) : cached;
}

JNIEXPORT jstring JNICALL Java_quelmar_io_Serovix_errorMessage(JNIEnv* env, jclass, jint code) {
    if (code == 0) return nullptr;
    const ThreadCodeKept kept;  // a code without text is no failure of the caller's
    LPSTR text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, static_cast<DWORD>(code), LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0,
        nullptr);
    if (length == 0 || text == nullptr) return nullptr;  // no text for this code
    jstring message = newJavaString(env, text, length);
    LocalFree(text);
    return message;
}

JNIEXPORT jboolean JNICALL Java_quelmar_io_Serovix_setSerialParams(JNIEnv*, jclass, jlong port,
                                                                    jint baudRate, jint dataBits,
                                                                    jint stopBits, jint parity,
                                                                    jint handshake) {
    if (port == kNoPort) return JNI_FALSE;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!recorded(GetCommState(toHandle(port), &dcb))) return JNI_FALSE;

    bool changed = false;
    if (baudRate != -1 && static_cast<DWORD>(baudRate) != dcb.BaudRate) {
        dcb.BaudRate = static_cast<DWORD>(baudRate);
        changed = true;
    }
    if (stopBits != -1 && static_cast<BYTE>(stopBits) != dcb.StopBits) {
        dcb.StopBits = static_cast<BYTE>(stopBits);
        changed = true;
    }
    if (dataBits != -1) {
        const BYTE byteSize = (dataBits < 5 || dataBits > 8) ? 8 : static_cast<BYTE>(dataBits);
        if (byteSize != dcb.ByteSize) {
            dcb.ByteSize = byteSize;
            changed = true;
        }
    }
    if (parity != -1 && parity != dcb.Parity) {
        dcb.Parity = static_cast<BYTE>(parity);
        changed = true;
    }
    if (handshake == 0) {
        dcb.fOutxCtsFlow = 0;
        dcb.fOutxDsrFlow = 0;
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fDsrSensitivity = 0;
        dcb.fTXContinueOnXoff = 0;
        dcb.fOutX = 0;
        dcb.fInX = 0;
        dcb.fRtsControl = RTS_CONTROL_DISABLE;
        dcb.XonLim = 0;
        dcb.XoffLim = 0;
        changed = true;
    }
    if (changed && !recorded(SetCommState(toHandle(port), &dcb))) return JNI_FALSE;
    return JNI_TRUE;
}

JNIEXPORT jintArray JNICALL Java_quelmar_io_Serovix_getSerialParams(JNIEnv* env, jclass,
                                                                     jlong port) {
    if (port == kNoPort) return nullptr;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!recorded(GetCommState(toHandle(port), &dcb))) return nullptr;
    const jint handshake = (dcb.fOutX ? 8 : 0) | (dcb.fInX ? 4 : 0) |
                           (dcb.fRtsControl == RTS_CONTROL_TOGGLE ? 2 : 0) |
                           (dcb.fDsrSensitivity ? 1 : 0);
    return newSettingsArray(env, {static_cast<jint>(dcb.BaudRate), dcb.ByteSize, dcb.StopBits,
                                  dcb.Parity, handshake});
}

JNIEXPORT jboolean JNICALL Java_quelmar_io_Serovix_setSerialTimeouts(
    JNIEnv*, jclass, jlong port, jint readInterval, jint readTotalMultiplier,
    jint readTotalConstant, jint writeTotalMultiplier, jint writeTotalConstant) {
    if (port == kNoPort) return JNI_FALSE;
    COMMTIMEOUTS timeouts{static_cast<DWORD>(readInterval), static_cast<DWORD>(readTotalMultiplier),
                          static_cast<DWORD>(readTotalConstant),
                          static_cast<DWORD>(writeTotalMultiplier),
                          static_cast<DWORD>(writeTotalConstant)};
    return truth(recorded(SetCommTimeouts(toHandle(port), &timeouts)));
}

JNIEXPORT jintArray JNICALL Java_quelmar_io_Serovix_getSerialTimeouts(JNIEnv* env, jclass,
                                                                       jlong port) {
    if (port == kNoPort) return nullptr;
    COMMTIMEOUTS timeouts{};
    if (!recorded(GetCommTimeouts(toHandle(port), &timeouts))) return nullptr;
    return newSettingsArray(env, {static_cast<jint>(timeouts.ReadIntervalTimeout),
                                  static_cast<jint>(timeouts.ReadTotalTimeoutMultiplier),
                                  static_cast<jint>(timeouts.ReadTotalTimeoutConstant),
                                  static_cast<jint>(timeouts.WriteTotalTimeoutMultiplier),
                                  static_cast<jint>(timeouts.WriteTotalTimeoutConstant)});
}

JNIEXPORT jboolean JNICALL Java_quelmar_io_Serovix_setDtrRts(JNIEnv*, jclass, jlong port,
                                                              jboolean dtr, jboolean rts) {
    if (port == kNoPort) return JNI_FALSE;
    // DTR first; RTS is left alone when DTR could not be set.
    return truth(recorded(EscapeCommFunction(toHandle(port), dtr ? SETDTR : CLRDTR)) &&
                 recorded(EscapeCommFunction(toHandle(port), rts ? SETRTS : CLRRTS)));
}

JNIEXPORT jboolean JNICALL Java_quelmar_io_Serovix_escapeComm(JNIEnv*, jclass, jlong port,
                                                               jint code) {
    if (port == kNoPort) return JNI_FALSE;
    return truth(recorded(EscapeCommFunction(toHandle(port), static_cast<DWORD>(code))));
}

JNIEXPORT jint JNICALL Java_quelmar_io_Serovix_getSerialModemStatus(JNIEnv*, jclass, jlong port) {
    if (port == kNoPort) return kFailed;
    DWORD status = 0;
    if (!recorded(GetCommModemStatus(toHandle(port), &status))) return kFailed;
    return static_cast<jint>(status);
}

// Only the bytes of [offset, offset + length) cross between Java and the port, so a transfer
// never copies, or writes back over, the rest of the array.
JNIEXPORT jint JNICALL Java_quelmar_io_Serovix_writeSerial(JNIEnv* env, jclass, jlong port,
                                                            jbyteArray data, jint offset,
                                                            jint length) {
    jint result = kNothing;
    if (!transferAllowed(env, port, data, offset, length, result)) return result;
    TransferBuffer buffer(static_cast<size_t>(length));
    if (buffer.data() == nullptr) {
        report(ERROR_NOT_ENOUGH_MEMORY);
        return kFailed;
    }
    env->GetByteArrayRegion(data, offset, length, buffer.data());
    DWORD written = 0;
    if (!recorded(WriteFile(toHandle(port), buffer.data(), static_cast<DWORD>(length), &written,
                            nullptr)))
        return kFailed;
    return static_cast<jint>(written);
}

JNIEXPORT jint JNICALL Java_quelmar_io_Serovix_readSerial(JNIEnv* env, jclass, jlong port,
                                                           jbyteArray buffer, jint offset,
                                                           jint length) {
    jint result = kNothing;
    if (!transferAllowed(env, port, buffer, offset, length, result)) return result;
    TransferBuffer received(static_cast<size_t>(length));
    if (received.data() == nullptr) {
        report(ERROR_NOT_ENOUGH_MEMORY);
        return kFailed;
    }
    DWORD count = 0;
    if (!recorded(ReadFile(toHandle(port), received.data(), static_cast<DWORD>(length), &count,
                           nullptr)))
        return kNothing;
    if (count > 0) {
        const ThreadCodeKept kept;
        env->SetByteArrayRegion(buffer, offset, static_cast<jsize>(count), received.data());
    }
    return static_cast<jint>(count);
}

JNIEXPORT jint JNICALL Java_quelmar_io_Serovix_putSerial(JNIEnv*, jclass, jlong port, jbyte value) {
    if (port == kNoPort) return kFailed;
    DWORD written = 0;
    if (!recorded(WriteFile(toHandle(port), &value, 1, &written, nullptr))) return kFailed;
    // A byte that the write timeouts kept from going out was not sent: -1 with the code 0.
    return written == 1 ? kOk : kFailed;
}

JNIEXPORT jint JNICALL Java_quelmar_io_Serovix_getSerial(JNIEnv*, jclass, jlong port) {
    if (port == kNoPort) return kFailed;
    unsigned char value = 0;
    DWORD count = 0;
    if (!recorded(ReadFile(toHandle(port), &value, 1, &count, nullptr))) return kFailed;
    // Nothing arrived before the read timeouts ran out: -1 with the code 0.
    return count == 1 ? static_cast<jint>(value) : kFailed;
}

JNIEXPORT jboolean JNICALL Java_quelmar_io_Serovix_flushSerial(JNIEnv*, jclass, jlong port) {
    if (port == kNoPort) return JNI_FALSE;
    return truth(recorded(FlushFileBuffers(toHandle(port))));
}

JNIEXPORT jboolean JNICALL Java_quelmar_io_Serovix_purgeSerialPort(JNIEnv*, jclass, jlong port,
                                                                    jint flags) {
    if (port == kNoPort) return JNI_FALSE;
    return truth(recorded(PurgeComm(toHandle(port), static_cast<DWORD>(flags))));
}

}  // extern "C"
