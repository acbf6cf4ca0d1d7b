#pragma once

#include <stdexcept>
#include <string>

// Base of the configuration-content failures; never thrown itself.
class InvalidConfigException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A required attribute is missing or invalid, or a node sits outside the parent it needs.
class NodeMalformedException : public InvalidConfigException
{
public:
    using InvalidConfigException::InvalidConfigException;
};

// A required attribute of a type collection or type version is missing.
class NodeMissingException : public InvalidConfigException
{
public:
    using InvalidConfigException::InvalidConfigException;
};

class InvalidVersionStringException : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

class UnknownErrorException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
