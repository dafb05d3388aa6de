// The natives as Serovix.dll exports them, found by their JNI names as a JVM finds them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "quelmar_io_Serovix.h"

// Holds one function pointer per native, each typed with decltype from the JNI header, so a call
// through the table is checked against the declared signature at compile time. resolveDllNatives
// fills it by looking every native up under its full JNI name in a module the caller has loaded,
// and gathers the names it could not find. A pointer whose name comes back as missing is null and
// must not be called, and the others hold only as long as the module stays loaded.
struct DllNatives {
    decltype(&Java_quelmar_io_Serovix_openSerialPort) openSerialPort;
    decltype(&Java_quelmar_io_Serovix_closePort) closePort;
    decltype(&Java_quelmar_io_Serovix_getLastError) getLastError;
    decltype(&Java_quelmar_io_Serovix_errorMessage) errorMessage;
    decltype(&Java_quelmar_io_Serovix_setSerialParams) setSerialParams;
    decltype(&Java_quelmar_io_Serovix_getSerialParams) getSerialParams;
    decltype(&Java_quelmar_io_Serovix_setSerialTimeouts) setSerialTimeouts;
    decltype(&Java_quelmar_io_Serovix_getSerialTimeouts) getSerialTimeouts;
    decltype(&Java_quelmar_io_Serovix_setDtrRts) setDtrRts;
    decltype(&Java_quelmar_io_Serovix_escapeComm) escapeComm;
    decltype(&Java_quelmar_io_Serovix_getSerialModemStatus) getSerialModemStatus;
    decltype(&Java_quelmar_io_Serovix_writeSerial) writeSerial;
    decltype(&Java_quelmar_io_Serovix_readSerial) readSerial;
    decltype(&Java_quelmar_io_Serovix_putSerial) putSerial;
    decltype(&Java_quelmar_io_Serovix_getSerial) getSerial;
    decltype(&Java_quelmar_io_Serovix_flushSerial) flushSerial;
    decltype(&Java_quelmar_io_Serovix_purgeSerialPort) purgeSerialPort;
};

namespace dll_natives_detail {
// Function is deduced from the field passed in, so the untyped address from GetProcAddress takes
// that field's exact signature. GetProcAddress matches names exactly, case included, so a
// decorated export counts as missing.
template <typename Function>
void resolve(HMODULE dll, const char* name, Function& native, std::vector<std::string>& missing) {
    // Through void(*)(), the one function pointer type any other converts to without a warning.
    native = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(dll, name)));
    if (native == nullptr) missing.emplace_back(name);
}
}  // namespace dll_natives_detail

// Fills `natives` from `dll`; the names of those it does not export.
inline std::vector<std::string> resolveDllNatives(HMODULE dll, DllNatives& natives) {
    std::vector<std::string> missing;
// The argument serves twice, as text and as a field: openSerialPort looks up
// "Java_quelmar_io_Serovix_openSerialPort" and stores it in natives.openSerialPort, so name and
// field cannot drift apart. A field added to DllNatives needs its own line below, or it keeps
// whatever the caller put there.
#define SEROVIX_RESOLVE(method)                                                           \
    dll_natives_detail::resolve(dll, "Java_quelmar_io_Serovix_" #method, natives.method, \
                                missing)
    SEROVIX_RESOLVE(openSerialPort);
    SEROVIX_RESOLVE(closePort);
    SEROVIX_RESOLVE(getLastError);
    SEROVIX_RESOLVE(errorMessage);
    SEROVIX_RESOLVE(setSerialParams);
    SEROVIX_RESOLVE(getSerialParams);
    SEROVIX_RESOLVE(setSerialTimeouts);
    SEROVIX_RESOLVE(getSerialTimeouts);
    SEROVIX_RESOLVE(setDtrRts);
    SEROVIX_RESOLVE(escapeComm);
    SEROVIX_RESOLVE(getSerialModemStatus);
    SEROVIX_RESOLVE(writeSerial);
    SEROVIX_RESOLVE(readSerial);
    SEROVIX_RESOLVE(putSerial);
    SEROVIX_RESOLVE(getSerial);
    SEROVIX_RESOLVE(flushSerial);
    SEROVIX_RESOLVE(purgeSerialPort);
#undef SEROVIX_RESOLVE
    return missing;
}
