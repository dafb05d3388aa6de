// libmodbus's own RTU master: functions 3 (4 registers) and 6 alternating, as the Java masters
// do. Prints the transactions per second and the failures.
// Run: modbus_master PORT COUNT
#include <modbus.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

double now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: modbus_master PORT COUNT\n");
        return 2;
    }
    modbus_t* ctx = modbus_new_rtu(argv[1], 115200, 'N', 8, 1);
    if (ctx == nullptr || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "%s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    const long count = std::atol(argv[2]);
    long failures = 0;
    uint16_t registers[4];
    const double start = now();
    for (long i = 0; i < count; i++) {
        const int done = i % 2 == 0 ? modbus_read_registers(ctx, static_cast<int>(i % 40), 4, registers)
                                    : modbus_write_register(ctx, static_cast<int>(60 + i % 40), static_cast<uint16_t>(i));
        if (done < 0) failures++;
    }
    std::printf("%.1f %ld\n", count / (now() - start), failures);
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
