/*
 * Plays the JVM's side of JNI in plain memory, so that natives can run without a Java machine. A
 * native gets a JNIEnv whose function table leads to the free functions here; each finds its way
 * back to the State behind that JNIEnv and does its work on the objects kept there. Improper calls
 * are mostly noted as violations and the run goes on, but a call to a table slot with no function
 * here aborts. Tests create the Java objects through Host, call the native, then read from the
 * same State what was lent, returned, copied, raised or done wrongly. Strings and arrays live as
 * long as their State, so references to them stay good until the Host is gone.
 */
#include "fake_jni.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace fake {

namespace {

// Deriving from JNI's own reference class lets a pointer to this object serve directly as the
// jstring that natives hold.
struct JavaString : _jstring {
    std::u16string text;
};

template <typename Base, typename T>
struct JavaArray : Base {
    std::vector<T> elements;
};
using JavaByteArray = JavaArray<_jbyteArray, jbyte>;
using JavaIntArray = JavaArray<_jintArray, jint>;

// Elements lent to a native: always a copy, so that a missing or wrong release shows.
template <typename T>
struct Loan {
    // Compared by address on release, so elements handed back with the wrong string or array are
    // noticed.
    const _jobject* owner;
    // Owns the lent memory: erasing the loan frees it, and the native's pointer is dead from then
    // on.
    std::unique_ptr<T[]> copy;
};

// Modified UTF-8, the JVM's own coding: U+0000 as two bytes, and each half of a surrogate
// pair as three bytes of its own.
constexpr char16_t kOneByteEnd = 0x80;
// Two bytes carry 5 + 6 = 11 bits, so 0x7FF is the last unit that fits.
constexpr char16_t kTwoBytesEnd = 0x800;
constexpr unsigned kTwoBytesLead = 0xC0;
constexpr unsigned kThreeBytesLead = 0xE0;
constexpr unsigned kLeadOfTwoMask = 0xE0;
// Keeps four bits, so a lead of 0xF0 or above, which starts a four-byte sequence in standard
// UTF-8, does not pass for a three-byte lead.
constexpr unsigned kLeadOfThreeMask = 0xF0;
constexpr unsigned kTrail = 0x80;
constexpr unsigned kTrailMask = 0xC0;
constexpr unsigned kTrailBits = 0x3F;
constexpr int kBitsPerTrail = 6;

// Works on single UTF-16 units and never joins surrogates: 0xD83D alone becomes ED A0 BD, and its
// partner gets three more bytes.
std::string modifiedUtf8(const std::u16string& text) {
    std::string utf;
    for (const char16_t unit : text) {
        // Zero is kept out of the one-byte case and falls to the next branch, giving C0 80. The
        // result therefore has no zero byte inside, and a C string made from it is not cut short.
        if (unit != 0 && unit < kOneByteEnd) {
            utf += static_cast<char>(unit);
        } else if (unit < kTwoBytesEnd) {
            // U+00E9, for example: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
            utf += static_cast<char>(kTwoBytesLead | (unit >> kBitsPerTrail));
            utf += static_cast<char>(kTrail | (unit & kTrailBits));
        } else {
            // U+20AC, for example, is split into 2, 0x02 and 0x2C, giving E2 82 AC.
            utf += static_cast<char>(kThreeBytesLead | (unit >> (2 * kBitsPerTrail)));
            utf += static_cast<char>(kTrail | ((unit >> kBitsPerTrail) & kTrailBits));
            utf += static_cast<char>(kTrail | (unit & kTrailBits));
        }
    }
    return utf;
}

bool isTrail(unsigned char byte) { return (byte & kTrailMask) == kTrail; }

// The reverse of modifiedUtf8, reading up to the terminating zero byte. Gives nothing for a stray
// trail byte, a sequence cut short or a four-byte sequence, so ordinary UTF-8 for characters
// beyond U+FFFF is turned down.
std::optional<std::u16string> fromModifiedUtf8(const char* utf) {
    std::u16string text;
    for (const auto* p = reinterpret_cast<const unsigned char*>(utf); *p != 0;) {
        if (*p < kOneByteEnd) {
            text += static_cast<char16_t>(*p++);
        } else if ((*p & kLeadOfTwoMask) == kTwoBytesLead && isTrail(p[1])) {
            text += static_cast<char16_t>(((*p & ~kLeadOfTwoMask) << kBitsPerTrail) |
                                          (p[1] & kTrailBits));
            p += 2;
        } else if ((*p & kLeadOfThreeMask) == kThreeBytesLead && isTrail(p[1]) && isTrail(p[2])) {
            text +=
                static_cast<char16_t>(((*p & ~kLeadOfThreeMask) << (2 * kBitsPerTrail)) |
                                      ((p[1] & kTrailBits) << kBitsPerTrail) | (p[2] & kTrailBits));
            p += 3;
        } else {
            return std::nullopt;
        }
    }
    return text;
}

// The functions a JVM lets a native call while an exception is pending.
constexpr bool kAllowedWithPending = true;

}  // namespace

