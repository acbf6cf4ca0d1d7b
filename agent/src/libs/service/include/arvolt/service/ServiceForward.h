#pragma once

// The names the service bundles' own headers refer to without needing their definitions, declared
// in one place.

namespace Poco {
class Logger;
}

namespace arvolt {

class HistoryStream;
class IStream;
class ServiceStatusHelper;
struct ServiceArgs;

namespace core {
namespace serialization {
class INode;
class NodeRef;
} // namespace serialization
namespace streamcore {
class Sample;
class StreamGroup;
class StreamRepository;
class StreamType;
class StreamTypeCollectionGroup;
class StreamTypeRepository;
struct SubscriptionArgs;
} // namespace streamcore
} // namespace core

} // namespace arvolt
