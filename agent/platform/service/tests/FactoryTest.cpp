/*
 * Checks that a factory keeps creators by type name and version, and that the exception texts stay
 * exact. The creators put their own name into the objects they make, which shows which of them was
 * picked.
 */
#include <arvolt/service/Factory.h>
#include <arvolt/service/ServiceExceptions.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

struct Thing
{
    explicit Thing(std::string n) : name(std::move(n)) {}
    std::string name;
};

class ThingCreator : public arvolt::ICreator<Thing>
{
public:
    explicit ThingCreator(std::string name) : name_(std::move(name)) {}
    // The caller owns the raw pointer, hence the unique_ptr around the calls below.
    Thing* create(Poco::Logger&) override { return new Thing(name_); }

private:
    std::string name_;
};

} // namespace

TEST(Factory, KeepsCreatorsByTypeAndVersion)
{
    using arvolt::utils::Version;
    arvolt::Factory<Thing> factory{{}, nullptr};
    // operator[] inserts an empty pointer for the new type, so the collection has to be made
    // before creators are added.
    auto& creators = factory.creators["Ticker"];
    creators = std::make_shared<arvolt::utils::VersionedCollection<arvolt::ICreator<Thing>>>();
    creators->Add(new ThingCreator("old"), Version(1, 0, 0));
    // Append gives the version after the last one, here 1.0.1 after 1.0.0.
    creators->Append(new ThingCreator("new"));
    std::unique_ptr<Thing> newest(creators->Get(Version::Latest())->create(Poco::Logger::root()));
    EXPECT_EQ(newest->name, "new");
    EXPECT_EQ(creators->versions.back(), Version(1, 0, 1));
    std::unique_ptr<Thing> exact(creators->Get(Version(1, 0, 0))->create(Poco::Logger::root()));
    EXPECT_EQ(exact->name, "old");
}

TEST(ServiceExceptions, Texts)
{
    EXPECT_EQ(std::string(arvolt::ServiceInitException("no port").what()),
              "Service initialization failed. Reason: no port");
    EXPECT_EQ(std::string(arvolt::ServiceNotFoundException("mqtt").what()),
              "Could not find service with name 'mqtt'.");
    EXPECT_EQ(std::string(arvolt::MethodNotFoundException("Run", "mqtt").what()),
              "Could not find method 'Run' of service 'mqtt'.");
    arvolt::ServiceCreationException const creation("Service 'a' already exists.");
    // Read through the base to show that the message reaches BaseException unchanged.
    arvolt::BaseException const& base = creation;
    EXPECT_EQ(std::string(base.what()), "Service 'a' already exists.");
}
