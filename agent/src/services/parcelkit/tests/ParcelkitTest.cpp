/*
 * Tests the path of a sample from a local stream through the cache into a package, and from the
 * package back into types, streams and samples. The fixture holds one type that covers the base
 * types and one small type, with streams for both; most tests push samples into these streams and
 * read the resulting package. Another test runs a push against a subscription change on a second
 * thread to show that the two do not deadlock. Logger and mutex wrappers are tested without the
 * fixture.
 */
#include <arvolt/packager/PackageFormat.h>
#include <arvolt/parcelkit/Converters.h>
#include <arvolt/parcelkit/LoggerWrapper.h>
#include <arvolt/parcelkit/MutexWrapper.h>
#include <arvolt/parcelkit/ParcelwirePackageHeader.h>
#include <arvolt/parcelkit/SampleDataCacheAV.h>
#include <arvolt/parcelkit/StreamHandlerAV.h>
#include <arvolt/parcelkit/TypeHandlerAV.h>
#include <arvolt/streamcore/CallerId.h>
#include <arvolt/streamcore/IStream.h>
#include <arvolt/streamcore/StreamRepository.h>
#include <arvolt/streamcore/StreamType.h>
#include <arvolt/streamcore/StreamTypeCollection.h>
#include <arvolt/streamcore/StreamTypeRepository.h>
#include <arvolt/streamcore/SubscriptionRules.h>
#include <arvolt/testsupport/WaitUntil.h>
#include <arvolt/utils/VersionedObjectExceptions.h>

#include <Poco/AutoPtr.h>
#include <Poco/Delegate.h>
#include <Poco/Logger.h>
#include <Poco/Message.h>
#include <Poco/StreamChannel.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

namespace {

using namespace arvolt;
using core::streamcore::Sample;
using core::streamcore::StreamRepository;
using core::streamcore::StreamType;
using core::streamcore::StreamTypeRepository;
using utils::Version;

// The three parts of a package, in the order in which they lie in its bytes.
struct Package
{
    Parcelwire_V0 header;
    SampleDataShapeHelper shapes;
    std::vector<SampleDataHelper> samples;
};

// Each call reads on from where the one before stopped, so the order is fixed. The samples also
// need the shapes that were just read.
Package readPackage(std::vector<char> const& bytes)
{
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    Package package;
    toHeader(in, package.header);
    toShapes(in, package.shapes);
    toSamples(in, package.shapes, package.samples);
    return package;
}

// This order fixes the entry numbers of Lab.All: three counts per type put type t with count index
// c at entry 3 * t + c. Double has t = 9 and so takes entries 27 to 29.
BaseType const numericTypes[] = {BaseType::Int8,  BaseType::Int16,  BaseType::Int32,  BaseType::Int64,
                                 BaseType::UInt8, BaseType::UInt16, BaseType::UInt32, BaseType::UInt64,
                                 BaseType::Float, BaseType::Double, BaseType::Bool};

// Gives each test fresh repositories, so types and streams added by one test are not seen by the
// next.
class ParcelkitTest : public ::testing::Test
{
protected:
    ParcelkitTest() : types_(Poco::Logger::root(), '.'), streams_(Poco::Logger::root(), '.')
    {
        // Every numeric type with 0, 1 and 3 elements, and two strings.
        all_ = types_.Add("Lab.All")->Add(Version(1, 2, 0));
        for (BaseType type : numericTypes) {
            for (unsigned count : {0u, 1u, 3u})
                all_->Add(core::streamcore::ToString(type) + std::to_string(count), type, count);
        }
        // The 11 numeric types fill entries 0 to 32, so "text" is entry 33 and "zeros" is entry
        // 34.
        all_->Add("text", BaseType::String, 0).Add("zeros", BaseType::String, 0);
        small_ = types_.Add("Lab.Small")->Add(Version(1, 0, 0));
        // Entry numbers used by the tests: a is 0, b is 1 and c is 2.
        small_->Add("a", BaseType::Int32, 1).Add("b", BaseType::String, 0).Add("c", BaseType::Double, 1);
        streams_.add("lab.all", new IStream(all_));
        streams_.add("lab.small", new IStream(small_));
        streams_.add("lab.small2", new IStream(small_));
    }