struct Host::State {
    struct Env : JNIEnv_ {
        // The way back from the bare JNIEnv pointer a native passes to the State; see stateOf.
        State* state;
    };

    JNINativeInterface_ table{};
    Env env{};
    std::vector<std::unique_ptr<JavaString>> strings;
    std::vector<std::unique_ptr<JavaByteArray>> byteArrays;
    std::vector<std::unique_ptr<JavaIntArray>> intArrays;
    // The loan maps are keyed by the address the native was given, which is all it hands back
    // besides the string or array.
    std::map<const char*, Loan<char>> utfLoans;
    std::map<const jint*, Loan<jint>> intLoans;
    std::map<const jbyte*, Loan<jbyte>> byteLoans;
    // One pending refusal per function: asking twice before the function is called still refuses
    // only one call.
    std::set<Refusable> refused;
    std::optional<DWORD> lastErrorOnCall;
    // Name of the exception now pending, empty when there is none.
    std::string pending;
    // Counts every loan ever made, while returns counts those that ended; a JNI_COMMIT ends none.
    int loans = 0;
    int returns = 0;
    std::vector<jint> releaseModes;
    std::vector<Region> regionsRead;
    std::vector<Region> regionsWritten;
    std::vector<std::string> violations;

    void violated(std::string what) { violations.push_back(std::move(what)); }

    // Each JNI function calls this first. It only notes a call made with an exception pending; the
    // function then carries on as usual.
    void enter(const char* function, bool allowedWithPending = false) {
        // With a code set, a native that reads the Windows last error only after some JNI call
        // gets this code instead of the one its failed service left.
        if (lastErrorOnCall) SetLastError(*lastErrorOnCall);
        if (!pending.empty() && !allowedWithPending)
            violated(std::string(function) + " called with " + pending + " pending");
    }

    // Erasing uses the refusal up, so the next call of the same function succeeds. The caller must
    // return null at once, as the exception is already pending.
    bool refuses(Refusable function) {
        if (refused.erase(function) == 0) return false;
        pending = kOutOfMemoryError;
        return true;
    }

    // Matches by address among the objects of one kind. A null or foreign reference, or one of
    // another kind, is noted as a violation and yields null, which callers must check.
    template <typename Object, typename Reference>
    Object* find(const std::vector<std::unique_ptr<Object>>& objects, Reference reference,
                 const char* function) {
        for (const auto& object : objects)
            if (static_cast<Reference>(object.get()) == reference) return object.get();
        violated(std::string(function) + ": not a reference this host made");
        return nullptr;
    }
    JavaString* find(jstring s, const char* function) { return find(strings, s, function); }
    JavaByteArray* find(jbyteArray a, const char* function) {
        return find(byteArrays, a, function);
    }
    JavaIntArray* find(jintArray a, const char* function) { return find(intArrays, a, function); }

