/* The machine-dependent part of the JNI header for 64-bit Windows, so that the natives can be
   built for Windows against any JDK's jni.h, a Linux one on a cross build included. The types
   must match what a Windows JVM passes: jint is a 32-bit long there (LLP64). */
#ifndef SEROVIX_WINDOWS_JNI_MD_H
#define SEROVIX_WINDOWS_JNI_MD_H

#ifndef JNIEXPORT
#define JNIEXPORT __declspec(dllexport)
#endif
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