    // Builds a sample of Lab.All with known values. The loops must run over types and counts just
    // as the constructor does, because entry is only counted along and not looked up by name.
    Sample fullSample() const
    {
        Sample sample(all_, Poco::Timestamp(1700000000123456));
        std::uint16_t entry = 0;
        for (BaseType type : numericTypes) {
            for (unsigned count : {0u, 1u, 3u}) {
                for (unsigned e = 0; e < count; ++e) {
                    // Varies with entry and element, so that swapped positions show up. Entry 4,
                    // the single Int16, gets 4 * 10 + 0 - 7 = 33 and stores -30000 + 33 = -29967.
                    int v = static_cast<int>(entry * 10 + e) - 7;
                    switch (type) {
                    case BaseType::Int8:
                        sample.Set(entry, e, static_cast<signed char>(v));
                        break;
                    case BaseType::Int16:
                        sample.Set(entry, e, static_cast<short>(-30000 + v));
                        break;
                    case BaseType::Int32:
                        sample.Set(entry, e, -2000000000 + v);
                        break;
                    case BaseType::Int64:
                        sample.Set(entry, e, static_cast<long long>(-9e18) + v);
                        break;
                    case BaseType::UInt8:
                        // The unsigned cases use values above the signed maximum of the same
                        // width, here 200 against 127, so a signed conversion on the way would
                        // change what is compared.
                        sample.Set(entry, e, static_cast<unsigned char>(200 + e));
                        break;
                    case BaseType::UInt16:
                        sample.Set(entry, e, static_cast<unsigned short>(65000 + e));
                        break;
                    case BaseType::UInt32:
                        sample.Set(entry, e, 4000000000u + e);
                        break;
                    case BaseType::UInt64:
                        sample.Set(entry, e, 18000000000000000000ull + e);
                        break;
                    case BaseType::Float:
                        sample.Set(entry, e, 1.5f * static_cast<float>(v));
                        break;
                    case BaseType::Double:
                        sample.Set(entry, e, -1e300 + v);
                        break;
                    default:
                        sample.Set(entry, e, e % 2 == 0);
                        break;
                    }
                }
                // Counts up for the entries with 0 elements too, since they take a number in the
                // type as well.
                ++entry;
            }
        }
        sample.Set(entry, std::string("abc"));
        // The length is given because a plain C string would end at the first zero byte.
        sample.Set(static_cast<std::uint16_t>(entry + 1), std::string("\0x\0", 3));
        return sample;
    }

