// The serial device services the natives are written against: kernel32's communications and
// file services, under their Windows names, types and values. On Windows this is <windows.h>;
// elsewhere our own layer (platform/posix) provides the same subset with the same behaviour.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else

#include <cstdarg>
#include <cstdint>

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// Fixed at 32 bits: `unsigned long`, which Windows uses, is 64 bits on 64-bit Linux and would
// break the DCB layout.
typedef uint32_t DWORD;
typedef unsigned int UINT;
// Not wchar_t, which is 32 bits on Linux: MultiByteToWideChar writes UTF-16, with surrogate pairs
// above U+FFFF.
typedef char16_t WCHAR;
// Never dereference one from CreateFileA: it packs a table slot and a generation, so the first
// port opened gets 0x10001.
typedef void* HANDLE;
typedef void* HLOCAL;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef WCHAR* LPWSTR;
typedef DWORD* LPDWORD;
struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

#define TRUE 1
#define FALSE 0
#define MAXDWORD 0xFFFFFFFFu
// A failed CreateFileA returns this, not null, so a null test misses the failure.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

// CreateFileA
#define GENERIC_READ 0x80000000u
// CreateFileA takes this only together with GENERIC_READ; either one alone gives
// ERROR_INVALID_PARAMETER.
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3u

// FormatMessageA and the text conversion after it
#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100u
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
#define LANG_USER_DEFAULT 0x0400u
#define CP_ACP 0u

// DCB field values
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
// These are codes, not counts: 0 means one stop bit and 1 means one and a half.
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2
#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define DTR_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define RTS_CONTROL_HANDSHAKE 2
#define RTS_CONTROL_TOGGLE 3

// EscapeCommFunction
#define SETXOFF 1u
#define SETXON 2u
// Function codes go one at a time and are not bits: SETXOFF | SETXON is 3, which is SETRTS.
#define SETRTS 3u
#define CLRRTS 4u
#define SETDTR 5u
#define CLRDTR 6u
#define RESETDEV 7u
#define SETBREAK 8u
#define CLRBREAK 9u

// PurgeComm
#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// GetCommModemStatus
#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u

// GetLastError codes
#define ERROR_SUCCESS 0u
// A code added here also needs a row in kMessages, or FormatMessageA fails on it with
// ERROR_MR_MID_NOT_FOUND.
#define ERROR_INVALID_FUNCTION 1u
#define ERROR_FILE_NOT_FOUND 2u
#define ERROR_PATH_NOT_FOUND 3u
#define ERROR_TOO_MANY_OPEN_FILES 4u
#define ERROR_ACCESS_DENIED 5u
#define ERROR_INVALID_HANDLE 6u
#define ERROR_NOT_ENOUGH_MEMORY 8u
#define ERROR_NOT_READY 21u
#define ERROR_BAD_COMMAND 22u
#define ERROR_GEN_FAILURE 31u
#define ERROR_NOT_SUPPORTED 50u
#define ERROR_INVALID_PARAMETER 87u
#define ERROR_SEM_TIMEOUT 121u
#define ERROR_INSUFFICIENT_BUFFER 122u
#define ERROR_FILENAME_EXCED_RANGE 206u
#define ERROR_MR_MID_NOT_FOUND 317u
#define ERROR_OPERATION_ABORTED 995u
#define ERROR_IO_DEVICE 1117u
// ENODEV, ENXIO and EIO map here once a port is open; during the open they become
// ERROR_FILE_NOT_FOUND.
#define ERROR_DEVICE_NOT_CONNECTED 1167u

// The line-state record, laid out as Windows lays it out; the bit fields follow the flag word
// from bit 0 upwards.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    // Fills the flag word: 15 bits above plus these 17 make 32.
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
typedef DCB* LPDCB;
// 12 bytes of DWORDs, 6 of WORDs, 8 single bytes and a last WORD make 28. Only the size is
// checked: swapping two fields of equal size would still pass.
static_assert(sizeof(DCB) == 28, "DCB must keep the Windows layout");

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
typedef COMMTIMEOUTS* LPCOMMTIMEOUTS;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
// Blocks until every call using the port has ended, after waking those that wait, so a thread must
// not call it while it holds a PortUse on that port. A second close of the same handle fails with
// ERROR_INVALID_HANDLE, because the slot's generation has moved on.
BOOL CloseHandle(HANDLE handle);

BOOL GetCommState(HANDLE file, LPDCB dcb);
BOOL SetCommState(HANDLE file, LPDCB dcb);
BOOL GetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL SetCommTimeouts(HANDLE file, LPCOMMTIMEOUTS timeouts);
BOOL PurgeComm(HANDLE file, DWORD flags);
BOOL GetCommModemStatus(HANDLE file, LPDWORD modemStat);
BOOL EscapeCommFunction(HANDLE file, DWORD func);

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite,
               LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped);
BOOL FlushFileBuffers(HANDLE file);

// Meaningful only straight after a failure on the same thread, since success does not reset it.
DWORD GetLastError();
void SetLastError(DWORD errorCode);

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` is really an LPSTR* that receives a text the
// caller gives back with LocalFree.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments);
// Plain free() underneath, so pass only what FormatMessageA allocated; null is harmless.
HLOCAL LocalFree(HLOCAL mem);
// Call with wideCharCount 0 to measure, then again to convert. A count of -1 includes the NUL: a
// two-byte character and its NUL are 3 bytes in, 2 units out. An explicit count adds no NUL, and 0
// means failure.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByteStr, int multiByteCount,
                        LPWSTR wideCharStr, int wideCharCount);

#endif