    // Unlike find, this notes no violation; the caller decides what a miss means.
    template <typename Array>
    bool owns(const std::vector<std::unique_ptr<Array>>& arrays, jobject object) const {
        return std::any_of(arrays.begin(), arrays.end(), [object](const auto& a) {
            return static_cast<jobject>(a.get()) == object;
        });
    }
    bool owns(jobject object) const {
        return owns(strings, object) || owns(byteArrays, object) || owns(intArrays, object);
    }

    template <typename T>
    T* lend(std::map<const T*, Loan<T>>& lent, const _jobject* owner, const T* from,
            std::size_t count, jboolean* isCopy) {
        // The extra element keeps the allocation non-empty even for an empty array, and is zero
        // because make_unique clears the block.
        auto copy = std::make_unique<T[]>(count + 1);
        std::copy(from, from + count, copy.get());
        // Taken before the move below, which leaves copy empty.
        T* elements = copy.get();
        lent.emplace(elements, Loan<T>{owner, std::move(copy)});
        ++loans;
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        return elements;
    }

    template <typename Array, typename T>
    void release(std::map<const T*, Loan<T>>& lent, Array* array, T* elements, jint mode,
                 const char* function) {
        const auto loan = lent.find(elements);
        // A second release of the same elements also ends here, because the first one erased the
        // loan.
        if (loan == lent.end() || loan->second.owner != array) {
            violated(std::string(function) + ": elements not lent for this array");
            return;
        }
        // The loan stays open after an unknown mode, so it still counts as outstanding.
        if (mode != 0 && mode != JNI_COMMIT && mode != JNI_ABORT) {
            violated(std::string(function) + ": unknown release mode");
            return;
        }
        releaseModes.push_back(mode);
        // Modes 0 and JNI_COMMIT write the native's changes back. The count comes from the array
        // as it is now, so its length must not change while elements are lent.
        if (mode != JNI_ABORT)
            std::copy(elements, elements + array->elements.size(), array->elements.begin());
        // After JNI_COMMIT the native may go on using the elements and still owes a final release.
        if (mode == JNI_COMMIT) return;
        // Frees the elements, so it has to follow the copy back.
        lent.erase(loan);
        ++returns;
    }

    // Records a region call, or raises what a JVM raises for one outside the array.
    bool inBounds(jsize size, jsize start, jsize length, std::vector<Region>& regions) {
        // The sum is taken in 64 bits: start 1 with length 2147483647 would overflow a jsize, but
        // here gives 2147483648 and is refused. An empty region at the very end, start equal to
        // size, is allowed.
        if (start < 0 || length < 0 || static_cast<int64_t>(start) + length > size) {
            pending = kIndexOutOfBounds;
            return false;
        }
        regions.push_back({start, length});
        return true;
    }
};

namespace {

using State = Host::State;

// The downcast holds only for a JNIEnv obtained from Host::env(), which is the base part of a
// State::Env.
State& stateOf(JNIEnv* env) { return *static_cast<State::Env*>(env)->state; }

const char* JNICALL getStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    State& s = stateOf(env);
    s.enter("GetStringUTFChars");
    const JavaString* javaString = s.find(string, "GetStringUTFChars");
    // A bad reference is turned away before refuses() is asked, so it does not use up a scripted
    // refusal.
    if (javaString == nullptr || s.refuses(Refusable::GetStringUTFChars)) return nullptr;
    const std::string utf = modifiedUtf8(javaString->text);
    // The count includes the terminator: "ab" lends three characters. The lent copy outlives the
    // local string.
    return s.lend(s.utfLoans, string, utf.c_str(), utf.size() + 1, isCopy);
}