    StreamTypeRepository types_;
    StreamRepository streams_;
    StreamType* all_ = nullptr;
    StreamType* small_ = nullptr;
};

// Pushes one full sample, reads the package it causes, and restores the sample by position, by
// name and on a type rebuilt from the type record.
TEST_F(ParcelkitTest, EveryBaseTypeTravelsThroughAPackageAndBack)
{
    std::vector<std::vector<char>> packages;
    std::thread::id callbackThread;
    SampleDataCacheAV* cachePtr = nullptr;
    // The callback needs the cache, which does not exist yet when the lambda is made. It therefore
    // captures the pointer by reference, and the pointer is set before the first push.
    SampleDataCacheAV cache([&] {
        callbackThread = std::this_thread::get_id();
        packages.push_back(cachePtr->createPackage());
    });
    cachePtr = &cache;
    cache.mutex = new MutexWrapper;
    cache.setPackageHeader(new ParcelwirePackageHeader(Parcelwire_V0()));
    // With a count of 1, a single push is enough to run the callback.
    cache.setTriggerCount(1);
    cache.addStream("lab.all", "", *all_, &streams_);

    Sample const original = fullSample();
    streams_.get("lab.all").pushNew(original, CallerId());
    ASSERT_EQ(packages.size(), 1u);
    // The package is built on the pushing thread, inside pushNew, which is why packages can be
    // read here without waiting.
    EXPECT_EQ(callbackThread, std::this_thread::get_id());

    Package package = readPackage(packages[0]);
    ASSERT_EQ(package.samples.size(), 1u);
    SampleDataHelper const& record = package.samples[0];
    // utcTime counts 100 ns steps from 15 October 1582, while Poco::Timestamp counts microseconds
    // from 1970. The 1700000000123456 microseconds therefore become ten times as many steps, plus
    // the steps between the two epochs.
    EXPECT_EQ(record.utcTime, 17000000001234560ll + 122192928000000000ll);
    SampleDataEntryHelper const& text = record.entries[33];
    EXPECT_EQ(text.count, 3u);
    EXPECT_EQ(text.size, 1u);
    EXPECT_EQ(text.type, 12);
    EXPECT_EQ(std::string(text.bytes.begin(), text.bytes.end()), "abc");
    EXPECT_EQ(record.entries[34].bytes.size(), 3u);
    // Entry 0 is the Int8 with no elements: it still has a record, so later positions do not
    // shift.
    EXPECT_EQ(record.entries[0].count, 0u);
    EXPECT_TRUE(record.entries[0].bytes.empty());

    Sample byPosition = toAVSample(record, all_);
    EXPECT_TRUE(byPosition == original);
    EXPECT_EQ(byPosition.GetTimeStamp(), original.GetTimeStamp());
    Sample byName = mapToAVSample(record, package.shapes.types[0], all_);
    EXPECT_TRUE(byName == original);
    EXPECT_EQ(byName.GetString(34), std::string("\0x\0", 3));

    // The type record describes the type, and a fresh repository rebuilds an equal one from it.
    StreamTypeRepository other(Poco::Logger::root(), '.');
    StreamType* rebuilt = toAVType(other, package.shapes.types[0], true);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetFullName(), "Lab.All");
    EXPECT_EQ(rebuilt->GetVersion(), Version(1, 2, 0));
    // With create off, the type can only be found, which shows that the rebuilt entries equal the
    // record.
    EXPECT_EQ(toAVType(other, package.shapes.types[0], false), rebuilt);
    EXPECT_EQ(toAVType(types_, package.shapes.types[0], false), all_);
    Sample onRebuilt = toAVSample(record, rebuilt);
    // Entry 29 is the Double with three elements: 3 * 9 + 2.
    EXPECT_EQ(onRebuilt.GetDouble(29, 1), original.GetDouble(29, 1));
}

// Checks the header bytes in front of finished packages, then the size and bytes of a header with
// an extension.
TEST_F(ParcelkitTest, HeaderCountsPackagesFromZero)
{
    std::vector<std::vector<char>> packages;
    SampleDataCacheAV* cachePtr = nullptr;
    SampleDataCacheAV cache([&] { packages.push_back(cachePtr->createPackage()); });
    cachePtr = &cache;
    Parcelwire_V0 record;
    record.senderEndpoint[0] = 0x42;
    cache.setPackageHeader(new ParcelwirePackageHeader(record));
    cache.setTriggerCount(1);
    // The rule lets the values 1 and 2 through and stops 0, so three pushes make two packages.
    cache.addStream("lab.small", "a > 0", *small_, &streams_);
    for (int value : {1, 0, 2}) {
        Sample sample(small_);
        sample.Set(0, 0, value);
        streams_.get("lab.small").pushNew(sample, CallerId());
    }
    ASSERT_EQ(packages.size(), 2u) << "the rule admits two of three";
    for (std::uint32_t i = 0; i < packages.size(); ++i) {
        EXPECT_EQ(static_cast<unsigned char>(packages[i][0]), 0x0E);
        EXPECT_EQ(static_cast<unsigned char>(packages[i][1]), 0x0C);
        EXPECT_EQ(packages[i][2], 1);
        EXPECT_EQ(packages[i][3], 0x42);
        // Bytes 39 to 42 hold the package counter, compared with the bytes of i in memory: 0 for
        // the first package and 1 for the second.
        EXPECT_EQ(std::string(packages[i].begin() + 39, packages[i].begin() + 43),
                  std::string(reinterpret_cast<char const*>(&i), 4));
    }

    Parcelwire_V0 extended;
    extended.extension = new std::uint8_t[3]{7, 8, 9};
    extended.extensionLength = 3;
    ParcelwirePackageHeader header(extended);
    delete[] extended.extension; // the header keeps its own copy
    extended.extension = nullptr;
    extended.extensionLength = 0;
    // 53 fixed bytes and 3 of the extension make 56, so index 55 below is the last extension byte,
    // 9.
    EXPECT_EQ(header.size(), 56u);
    std::vector<char> bytes = header.binary();
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(bytes[55], 9);
    EXPECT_EQ(ParcelwirePackageHeader(Parcelwire_V0()).size(), 53u);
}

