// A fake JVM as the natives see it: a JNIEnv whose function table holds the few JNI functions
// the natives may call; any other one aborts the test run. Strings and arrays are objects the
// host owns. It lends copies, as a JVM may, counts every loan and its release, bounds-checks
// the region calls, can refuse to lend or create (null, with an exception pending), and notes
// every use that a real JVM would punish.
#pragma once

#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/comm.h"

namespace fake {

// The JNI functions that a host may refuse, as a JVM out of memory does.
enum class Refusable { GetStringUTFChars, NewString, NewIntArray, GetIntArrayElements };

// What a JVM raises when it cannot lend or create.
inline const std::string kOutOfMemoryError = "java/lang/OutOfMemoryError";
inline const std::string kIndexOutOfBounds = "java/lang/ArrayIndexOutOfBoundsException";

struct Region {
    jsize start;
    jsize length;
    bool operator==(const Region& other) const {
        return start == other.start && length == other.length;
    }
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    JNIEnv* env();

    // Objects as the Java side hands them in.
    jstring newString(const std::u16string& text);
    jbyteArray newByteArray(std::vector<jbyte> elements);

    // The contents of objects the host made, to inspect or, like another Java thread, change.
    std::u16string text(jstring string) const;
    std::vector<jbyte>& elements(jbyteArray array);
    std::vector<jint> elements(jintArray array) const;

    // The next call of `function` returns null with an OutOfMemoryError pending.
    void refuse(Refusable function);
    // Every JNI call from now on leaves `code` as the thread's last error, as the JVM's own
    // system calls may.
    void overwriteLastErrorOnEveryCall(DWORD code);
    // The class of the pending exception, or "" when none is; clears it.
    std::string takeException();

    int loans() const;
    int returns() const;
    std::vector<jint> releaseModes() const;  // of array elements, in order
    int outstandingLoans() const;
    std::vector<Region> regionsRead() const;
    std::vector<Region> regionsWritten() const;
    // Uses a real JVM would punish: unknown references, releases of what was not lent, calls
    // with an exception pending, and the like.
    std::vector<std::string> violations() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace fake
