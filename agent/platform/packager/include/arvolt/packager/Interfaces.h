/*
 * Declares what the packager needs from its surroundings: logging, locking and a package header as
 * abstract classes, and handlers that describe sample types and streams. A StreamHandler points to
 * the TypeHandler of its samples, so several streams can share one type.
 */
#pragma once

#include <arvolt/packager/Records.h>

#include <string>
#include <vector>

namespace arvolt {

// Levels 1 to 8 are POCO priorities.
class SimpleLogger
{
public:
    virtual ~SimpleLogger() = default;
    virtual bool is(int level) const = 0;
    virtual void log(int level, std::string const& text) = 0;
};

class SimpleMutex
{
public:
    virtual ~SimpleMutex() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
};

// The header written in front of every package.
class IPackageHeader
{
public:
    virtual ~IPackageHeader() = default;
    virtual void update() = 0;
    virtual std::vector<char> binary() const = 0;
    virtual unsigned size() const = 0;
};

// Holds its own copy of the type description and gives it out read-only.
class TypeHandler
{
public:
    explicit TypeHandler(SampleTypeHelper typeInfo) : typeInfo_(std::move(typeInfo)) {}
    virtual ~TypeHandler() = default;
    SampleTypeHelper const& typeInfo() const { return typeInfo_; }

private:
    SampleTypeHelper typeInfo_;
};

// Refers to its type handler without owning it, so the TypeHandler must outlive the stream
// handler.
class StreamHandler
{
public:
    StreamHandler(std::string name, TypeHandler& typeHandler)
        : name_(std::move(name)), typeHandler_(typeHandler)
    {
    }
    virtual ~StreamHandler() = default;
    std::string const& name() const { return name_; }
    TypeHandler& typeHandler() const { return typeHandler_; }

private:
    std::string name_;
    TypeHandler& typeHandler_;
};

} // namespace arvolt
