#pragma once

// The two global sinks. The text is a printf template whose only conversions take param1 and param2;
// a text that does not follow that rule is written as it is.
void SYS_Assert(const char* text, int param1, int param2, const char* file, int line);
[[noreturn]] void SYS_Panic(const char* text, unsigned int type, int param1, int param2, const char* file,
                            int line);
// Crash-dump hook; unused on this platform.
void produceCrash();
