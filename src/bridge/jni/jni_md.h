// Machine-dependent JNI types for 32-bit Windows.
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