void JNICALL releaseStringUTFChars(JNIEnv* env, jstring string, const char* chars) {
    State& s = stateOf(env);
    s.enter("ReleaseStringUTFChars", kAllowedWithPending);
    const auto loan = s.utfLoans.find(chars);
    if (loan == s.utfLoans.end() || loan->second.owner != string) {
        s.violated("ReleaseStringUTFChars: characters not lent for this string");
        return;
    }
    s.utfLoans.erase(loan);
    ++s.returns;
}

// Shared by the JNI functions and Host::newString. It does not go through enter(), so a test
// making a string neither changes the last error nor trips over a pending exception.
jstring makeString(State& s, std::u16string text) {
    auto string = std::make_unique<JavaString>();
    string->text = std::move(text);
    // Growing the vector moves the owning pointers but not the strings, so references given out
    // earlier stay valid.
    s.strings.push_back(std::move(string));
    return s.strings.back().get();
}

jstring JNICALL newString(JNIEnv* env, const jchar* chars, jsize length) {
    State& s = stateOf(env);
    s.enter("NewString");
    // A null pointer is accepted with length 0 and gives an empty string.
    if (length < 0 || (chars == nullptr && length > 0)) {
        s.violated("NewString: no characters");
        return nullptr;
    }
    if (s.refuses(Refusable::NewString)) return nullptr;
    return makeString(s, std::u16string(chars, chars + length));
}

jstring JNICALL newStringUTF(JNIEnv* env, const char* utf) {
    State& s = stateOf(env);
    s.enter("NewStringUTF");
    // A null pointer is treated like badly coded text: a violation and a null result, with no
    // exception raised.
    std::optional<std::u16string> text = utf != nullptr ? fromModifiedUtf8(utf) : std::nullopt;
    if (!text) {
        s.violated("NewStringUTF: not modified UTF-8");
        return nullptr;
    }
    return makeString(s, std::move(*text));
}

jsize JNICALL getArrayLength(JNIEnv* env, jarray array) {
    State& s = stateOf(env);
    s.enter("GetArrayLength");
    // The reference does not tell which kind of array it is, so both lists are searched, and a
    // violation is noted only when neither has it.
    for (const auto& bytes : s.byteArrays)
        if (static_cast<jarray>(bytes.get()) == array)
            return static_cast<jsize>(bytes->elements.size());
    for (const auto& ints : s.intArrays)
        if (static_cast<jarray>(ints.get()) == array)
            return static_cast<jsize>(ints->elements.size());
    s.violated("GetArrayLength: not an array this host made");
    return 0;
}

jintArray JNICALL newIntArray(JNIEnv* env, jsize length) {
    State& s = stateOf(env);
    s.enter("NewIntArray");
    if (length < 0) {
        s.violated("NewIntArray: negative length");
        return nullptr;
    }
    if (s.refuses(Refusable::NewIntArray)) return nullptr;
    auto array = std::make_unique<JavaIntArray>();
    // Java arrays start out zeroed, and so does this one.
    array->elements.assign(static_cast<std::size_t>(length), 0);
    s.intArrays.push_back(std::move(array));
    return s.intArrays.back().get();
}

jint* JNICALL getIntArrayElements(JNIEnv* env, jintArray array, jboolean* isCopy) {
    State& s = stateOf(env);
    s.enter("GetIntArrayElements");
    const JavaIntArray* ints = s.find(array, "GetIntArrayElements");
    if (ints == nullptr || s.refuses(Refusable::GetIntArrayElements)) return nullptr;
    return s.lend(s.intLoans, array, ints->elements.data(), ints->elements.size(), isCopy);
}

void JNICALL releaseIntArrayElements(JNIEnv* env, jintArray array, jint* elements, jint mode) {
    State& s = stateOf(env);
    s.enter("ReleaseIntArrayElements", kAllowedWithPending);
    if (JavaIntArray* ints = s.find(array, "ReleaseIntArrayElements"))
        s.release(s.intLoans, ints, elements, mode, "ReleaseIntArrayElements");
}