// Counts handlers after several addStream calls, then follows samples through a repeated stream,
// an unsubscribed cache and a failed addStream.
TEST_F(ParcelkitTest, StreamsOfOneTypeObjectShareItsHandler)
{
    SampleDataCacheAV cache(nullptr);
    cache.addStream("lab.small", "", *small_, &streams_);
    cache.addStream("lab.small2", "", *small_, &streams_);
    cache.addStream("lab.small", "", *small_, &streams_);
    // With a null repository the handler is listed but subscribes to nothing.
    cache.addStream("lab.all", "", *all_, nullptr);
    // Three calls share small_ and one uses all_, hence two type handlers for four stream
    // handlers.
    EXPECT_EQ(cache.typeHandlers.size(), 2u);
    EXPECT_EQ(cache.streamHandlers.size(), 4u);
    EXPECT_EQ(&cache.streamHandlers[0]->typeHandler(), &cache.streamHandlers[1]->typeHandler());
    EXPECT_EQ(dynamic_cast<TypeHandlerAV&>(*cache.typeHandlers[0]).streamType(), small_);

    Sample sample(small_);
    // lab.small has two handlers in this cache, so one push stores two samples; lab.small2 is not
    // pushed and adds none.
    streams_.get("lab.small").pushNew(sample, CallerId());
    cache.setPackageHeader(new ParcelwirePackageHeader(Parcelwire_V0()));
    Package twice = readPackage(cache.createPackage());
    EXPECT_EQ(twice.samples.size(), 2u) << "a stream added twice is cached twice";

    cache.unsubscribe();
    streams_.get("lab.small").pushNew(sample, CallerId());
    // The package above took the two samples out, and after unsubscribe the second push brings no
    // new ones, so there is nothing left to pack.
    EXPECT_TRUE(cache.createPackage().empty());
    EXPECT_THROW(cache.addStream("lab.missing", "", *small_, &streams_), std::exception);
    // The handler for the missing stream was listed before its subscription failed, and addStream
    // took it out again, so the count is still 4.
    EXPECT_EQ(cache.streamHandlers.size(), 4u);
}

namespace {

// The cache's mutex, telling when a thread other than the pushing one has taken it.
class WatchedMutex : public SimpleMutex
{
public:
    void lock() override
    {
        inner_.lock();
        // Checked after the inner lock is gained, so the flag means that another thread really got
        // the mutex and is not just waiting for it.
        if (armed && std::this_thread::get_id() != pusher)
            takenElsewhere = true;
    }
    void unlock() override { inner_.unlock(); }

    // Atomic because the pushing thread and the changing thread both touch these members.
    std::atomic<bool> armed{false};
    std::atomic<bool> takenElsewhere{false};
    std::atomic<std::thread::id> pusher{};

private:
    MutexWrapper inner_;
};

// Runs first inside a notification of the stream and holds it until the cache's mutex was taken by
// the other thread; the cache's own subscription comes next and takes that mutex.
struct HoldingSubscriber
{
    WatchedMutex* mutex = nullptr;
    std::atomic<bool> entered{false};

    void onChange(void const*, core::streamcore::SubscriptionArgs&)
    {
        // Only the first notification is held; exchange returns true for later ones, which pass
        // straight through.
        if (entered.exchange(true))
            return;
        // The wait happens inside the notification, so the stream's lock stays held until the
        // other thread has taken the cache mutex.
        arvolt::testsupport::waitUntil([&] { return mutex->takenElsewhere.load(); });
    }
};

} // namespace

