#pragma once

#include <arvolt/service/ConfigurationReads.h>

#include <string>

namespace arvolt {
namespace brokerconfig {

// The typed reads both connectors' configurations make.
using configreads::readOr;
using configreads::readPath;
using configreads::readText;
using configreads::serializer;

// The overflow strategies as both connectors number them: 0 "Blocking", 1 "IgnoreNew",
// 2 "RemoveOldest". Any letter case reads; any other text is Blocking.
int overflowStrategyFrom(std::string const& text);
char const* overflowStrategyName(int strategy);

} // namespace brokerconfig
} // namespace arvolt
