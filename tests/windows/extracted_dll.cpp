// The extracted Serovix.dll as the jar's loader leaves it, against a second process of the same
// user that tries to replace it: first while the loader holds it open as java.io does (a read
// handle sharing reading and writing, not deletion) before loading it, then once it is loaded.
//
//   serovix_extracted_dll [ports...]       copies the Serovix.dll beside it; ports are not used
//
// The second process is this program again, with "try" and the paths. Prints FAIL for each failed
// check and SKIP where Wine cannot show what Windows does, and exits non-zero when any failed.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++failures;
}

// Windows refuses to rename a folder while a file in it is open; Wine lets it be renamed.
bool under_wine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string beside_this_program(const char* name) {
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, length);
    return path.substr(0, path.find_last_of('\\') + 1) + name;
}

std::vector<char> read_all(const char* path) {
    std::vector<char> bytes;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return bytes;
    char chunk[8192];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

// java.io's FileOutputStream and FileInputStream on Windows: sharing reading and writing only.
HANDLE open_as_java_io(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The second process: what may it do to the DLL and its folder? One letter each, y or n:
// delete the DLL, rename it, rename its folder, open it for writing.
int try_to_replace(const std::string& dll, const std::string& folder) {
    const bool deleted = DeleteFileA(dll.c_str()) != 0;
    const bool renamed = MoveFileA(dll.c_str(), (dll + ".theirs").c_str()) != 0;
    if (renamed) MoveFileA((dll + ".theirs").c_str(), dll.c_str());
    const bool folder_renamed = MoveFileA(folder.c_str(), (folder + ".theirs").c_str()) != 0;
    if (folder_renamed) MoveFileA((folder + ".theirs").c_str(), folder.c_str());
    const HANDLE writer = CreateFileA(dll.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool writable = writer != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(writer);
    std::printf("%c%c%c%c\n", deleted ? 'y' : 'n', renamed ? 'y' : 'n', folder_renamed ? 'y' : 'n',
                writable ? 'y' : 'n');
    return 0;
}

// Runs the second process and gives what it printed.
std::string second_process(const std::string& dll, const std::string& folder) {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string output = std::string(folder) + ".out";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process{};
    std::string command = "\"" + std::string(self) + "\" try \"" + dll + "\" \"" + folder + "\"";
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(out);
        return "cannot start";
    }
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(out);
    const std::vector<char> printed = read_all(output.c_str());
    DeleteFileA(output.c_str());
    return std::string(printed.begin(), printed.end()).substr(0, 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "try") return try_to_replace(argv[2], argv[3]);
    const std::vector<char> library = read_all(beside_this_program("Serovix.dll").c_str());
    check(!library.empty(), "the DLL to copy is there");
    char temporary[MAX_PATH];
    GetTempPathA(MAX_PATH, temporary);
    const std::string folder = std::string(temporary) + "serovix-" + std::to_string(GetTickCount64());
    const std::string dll = folder + "\\Serovix.dll";
    check(CreateDirectoryA(folder.c_str(), nullptr) != 0, "the extraction folder is made");

    // As the loader: the copy is written, and held open from before it is written.
    const HANDLE out = open_as_java_io(dll, GENERIC_WRITE, CREATE_NEW);
    const HANDLE held = open_as_java_io(dll, GENERIC_READ, OPEN_EXISTING);
    check(out != INVALID_HANDLE_VALUE && held != INVALID_HANDLE_VALUE, "the copy is made and held open");
    DWORD written = 0;
    WriteFile(out, library.data(), static_cast<DWORD>(library.size()), &written, nullptr);
    CloseHandle(out);

    const std::string held_answers = second_process(dll, folder);
    std::printf("held, not loaded: %s (deleted, renamed, folder renamed, opened for writing)\n", held_answers.c_str());
    check(held_answers.size() == 4 && held_answers[0] == 'n', "held: it cannot be deleted");
    check(held_answers.size() == 4 && held_answers[1] == 'n', "held: it cannot be renamed");
    if (under_wine()) {
        std::printf("SKIP: held: its folder cannot be renamed (Wine renames it, Windows refuses)\n");
    } else {
        check(held_answers.size() == 4 && held_answers[2] == 'n', "held: its folder cannot be renamed");
    }

    const HMODULE loaded = LoadLibraryA(dll.c_str());
    check(loaded != nullptr, "it loads while held open");
    CloseHandle(held);

    const std::string loaded_answers = second_process(dll, folder);
    std::printf("loaded: %s (deleted, renamed, folder renamed, opened for writing)\n", loaded_answers.c_str());
    check(loaded_answers.size() == 4 && loaded_answers[0] == 'n', "loaded: it cannot be deleted");
    check(loaded_answers.size() == 4 && loaded_answers[3] == 'n', "loaded: it cannot be opened for writing");

    if (loaded != nullptr) FreeLibrary(loaded);
    DeleteFileA(dll.c_str());
    RemoveDirectoryA(folder.c_str());
    return failures == 0 ? 0 : 1;
}