// A sample on its way into the cache (stream read lock, then cache mutex) meets the cache
// subscribing to or unsubscribing from the same stream: neither may hold the cache mutex while it
// waits for the stream's lock.
TEST_F(ParcelkitTest, SubscriptionChangesMeetANotificationIntoTheCache)
{
    // One operation to run against the push; the name labels failures.
    struct Change
    {
        char const* name;
        std::function<void(SampleDataCacheAV&)> run;
    };
    std::vector<Change> const changes = {
        {"addStream", [&](SampleDataCacheAV& c) { c.addStream("lab.small", "", *small_, &streams_); }},
        {"unsubscribe", [](SampleDataCacheAV& c) { c.unsubscribe(); }},
    };
    for (auto const& change : changes) {
        SCOPED_TRACE(change.name);
        IStream& stream = streams_.get("lab.small");
        HoldingSubscriber holder;
        auto const subscription = core::streamcore::StreamSubscription(
            core::streamcore::Always(), Poco::delegate(&holder, &HoldingSubscriber::onChange));
        // Subscribed before the cache, so that the holder is called ahead of the cache's handler.
        stream.subscribe(subscription);
        SampleDataCacheAV cache(nullptr);
        auto* mutex = new WatchedMutex;
        holder.mutex = mutex;
        cache.mutex = mutex;
        // Gives the cache the subscription through which the held sample arrives, and which the
        // unsubscribe case removes.
        cache.addStream("lab.small", "", *small_, &streams_);

        // Armed only now, so that the locking done by the addStream call above is not counted.
        mutex->armed = true;
        // The push stops in the holder with the stream's lock held, and the change takes the cache
        // mutex, which lets the holder go on. If the change kept that mutex while waiting for the
        // stream's lock, the notification would wait for the mutex in turn and neither thread
        // could finish.
        arvolt::testsupport::runBothOrAbort(
            [&] {
                mutex->pusher = std::this_thread::get_id();
                stream.pushNew(Sample(small_), CallerId());
            },
            [&] { return holder.entered.load(); }, [&] { change.run(cache); }, change.name);
        cache.setPackageHeader(new ParcelwirePackageHeader(Parcelwire_V0()));
        // Exactly one sample in both cases: a subscription added during the push does not get that
        // sample, and one being removed still receives it, because the change waits for the
        // notification to end.
        EXPECT_EQ(readPackage(cache.createPackage()).samples.size(), 1u);
        cache.unsubscribe();
        // The holder is local to this pass of the loop, so its delegate must leave the stream
        // before it is destroyed.
        stream.unsubscribe(subscription);
    }
}

// Checks the exact exception texts of the converters, then the cases in which a sample is partly
// filled and a stream is found, missing or created.
TEST_F(ParcelkitTest, ConverterFailuresCarryTheirTexts)
{
    SampleDataHelper threeEntries;
    threeEntries.entries.resize(3);
    SampleDataHelper twoEntries;
    twoEntries.entries.resize(2);
    SampleDataHelper badSize;
    // An Int32 record with element size 2 instead of 4. The two empty records bring the count to
    // three, so the count check passes and the size check is the one that throws.
    badSize.entries = {{1, 2, static_cast<std::uint16_t>(BaseType::Int32), {0, 0}}, {}, {}};
    SampleTypeHelper names;
    // Small has no entries x or y, so only the third name, c, can be matched.
    names.entries = {{3, 0, 1, "x"}, {12, 0, 0, "y"}, {10, 0, 1, "c"}};
    SampleDataHelper oneMatch;
    double const value = 2.5;
    std::vector<char> valueBytes(reinterpret_cast<char const*>(&value),
                                 reinterpret_cast<char const*>(&value) + 8);
    // The first record is a valid Int32 of 1, but it belongs to the name x, so it must not reach
    // entry a. The third carries the Double 2.5 for c.
    oneMatch.entries = {{1, 4, 3, {1, 0, 0, 0}}, {}, {1, 8, 10, valueBytes}};
    StreamInfoHelper smallStream{"lab.small", 0};

    struct Case
    {
        char const* name;
        std::function<void()> call;
        std::string text;
    };
    std::vector<Case> cases{
        {"too few records", [&] { toAVSample(twoEntries, small_); },
         "Different number of entries, type mismatch"},
        {"wrong element size", [&] { toAVSample(badSize, small_); }, "invalid data"},
        {"no names match", [&] { mapToAVSample(threeEntries, SampleTypeHelper{}, small_); },
         "No matching entries on sample"},
        {"incompatible stream", [&] { toAVStream(streams_, smallStream, all_, false); },
         "Stream with incompatible type found: lab.small"},
    };
    for (auto const& c : cases) {
        try {
            c.call();
            // Reached only if the call returns without throwing.
            ADD_FAILURE() << c.name;
        } catch (std::runtime_error const& e) {
            EXPECT_EQ(e.what(), c.text) << c.name;
        }
    }
    Sample mapped = mapToAVSample(oneMatch, names, small_);
    EXPECT_EQ(mapped.GetDouble(2, 0), 2.5);
    EXPECT_EQ(mapped.GetInt32(0, 0), 0) << "unmatched entries keep their initial values";

    EXPECT_EQ(toAVStream(streams_, smallStream, small_, false), &streams_.get("lab.small"));
    // Must come before the creating call below, since afterwards lab.new exists and would be
    // found.
    EXPECT_EQ(toAVStream(streams_, {"lab.new", 0}, small_, false), nullptr);
    IStream* created = toAVStream(streams_, {"lab.new", 0}, small_, true);
    EXPECT_EQ(created, streams_.getPtr("lab.new"));
    EXPECT_EQ(mapToAVStream(streams_, {"lab.none", 0}), nullptr);
}

