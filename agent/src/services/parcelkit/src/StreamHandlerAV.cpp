/*
 * Feeds changes of one local stream into the sample cache. subscribe registers onLocalStreamChange
 * with the stream; each notification then passes its sample to addSample, which encodes the
 * entries into a record and gives it to the cache together with this handler.
 */
#include "EntryCodec.h"

#include <arvolt/packager/SampleDataCache.h>
#include <arvolt/parcelkit/StreamHandlerAV.h>
#include <arvolt/streamcore/ExpressionRule.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamSubscription.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/SubscriptionArgs.h>

#include <Poco/Delegate.h>

namespace arvolt {

using core::streamcore::Sample;
using core::streamcore::StreamSubscription;

StreamHandlerAV::StreamHandlerAV(std::string const& name, std::string const& rule,
                                 core::streamcore::StreamRepository* repository, SampleDataCache& cache,
                                 TypeHandler& typeHandler)
    : StreamHandler(name, typeHandler), cache_(cache), repository_(repository), rule_(rule)
{
}

void StreamHandlerAV::subscribe()
{
    // Without a repository the handler stays passive, and a second call does not subscribe twice.
    if (repository_ == nullptr || subscription_)
        return;
    auto subscription =
        std::make_unique<StreamSubscription>(core::streamcore::ExpressionAlwaysOnEmpty(rule_),
                                             Poco::delegate(this, &StreamHandlerAV::onLocalStreamChange));
    repository_->get(name()).subscribe(*subscription);
    // Stored only after the stream has accepted it: if get or subscribe throws, the destructor
    // finds nothing to undo.
    subscription_ = std::move(subscription);
}

StreamHandlerAV::~StreamHandlerAV()
{
    // The delegate points at this object, so it must leave the stream first.
    unsubscribe();
}

void StreamHandlerAV::unsubscribe()
{
    if (repository_ == nullptr || !subscription_)
        return;
    // Also runs in the destructor, where an escaping exception would end the program.
    try {
        repository_->get(name()).unsubscribe(*subscription_);
    } catch (...) {
    }
}

void StreamHandlerAV::addSample(Sample const& sample)
{
    core::streamcore::StreamType const* type = sample.GetStreamType();
    SampleDataHelper record;
    record.utcTime = sample.GetTimeStamp().utcTime();
    // Following the type's order keeps record positions equal to those of the type record.
    for (std::uint16_t i = 0; i < type->GetNumEntries(); ++i)
        record.entries.push_back(parcelkit::encodeEntry(sample, i, type->GetType(i)));
    cache_.addSample(record, *this);
}

void StreamHandlerAV::onLocalStreamChange(core::streamcore::SubscriptionArgs& args)
{
    addSample(args.sample);
}

} // namespace arvolt