jbyte* JNICALL getByteArrayElements(JNIEnv* env, jbyteArray array, jboolean* isCopy) {
    State& s = stateOf(env);
    s.enter("GetByteArrayElements");
    const JavaByteArray* bytes = s.find(array, "GetByteArrayElements");
    if (bytes == nullptr) return nullptr;
    return s.lend(s.byteLoans, array, bytes->elements.data(), bytes->elements.size(), isCopy);
}

void JNICALL releaseByteArrayElements(JNIEnv* env, jbyteArray array, jbyte* elements, jint mode) {
    State& s = stateOf(env);
    s.enter("ReleaseByteArrayElements", kAllowedWithPending);
    if (JavaByteArray* bytes = s.find(array, "ReleaseByteArrayElements"))
        s.release(s.byteLoans, bytes, elements, mode, "ReleaseByteArrayElements");
}

void JNICALL getByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                jbyte* buffer) {
    State& s = stateOf(env);
    s.enter("GetByteArrayRegion");
    const JavaByteArray* bytes = s.find(array, "GetByteArrayRegion");
    // Out of bounds, the exception is left pending and the buffer stays untouched; only regions
    // that pass are recorded.
    if (bytes == nullptr ||
        !s.inBounds(static_cast<jsize>(bytes->elements.size()), start, length, s.regionsRead))
        return;
    std::copy_n(bytes->elements.begin() + start, length, buffer);
}

void JNICALL setByteArrayRegion(JNIEnv* env, jbyteArray array, jsize start, jsize length,
                                const jbyte* buffer) {
    State& s = stateOf(env);
    s.enter("SetByteArrayRegion");
    JavaByteArray* bytes = s.find(array, "SetByteArrayRegion");
    if (bytes == nullptr ||
        !s.inBounds(static_cast<jsize>(bytes->elements.size()), start, length, s.regionsWritten))
        return;
    std::copy_n(buffer, length, bytes->elements.begin() + start);
}

jboolean JNICALL exceptionCheck(JNIEnv* env) {
    State& s = stateOf(env);
    s.enter("ExceptionCheck", kAllowedWithPending);
    return s.pending.empty() ? JNI_FALSE : JNI_TRUE;
}

// Null is accepted. The object itself stays in the State, so a test can still read it after the
// native has dropped its reference.
void JNICALL deleteLocalRef(JNIEnv* env, jobject object) {
    State& s = stateOf(env);
    s.enter("DeleteLocalRef", kAllowedWithPending);
    if (object != nullptr && !s.owns(object))
        s.violated("DeleteLocalRef: not a reference this host made");
}

// Every slot of the function table that the natives must not use: a call names its slot and
// ends the run, since no sensible result can be made up for it.
template <std::size_t Slot>
void unexpectedCall() {
    std::fprintf(stderr,
                 "fake JNI: a native called slot %zu of the JNI function table, which "
                 "the natives do not use\n",
                 Slot);
    std::abort();
}

using Trap = void (*)();
// Counts the reserved entries too, since they are pointers of the same size.
constexpr std::size_t kSlots = sizeof(JNINativeInterface_) / sizeof(Trap);

// Makes one trap per table index, so that each can name its own slot when called.
template <std::size_t... Slots>
constexpr std::array<Trap, sizeof...(Slots)> trapsFor(std::index_sequence<Slots...>) {
    return {&unexpectedCall<Slots>...};
}

void setTraps(JNINativeInterface_& table) {
    static constexpr std::array<Trap, kSlots> kTraps = trapsFor(std::make_index_sequence<kSlots>{});
    static_assert(sizeof kTraps == sizeof table, "the table is a row of function pointers");
    std::memcpy(&table, kTraps.data(), sizeof table);
    // The reserved entries are not functions, so they hold null rather than a trap.
    table.reserved0 = table.reserved1 = table.reserved2 = table.reserved3 = nullptr;
}

