// Machine-dependent JNI types for Windows of either bitness: long is 32 bits on both, and
// __stdcall, the natives' convention on 32-bit Windows, is ignored on 64-bit Windows, which has
// one convention.
#ifndef VELONAR_JNI_MD_H
#define VELONAR_JNI_MD_H

// Exports come only from the generated .def file, so nothing is exported by attribute.
#define JNIEXPORT
#define JNIIMPORT
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
