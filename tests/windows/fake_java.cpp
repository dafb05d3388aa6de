// Stands in for java.exe where serovix.cmd is tried (under Wine, where no Windows JVM runs): prints
// each argument as the C runtime split the command line, one a line in brackets, and exits with
// the code in SEROVIX_FAKE_JAVA_EXIT (0 without it), so that what the launcher passes on and
// hands back can be checked.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);
    const char* code = std::getenv("SEROVIX_FAKE_JAVA_EXIT");
    return code != nullptr ? std::atoi(code) : 0;
}
