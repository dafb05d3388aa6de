// A JNI host just large enough to call the natives as a JVM would: strings, int arrays and byte
// arrays, with the checks a JVM makes on them. Whatever the natives do wrong with it (a region
// outside its array, a borrow given back twice or never) is kept as a fault for the test to show.
#pragma once

#include <jni.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

class FakeJniHost {
public:
    FakeJniHost();
    FakeJniHost(const FakeJniHost&) = delete;
    FakeJniHost& operator=(const FakeJniHost&) = delete;

    JNIEnv* env() { return &env_; }

    jstring newString(const std::string& utf8);
    jbyteArray newByteArray(std::vector<jbyte> bytes);

    std::wstring chars(jstring string) const;
    std::vector<jbyte> bytes(jbyteArray array) const;
    std::vector<jint> ints(jintArray array) const;

    // Faults seen since the last call, each with what was done wrong, and every borrow not given
    // back by then; an exception the host raised is cleared with them.
    std::vector<std::string> takeFaults();

private:
    struct HostString : _jstring {
        std::wstring chars;
    };
    template <typename Element, typename Handle>
    struct HostArray : Handle {
        std::vector<Element> elements;
    };
    using HostBytes = HostArray<jbyte, _jbyteArray>;
    using HostInts = HostArray<jint, _jintArray>;

    // Copies lent to the natives until they give them back.
    struct CharsLoan {
        jstring owner;
        std::string utf8;
    };
    struct IntsLoan {
        jintArray owner;
        std::vector<jint> elements;
    };

    struct Env : JNIEnv_ {
        FakeJniHost* host;
    };
    static FakeJniHost& of(JNIEnv* env) { return *static_cast<Env*>(env)->host; }

    HostString* findString(jobject object) const;
    HostBytes* findBytes(jobject object) const;
    HostInts* findInts(jobject object) const;
    HostBytes* byteRegion(jbyteArray array, jsize start, jsize length, const char* call);
    void fault(const std::string& what);

    static const char* JNICALL getStringUtfChars(JNIEnv* env, jstring string, jboolean* isCopy);
    static void JNICALL releaseStringUtfChars(JNIEnv* env, jstring string, const char* utf);
    static jstring JNICALL newStringFromChars(JNIEnv* env, const jchar* chars, jsize length);
    static jstring JNICALL newStringUtf(JNIEnv* env, const char* utf);
    static jintArray JNICALL newIntArray(JNIEnv* env, jsize length);
    static jint* JNICALL getIntArrayElements(JNIEnv* env, jintArray array, jboolean* isCopy);
    static void JNICALL releaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements,
                                                jint mode);
    static jsize JNICALL getArrayLength(JNIEnv* env, jarray array);
    static void JNICALL getByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                           jbyte* buffer);
    static void JNICALL setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                           const jbyte* buffer);
    static jboolean JNICALL exceptionCheck(JNIEnv* env);

    JNINativeInterface_ functions_{};
    Env env_{};
    std::vector<std::unique_ptr<HostString>> strings_;
    std::vector<std::unique_ptr<HostBytes>> byteArrays_;
    std::vector<std::unique_ptr<HostInts>> intArrays_;
    std::list<CharsLoan> charsLoans_;
    std::list<IntsLoan> intsLoans_;
    std::vector<std::string> faults_;
    bool exceptionPending_ = false;
};
