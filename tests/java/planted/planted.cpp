// A library that another user puts where ours is about to be loaded: loading it leaves a mark,
// the file that SEROVIX_PLANTED_MARK names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void leave_a_mark() {
    const char* const mark = std::getenv("SEROVIX_PLANTED_MARK");
    if (mark == nullptr) return;
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

}  // namespace
