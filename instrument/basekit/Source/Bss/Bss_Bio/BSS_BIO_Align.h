#pragma once

#include "Bss/Bss_Uti/BSS_UTI_String.h"

#include <cstdint>
#include <string>

// Fixed-width values at a moving byte cursor. Readers and writers move the cursor past the bytes they
// handle and never check bounds: their callers do.
namespace BSS::BIO {

unsigned short inUint16_t(const unsigned char*& cursor);
short inInt16_t(const unsigned char*& cursor);
unsigned int inUint24_t(const unsigned char*& cursor);
int inInt24_t(const unsigned char*& cursor);
unsigned int inUint32_t(const unsigned char*& cursor);
int inInt32_t(const unsigned char*& cursor);
unsigned long long inUint64_t(const unsigned char*& cursor);
long long inInt64_t(const unsigned char*& cursor);
float inFloat(const unsigned char*& cursor);
double inDouble(const unsigned char*& cursor);

unsigned short inBEUint16_t(const unsigned char*& cursor);
short inBEInt16_t(const unsigned char*& cursor);
unsigned int inBEUint32_t(const unsigned char*& cursor);
int inBEInt32_t(const unsigned char*& cursor);
unsigned long long inBEUint64_t(const unsigned char*& cursor);
long long inBEInt64_t(const unsigned char*& cursor);
float inBEFloat(const unsigned char*& cursor);
double inBEDouble(const unsigned char*& cursor);

// The cursor points at the last byte of the field and moves back before it.
unsigned short inRevBEUint16_t(const unsigned char*& cursor);
unsigned int inRevBEUint32_t(const unsigned char*& cursor);
void inRevInvByteBufferN(void* dst, const unsigned char*& cursor, unsigned int n);

void outUint8_t(unsigned char*& cursor, unsigned char v);
void outInt8_t(unsigned char*& cursor, signed char v);
void outUint16_t(unsigned char*& cursor, unsigned short v);
void outInt16_t(unsigned char*& cursor, short v);
void outUint24_t(unsigned char*& cursor, unsigned int v);
void outInt24_t(unsigned char*& cursor, int v);
void outUint32_t(unsigned char*& cursor, unsigned int v);
void outInt32_t(unsigned char*& cursor, int v);
void outUint64_t(unsigned char*& cursor, unsigned long long v);
void outInt64_t(unsigned char*& cursor, long long v);
void outFloat(unsigned char*& cursor, float v);
void outDouble(unsigned char*& cursor, double v);

void outBEUint16_t(unsigned char*& cursor, unsigned short v);
void outBEInt16_t(unsigned char*& cursor, short v);
// Takes the 24-bit value shifted left by 8 and writes its three high-order bytes.
void outBEUint24_t(unsigned char*& cursor, unsigned int v);
void outBEUint32_t(unsigned char*& cursor, unsigned int v);
void outBEInt32_t(unsigned char*& cursor, int v);
void outBEUint64_t(unsigned char*& cursor, unsigned long long v);

std::string inStdString(unsigned int n, const unsigned char*& cursor);
// n 16-bit little-endian units; the text ends at the first zero unit.
::StringC inStringC(unsigned int n, const unsigned char*& cursor);
// Reads units until a zero unit or n units; terminates the last stored element; answers the units read.
unsigned short inWchar_t(wchar_t* dst, unsigned short n, const unsigned char*& cursor);
// Writes up to n characters as 16-bit units, then a zero unit.
void outWchar_t(unsigned char*& cursor, const wchar_t* text, unsigned short n);
void outUint128_t(unsigned char*& cursor, const unsigned char* v);
void outBEUint128_t(unsigned char*& cursor, const unsigned char* v);

// Signed 34-, 35- and 38-bit integers held as a small high part and a 32-bit low part.
double int34TODouble(unsigned char high, unsigned int low);
double int35TODouble(unsigned char high, unsigned int low);
double int38TODouble(unsigned char high, unsigned int low);
double doubleTOInt34(const double* v, unsigned char* high, unsigned int* low);
double doubleTOInt35(const double* v, unsigned char* high, unsigned int* low);
double doubleTOInt38(const double* v, unsigned char* high, unsigned int* low);

} // namespace BSS::BIO
