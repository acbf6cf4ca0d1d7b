#pragma once

#include "ConfigurationParser.h"
#include "StatusFixture.h"
#include "TestBroker.h"

#include <arvolt/serialization/XmlArchive.h>

#include <Poco/Process.h>

#include <atomic>
#include <sstream>
#include <string>

namespace brokertest {

// Parses one service element into the parser.
inline void parseInto(arvolt::ConfigurationParser& parser, std::string const& xml)
{
    std::istringstream in(xml);
    arvolt::core::serialization::XmlArchive archive(in);
    parser.parseConfiguration(archive.GetRoot());
}

// A service element of type BrokerLink with the given attributes and children.
inline std::string serviceXml(std::string const& attributes, std::string const& children = "")
{
    return "<Service Name=\"Link\" Type=\"BrokerLink\" " + attributes + ">" + children + "</Service>";
}

inline std::string option(std::string const& name, std::string const& value)
{
    return "<ConnectionOption " + name + "=\"" + value + "\"/>";
}

} // namespace brokertest
