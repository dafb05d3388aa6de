// The natives as the Java class calls them, and the fixture every natives test starts from: a
// fresh fake device, a fresh fake host, an empty error cache, and at the end the checks that
// hold for every call (what Windows requires, what a JVM requires, nothing left borrowed).
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "fake_comm.h"
#include "fake_jni.h"
#include "quelmar_io_Serovix.h"

class Natives {
public:
    explicit Natives(JNIEnv* env) : env_(env) {}

    jlong openSerialPort(jstring name) {
        return Java_quelmar_io_Serovix_openSerialPort(env_, kClass, name);
    }
    jboolean closePort(jlong port) { return Java_quelmar_io_Serovix_closePort(env_, kClass, port); }
    jint getLastError() { return Java_quelmar_io_Serovix_getLastError(env_, kClass); }
    jstring errorMessage(jint code) {
        return Java_quelmar_io_Serovix_errorMessage(env_, kClass, code);
    }
    jboolean setSerialParams(jlong port, jint baudRate, jint dataBits, jint stopBits, jint parity,
                             jint handshake) {
        return Java_quelmar_io_Serovix_setSerialParams(env_, kClass, port, baudRate, dataBits,
                                                       stopBits, parity, handshake);
    }
    jintArray getSerialParams(jlong port) {
        return Java_quelmar_io_Serovix_getSerialParams(env_, kClass, port);
    }
    jboolean setSerialTimeouts(jlong port, jint readInterval, jint readTotalMultiplier,
                               jint readTotalConstant, jint writeTotalMultiplier,
                               jint writeTotalConstant) {
        return Java_quelmar_io_Serovix_setSerialTimeouts(env_, kClass, port, readInterval,
                                                         readTotalMultiplier, readTotalConstant,
                                                         writeTotalMultiplier, writeTotalConstant);
    }
    jintArray getSerialTimeouts(jlong port) {
        return Java_quelmar_io_Serovix_getSerialTimeouts(env_, kClass, port);
    }
    jboolean setDtrRts(jlong port, jboolean dtr, jboolean rts) {
        return Java_quelmar_io_Serovix_setDtrRts(env_, kClass, port, dtr, rts);
    }
    jboolean escapeComm(jlong port, jint code) {
        return Java_quelmar_io_Serovix_escapeComm(env_, kClass, port, code);
    }
    jint getSerialModemStatus(jlong port) {
        return Java_quelmar_io_Serovix_getSerialModemStatus(env_, kClass, port);
    }
    jint writeSerial(jlong port, jbyteArray data, jint offset, jint length) {
        return Java_quelmar_io_Serovix_writeSerial(env_, kClass, port, data, offset, length);
    }
    jint readSerial(jlong port, jbyteArray buffer, jint offset, jint length) {
        return Java_quelmar_io_Serovix_readSerial(env_, kClass, port, buffer, offset, length);
    }
    jint putSerial(jlong port, jbyte value) {
        return Java_quelmar_io_Serovix_putSerial(env_, kClass, port, value);
    }
    jint getSerial(jlong port) { return Java_quelmar_io_Serovix_getSerial(env_, kClass, port); }
    jboolean flushSerial(jlong port) {
        return Java_quelmar_io_Serovix_flushSerial(env_, kClass, port);
    }
    jboolean purgeSerialPort(jlong port, jint flags) {
        return Java_quelmar_io_Serovix_purgeSerialPort(env_, kClass, port, flags);
    }

private:
    static constexpr jclass kClass = nullptr;  // no native looks at its class
    JNIEnv* env_;
};

class NativesTest : public ::testing::Test {
protected:
    // A handle that takes a pointer's whole width: wider than 32 bits where pointers are, so that
    // one cut short on its way to the platform shows; where they are 32 bits wide, one with the
    // sign bit set, so that one widened without its sign on its way to Java shows.
    static constexpr jlong kPort =
        sizeof(intptr_t) > sizeof(int32_t) ? 0x00007ff612345678 : jlong{INT32_MIN} + 0x12345678;
    static constexpr jlong kNoPort = -1;

    static HANDLE handleOf(jlong port) {
        return reinterpret_cast<HANDLE>(static_cast<intptr_t>(port));
    }

    void SetUp() override {
        device.reset();
        SetLastError(ERROR_SUCCESS);
        natives.getLastError();
    }

    void TearDown() override {
        EXPECT_THAT(device.violations(), ::testing::IsEmpty());
        EXPECT_EQ(device.messagesNotFreed(), 0u) << "system message buffers not freed";
        EXPECT_THAT(host.violations(), ::testing::IsEmpty());
        EXPECT_EQ(host.outstandingLoans(), 0) << "strings or arrays left borrowed";
        EXPECT_EQ(host.takeException(), "") << "an exception left pending";
    }

    // The code the natives cached, with no live code of this thread in front of it. Reading it
    // clears it, as it does for Java.
    jint cachedCode() {
        SetLastError(ERROR_SUCCESS);
        return natives.getLastError();
    }

    // Leaves `code` cached by a failed close, with no live code and no call on record.
    void cacheCode(DWORD code) {
        device.fail(fake::Service::CloseHandle, code);
        natives.closePort(kPort);
        SetLastError(ERROR_SUCCESS);
        device.forgetCalls();
    }

    fake::Device& device = fake::device();
    fake::Host host;
    Natives natives{host.env()};
};
