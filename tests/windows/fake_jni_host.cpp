/*
 * Answers JNI calls in place of a JVM: the constructor fills a function table with static
 * functions, and each of them casts its env back to reach the host that owns it. Strings and
 * arrays are heap objects kept in the host's vectors until it is destroyed, and their addresses
 * are the handles passed around. A handle is looked up by address before its object is used, and
 * misuse goes into one fault list instead of stopping the run. Lent characters and elements wait
 * in loan lists until released; takeFaults turns the leftovers into faults and resets that state
 * for the next check.
 */
#include "fake_jni_host.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// Port names and messages are plain text here, where modified UTF-8 and UTF-8 agree.
std::wstring fromUtf8(const char* utf8) {
    // With -1 as the input length the count includes the terminating NUL: "COM7" gives 5 and an
    // empty text gives 1, so 0 can only mean that the conversion failed.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring chars(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, chars.data(), length);
    chars.pop_back();  // the terminating NUL
    return chars;
}

// Conversion stops at the first NUL, so a string that NewString built with a NUL inside is lent
// only up to that point.
std::string toUtf8(const std::wstring& chars) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, chars.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return {};
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, chars.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    utf8.pop_back();
    return utf8;
}

template <typename Host>
Host* find(const std::vector<std::unique_ptr<Host>>& objects, jobject object) {
    // Only addresses are compared and the handle is not dereferenced, so null, a foreign pointer
    // or a handle of another kind ends in nullptr instead of a bad read.
    for (const auto& candidate : objects)
        if (static_cast<jobject>(candidate.get()) == object) return candidate.get();
    return nullptr;
}

}  // namespace

// functions_ starts zeroed, so a JNI function without a line here is a null pointer, and a native
// that calls it would crash. Add the slot before a native starts to use another function.
FakeJniHost::FakeJniHost() {
    functions_.GetStringUTFChars = &getStringUtfChars;
    functions_.ReleaseStringUTFChars = &releaseStringUtfChars;
    functions_.NewString = &newStringFromChars;
    functions_.NewStringUTF = &newStringUtf;
    functions_.NewIntArray = &newIntArray;
    functions_.GetIntArrayElements = &getIntArrayElements;
    functions_.ReleaseIntArrayElements = &releaseIntArrayElements;
    functions_.GetArrayLength = &getArrayLength;
    functions_.GetByteArrayRegion = &getByteArrayRegion;
    functions_.SetByteArrayRegion = &setByteArrayRegion;
    functions_.ExceptionCheck = &exceptionCheck;
    env_.functions = &functions_;
    // A copied host would have an env that still led to the first one, hence the deleted copy
    // operations.
    env_.host = this;
}

jstring FakeJniHost::newString(const std::string& utf8) {
    strings_.push_back(std::make_unique<HostString>());
    strings_.back()->chars = fromUtf8(utf8.c_str());
    return strings_.back().get();
}

jbyteArray FakeJniHost::newByteArray(std::vector<jbyte> bytes) {
    byteArrays_.push_back(std::make_unique<HostBytes>());
    byteArrays_.back()->elements = std::move(bytes);
    return byteArrays_.back().get();
}

// An unknown handle gives the same empty result as an empty string and records no fault; bytes and
// ints do likewise.
std::wstring FakeJniHost::chars(jstring string) const {
    const HostString* host = findString(string);
    return host != nullptr ? host->chars : std::wstring();
}

std::vector<jbyte> FakeJniHost::bytes(jbyteArray array) const {
    const HostBytes* host = findBytes(array);
    return host != nullptr ? host->elements : std::vector<jbyte>();
}

std::vector<jint> FakeJniHost::ints(jintArray array) const {
    const HostInts* host = findInts(array);
    return host != nullptr ? host->elements : std::vector<jint>();
}

std::vector<std::string> FakeJniHost::takeFaults() {
    // One fault for each loan still open, so two unreleased strings add two equal lines.
    faults_.insert(faults_.end(), charsLoans_.size(), "string characters never released");
    faults_.insert(faults_.end(), intsLoans_.size(), "int array elements never released");
    // This also frees the lent memory. A release that comes later finds no loan and is itself
    // recorded as a fault.
    charsLoans_.clear();
    intsLoans_.clear();
    exceptionPending_ = false;
    return std::exchange(faults_, {});
}

FakeJniHost::HostString* FakeJniHost::findString(jobject object) const {
    return find(strings_, object);
}

FakeJniHost::HostBytes* FakeJniHost::findBytes(jobject object) const {
    return find(byteArrays_, object);
}

FakeJniHost::HostInts* FakeJniHost::findInts(jobject object) const {
    return find(intArrays_, object);
}

// The array when [start, start + length) lies inside it; otherwise the fault, and the
// ArrayIndexOutOfBoundsException a JVM would raise.
FakeJniHost::HostBytes* FakeJniHost::byteRegion(jbyteArray array, jsize start, jsize length,
                                                const char* call) {
    HostBytes* host = findBytes(array);
    if (host == nullptr) {
        fault(std::string(call) + " on something that is not a byte array");
        return nullptr;
    }
    // Summed in 64 bits because start 2147483647 with length 1 would overflow a jsize. An empty
    // region at the very end, start equal to the array length, is allowed.
    const int64_t end = static_cast<int64_t>(start) + length;
    if (start < 0 || length < 0 || end > static_cast<int64_t>(host->elements.size())) {
        fault(std::string(call) + " outside the array: start " + std::to_string(start) +
              ", length " + std::to_string(length) + ", array length " +
              std::to_string(host->elements.size()));
        // Stays set through later calls until takeFaults clears it, so a native's ExceptionCheck
        // sees it.
        exceptionPending_ = true;
        return nullptr;
    }
    return host;
}

