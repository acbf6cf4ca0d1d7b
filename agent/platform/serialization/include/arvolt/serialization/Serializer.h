#pragma once

#include <arvolt/serialization/ErrorHandlers.h>
#include <arvolt/serialization/NodeRef.h>
#include <arvolt/serialization/Rules.h>
#include <arvolt/serialization/SerializationException.h>
#include <arvolt/serialization/SerializationResult.h>
#include <arvolt/utils/Version.h>

#include <Poco/Path.h>
#include <Poco/UUID.h>

#include <string>
#include <type_traits>

namespace arvolt {
namespace core {
namespace serialization {

template <class NodeT> class Serializer;

// Typed reads and writes over configuration nodes. Stateless: construct one and pass it by const
// reference. The conversions are explicit specialisations of DeserializePrivate and
// SerializePrivate; there is no generic one, so a type without its conversion declared fails to
// link instead of converting wrongly. The owner of a type declares its conversion in its header.
template <> class Serializer<NodeRef>
{
public:
    // Converts the node's value; throws SerializationException on bad text. May set the status to
    // Invalid to report a failure without throwing. Extra arguments carry record defaults.
    template <class T, class... Extra>
    T DeserializePrivate(NodeRef node, SerializationResult& result, Extra const&... extra) const;

    template <class T> void SerializePrivate(NodeRef node, T const& value, SerializationResult& result) const;

    // Reads the value, checks the rule, and lets the handler deal with a broken one.
    template <class T, class Rule, class Handler, class... Extra>
    T Deserialize(NodeRef node, Rule const& rule, Handler const& handler, Extra const&... extra) const
    {
        T value{};
        SerializationResult result{SerializationResult::NotFound};
        std::string reason;
        if (node.Exists()) {
            result.status = SerializationResult::Success;
            try {
                value = DeserializePrivate<T>(node, result, extra...);
            } catch (SerializationException const& e) {
                result.status = SerializationResult::Failed;
                reason = e.what();
                value = T{};
            }
        }
        if (!rule.Check(result, value)) {
            handler.Handle(RuleResult{reason, rule.Description(), node.GetFullName(), false}, &value);
        }
        return value;
    }

    template <class T> T Deserialize(NodeRef node) const
    {
        return Deserialize<T>(node, Optional(), StandardErrorHandler());
    }

    template <class T, class Rule> T Deserialize(NodeRef node, Rule const& rule) const
    {
        return Deserialize<T>(node, rule, StandardErrorHandler());
    }

    // Writes the value; into a missing node nothing is written.
    template <class T, class Rule, class Handler>
    void Serialize(NodeRef node, T const& value, Rule const& rule, Handler const& handler) const
    {
        SerializationResult result{SerializationResult::NotFound};
        std::string reason;
        if (node.Exists()) {
            result.status = SerializationResult::Success;
            try {
                SerializePrivate<T>(node, value, result);
            } catch (SerializationException const& e) {
                result.status = SerializationResult::Failed;
                reason = e.what();
            }
        }
        if (!rule.Check(result, value)) {
            RuleResult broken{reason, rule.Description(), node.GetFullName(), false};
            // Objects that cannot be copied (the bundle host) are written too; their handler gets no value.
            if constexpr (std::is_copy_constructible_v<T>) {
                T copy(value);
                handler.Handle(broken, &copy);
            } else {
                handler.Handle(broken, static_cast<T*>(nullptr));
            }
        }
    }
};

// The built-in conversions. Numbers and booleans ignore blanks around them; strings are kept exactly.
#define ARVOLT_SERIALIZATION_DECLARE_CONVERSION(T)                                                           \
    template <> T Serializer<NodeRef>::DeserializePrivate<T>(NodeRef, SerializationResult&) const;           \
    template <> void Serializer<NodeRef>::SerializePrivate<T>(NodeRef, T const&, SerializationResult&) const;

ARVOLT_SERIALIZATION_DECLARE_CONVERSION(bool)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(char)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(signed char)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(unsigned char)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(short)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(unsigned short)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(int)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(unsigned int)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(long)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(unsigned long)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(long long)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(unsigned long long)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(float)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(double)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(std::string)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(Poco::Path)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(Poco::UUID)
ARVOLT_SERIALIZATION_DECLARE_CONVERSION(utils::Version)

#undef ARVOLT_SERIALIZATION_DECLARE_CONVERSION

} // namespace serialization
} // namespace core
} // namespace arvolt