// Changes one type record step by step and checks whether toAVType finds a type, returns null,
// throws or creates a new version.
TEST_F(ParcelkitTest, TypeRecordsFindOrCreateLocalTypes)
{
    TypeHandlerAV handler(*small_);
    SampleTypeHelper record = handler.typeInfo();
    EXPECT_EQ(record.name, "Lab.Small");
    EXPECT_EQ(toAVType(types_, record, false), small_);
    record.version = Version::Latest();
    EXPECT_EQ(toAVType(types_, record, false), small_) << "the newest version of the collection";
    record.version = Version(1, 0, 9);
    EXPECT_EQ(toAVType(types_, record, false), small_) << "the patch part is not compared";
    // From here on the record differs from Lab.Small in one entry name. Version 1.0.0 is then no
    // match, and creating it throws because the number is taken.
    record.entries[1].name = "other";
    record.version = Version(1, 0, 0);
    EXPECT_EQ(toAVType(types_, record, false), nullptr);
    EXPECT_THROW(toAVType(types_, record, true), utils::VersionedObjectAlreadyExistsException);
    // Version 3.0.0 is free, so the changed entries become a second version in the same
    // collection, next to the untouched first one.
    record.version = Version(3, 0, 0);
    StreamType* created = toAVType(types_, record, true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetEntry(1).name, "other");
    EXPECT_EQ(types_.Get("Lab.Small").objects.size(), 2u);
}

// Of the four messages only the error at level 3 gets through: 9 and 0 are out of range, and 7 is
// less severe than the logger's level 6.
TEST(LoggerWrapperTest, PrioritiesOneToEightOnly)
{
    std::ostringstream out;
    Poco::AutoPtr<Poco::StreamChannel> channel(new Poco::StreamChannel(out));
    Poco::Logger& logger = Poco::Logger::get("LoggerWrapperTest");
    logger.setChannel(channel);
    logger.setLevel(Poco::Message::PRIO_INFORMATION);
    LoggerWrapper wrapper(logger);
    EXPECT_TRUE(wrapper.is(6));
    EXPECT_FALSE(wrapper.is(7));
    wrapper.log(9, "nine");
    // The range check has to stop this one, because level 0 would pass the comparison with the
    // logger's level: 6 >= 0.
    wrapper.log(0, "zero");
    wrapper.log(7, "debug");
    wrapper.log(3, "error");
    EXPECT_EQ(out.str(), "error\n");
    // Poco keeps named loggers after the test, and the channel writes to the local stream out, so
    // the logger must let go of it here.
    logger.setChannel(nullptr);
}

// With a non-recursive mutex the second lock would block its own thread. Each lock has its own
// unlock.
TEST(MutexWrapperTest, IsRecursive)
{
    MutexWrapper mutex;
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    mutex.unlock();
}

} // namespace
