#pragma once

#include <functional>
#include <string>

// Runs the call and turns whatever it throws into a status, keeping the text as the thread's last error.
int tryCatch(std::function<int()> const& call);

// Replaces the calling thread's last-error text with a copy of the text.
void setErrorMessage(std::string const& text);
// Sets the last error to "Detailed message not specified" and gives back the status.
int returnError(int status);
int returnError(int status, std::string const& text);

// Stores a malloc copy of the text in out; throws std::bad_alloc when malloc fails.
void duplicateString(std::string const& text, char** out);