void FakeJniHost::fault(const std::string& what) { faults_.push_back(what); }

const char* JNICALL FakeJniHost::getStringUtfChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    FakeJniHost& host = of(env);
    const HostString* target = host.findString(string);
    if (target == nullptr) {
        host.fault("GetStringUTFChars on something that is not a string");
        return nullptr;
    }
    // The loans sit in a list because a short string keeps its characters inside the string
    // object: a vector that grew or erased would move them and break pointers already lent.
    host.charsLoans_.push_back({string, toUtf8(target->chars)});
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    return host.charsLoans_.back().utf8.c_str();
}

void JNICALL FakeJniHost::releaseStringUtfChars(JNIEnv* env, jstring string, const char* utf) {
    FakeJniHost& host = of(env);
    auto& loans = host.charsLoans_;
    // Both owner and address must match. A string borrowed twice has two loans with different
    // addresses, and each release ends just one of them.
    const auto loan = std::find_if(loans.begin(), loans.end(), [&](const CharsLoan& l) {
        return l.owner == string && l.utf8.c_str() == utf;
    });
    if (loan == loans.end()) {
        host.fault("ReleaseStringUTFChars of characters this string did not lend");
        return;
    }
    loans.erase(loan);
}

jstring JNICALL FakeJniHost::newStringFromChars(JNIEnv* env, const jchar* chars, jsize length) {
    FakeJniHost& host = of(env);
    if (chars == nullptr || length < 0) {
        host.fault("NewString without characters");
        return nullptr;
    }
    host.strings_.push_back(std::make_unique<HostString>());
    // A jchar and a Windows wchar_t are both 16 bits wide, so the units are copied as they are.
    // The length alone bounds the copy: no terminator is needed and inner NULs are kept.
    host.strings_.back()->chars.assign(reinterpret_cast<const wchar_t*>(chars),
                                       static_cast<size_t>(length));
    return host.strings_.back().get();
}

jstring JNICALL FakeJniHost::newStringUtf(JNIEnv* env, const char* utf) {
    FakeJniHost& host = of(env);
    if (utf == nullptr) {
        host.fault("NewStringUTF without characters");
        return nullptr;
    }
    return host.newString(utf);
}

jintArray JNICALL FakeJniHost::newIntArray(JNIEnv* env, jsize length) {
    FakeJniHost& host = of(env);
    if (length < 0) {
        host.fault("NewIntArray with a negative length");
        return nullptr;
    }
    host.intArrays_.push_back(std::make_unique<HostInts>());
    host.intArrays_.back()->elements.assign(static_cast<size_t>(length), 0);
    return host.intArrays_.back().get();
}

jint* JNICALL FakeJniHost::getIntArrayElements(JNIEnv* env, jintArray array, jboolean* isCopy) {
    FakeJniHost& host = of(env);
    const HostInts* target = host.findInts(array);
    if (target == nullptr) {
        host.fault("GetIntArrayElements on something that is not an int array");
        return nullptr;
    }
    // A copy, as many JVMs lend: values reach the array only when released with 0 or JNI_COMMIT.
    host.intsLoans_.push_back({array, target->elements});
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    return host.intsLoans_.back().elements.data();
}

void JNICALL FakeJniHost::releaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements,
                                                  jint mode) {
    FakeJniHost& host = of(env);
    HostInts* target = host.findInts(array);
    auto& loans = host.intsLoans_;
    const auto loan = std::find_if(loans.begin(), loans.end(), [&](const IntsLoan& l) {
        return l.owner == array && l.elements.data() == elements;
    });
    if (target == nullptr || loan == loans.end()) {
        host.fault("ReleaseIntArrayElements of elements this array did not lend");
        return;
    }
    // Mode 0 copies back and ends the loan, JNI_COMMIT copies back but keeps it open, and
    // JNI_ABORT ends it without copying. After JNI_COMMIT a further release is therefore still
    // due, or takeFaults reports the loan.
    if (mode == 0 || mode == JNI_COMMIT) target->elements = loan->elements;
    if (mode != JNI_COMMIT) loans.erase(loan);
}

jsize JNICALL FakeJniHost::getArrayLength(JNIEnv* env, jarray array) {
    FakeJniHost& host = of(env);
    if (const HostBytes* bytes = host.findBytes(array))
        return static_cast<jsize>(bytes->elements.size());
    if (const HostInts* ints = host.findInts(array))
        return static_cast<jsize>(ints->elements.size());
    host.fault("GetArrayLength on something that is not an array");
    return 0;
}

void JNICALL FakeJniHost::getByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start,
                                             jsize length, jbyte* buffer) {
    // byteRegion has already recorded any fault when it gives null; nothing is copied then, not
    // even the part of the region that would fit.
    const HostBytes* source = of(env).byteRegion(array, start, length, "GetByteArrayRegion");
    if (source != nullptr) std::copy_n(source->elements.begin() + start, length, buffer);
}

void JNICALL FakeJniHost::setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start,
                                             jsize length, const jbyte* buffer) {
    HostBytes* target = of(env).byteRegion(array, start, length, "SetByteArrayRegion");
    if (target != nullptr) std::copy_n(buffer, length, target->elements.begin() + start);
}

jboolean JNICALL FakeJniHost::exceptionCheck(JNIEnv* env) {
    return of(env).exceptionPending_ ? JNI_TRUE : JNI_FALSE;
}