void setFunctions(JNINativeInterface_& table) {
    // Must come first, as it overwrites the whole table. A native that starts using another JNI
    // function needs an entry below, or its first call aborts the run.
    setTraps(table);
    table.GetStringUTFChars = getStringUTFChars;
    table.ReleaseStringUTFChars = releaseStringUTFChars;
    table.NewString = newString;
    table.NewStringUTF = newStringUTF;
    table.GetArrayLength = getArrayLength;
    table.NewIntArray = newIntArray;
    table.GetIntArrayElements = getIntArrayElements;
    table.ReleaseIntArrayElements = releaseIntArrayElements;
    table.GetByteArrayElements = getByteArrayElements;
    table.ReleaseByteArrayElements = releaseByteArrayElements;
    table.GetByteArrayRegion = getByteArrayRegion;
    table.SetByteArrayRegion = setByteArrayRegion;
    table.ExceptionCheck = exceptionCheck;
    table.DeleteLocalRef = deleteLocalRef;
}

// For mistakes in a test rather than in a native: the accessors that call it have no value to
// return for an unknown object.
[[noreturn]] void misused(const char* what) {
    std::fprintf(stderr, "fake JNI: %s\n", what);
    std::abort();
}

}  // namespace

// The JNIEnv points into the same State that holds it, so the State must stay at one address;
// keeping it on the heap sees to that.
Host::Host() : state_(std::make_unique<State>()) {
    setFunctions(state_->table);
    state_->env.functions = &state_->table;
    state_->env.state = state_.get();
}

// Defined here because deleting the State needs its complete type.
Host::~Host() = default;

JNIEnv* Host::env() { return &state_->env; }

jstring Host::newString(const std::u16string& text) { return makeString(*state_, text); }

jbyteArray Host::newByteArray(std::vector<jbyte> elements) {
    auto array = std::make_unique<JavaByteArray>();
    array->elements = std::move(elements);
    state_->byteArrays.push_back(std::move(array));
    return state_->byteArrays.back().get();
}

std::u16string Host::text(jstring string) const {
    const JavaString* javaString = state_->find(string, "text");
    if (javaString == nullptr) misused("text() of a string this host did not make");
    return javaString->text;
}

// Returns the array itself, so a test can change what the native will see; the jint version
// returns a copy.
std::vector<jbyte>& Host::elements(jbyteArray array) {
    JavaByteArray* bytes = state_->find(array, "elements");
    if (bytes == nullptr) misused("elements() of an array this host did not make");
    return bytes->elements;
}

std::vector<jint> Host::elements(jintArray array) const {
    const JavaIntArray* ints = state_->find(array, "elements");
    if (ints == nullptr) misused("elements() of an array this host did not make");
    return ints->elements;
}

void Host::refuse(Refusable function) { state_->refused.insert(function); }

void Host::overwriteLastErrorOnEveryCall(DWORD code) { state_->lastErrorOnCall = code; }

// Hands over the pending exception's name, empty if there was none, and clears it, so later JNI
// calls are no longer noted as made with one pending.
std::string Host::takeException() { return std::exchange(state_->pending, std::string()); }

int Host::loans() const { return state_->loans; }

int Host::returns() const { return state_->returns; }

std::vector<jint> Host::releaseModes() const { return state_->releaseModes; }

// Loans not yet ended, which equals loans() minus returns(). An array lent once and released only
// with JNI_COMMIT gives 1 - 0 = 1.
int Host::outstandingLoans() const {
    return static_cast<int>(state_->utfLoans.size() + state_->intLoans.size() +
                            state_->byteLoans.size());
}

std::vector<Region> Host::regionsRead() const { return state_->regionsRead; }

std::vector<Region> Host::regionsWritten() const { return state_->regionsWritten; }

std::vector<std::string> Host::violations() const { return state_->violations; }

}  // namespace fake
