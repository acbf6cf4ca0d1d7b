/*
 * Checks that the base class arvolt::Service keeps its configuration and writes it back without
 * the name and type. The configuration is read in an inner scope and its document destroyed before
 * serialize runs, so only a copy held by the service can supply the output. That output is
 * examined both as text and as nodes.
 */
#include <arvolt/serialization/XmlArchive.h>
#include <arvolt/service/MemberRepository.h>
#include <arvolt/service/Service.h>
#include <arvolt/streamcore/StreamGroup.h>

#include <Poco/Logger.h>

#include <gtest/gtest.h>

#include <sstream>

using arvolt::core::serialization::NodeRef;
using arvolt::core::serialization::XmlArchive;

TEST(Service, KeepsItsOwnCopyOfTheConfigurationAndWritesItBack)
{
    Poco::Logger& logger = Poco::Logger::get("ServiceTest");
    arvolt::Service service(logger);
    EXPECT_EQ(&service.getLogger(), &logger);
    auto group = std::make_shared<arvolt::core::streamcore::StreamGroup>("S", nullptr, '.');
    arvolt::MemberRepository members("S", group);
    // Apart from the logger the pointers are null; the base class must manage without any
    // repository.
    arvolt::ServiceArgs const args{{}, nullptr, nullptr, nullptr, nullptr, nullptr, &logger};

    XmlArchive before("Empty");
    NodeRef unwritten = before.GetRoot();
    service.serialize(unwritten); // nothing was kept yet
    EXPECT_TRUE(unwritten.GetNodes().empty());
    {
        // The name appears twice, as attribute and as element, and neither may be written back.
        std::istringstream in(
            "<Service Name='S' Type='Vault' Mode='fast'>"
            "<Name>inner</Name><Buffers><Buffer Size='3'>a &amp; b</Buffer><Buffer/></Buffers>"
            "</Service>");
        XmlArchive config(in);
        service.preInit(config.GetRoot(), args, members);
        service.init(config.GetRoot(), args, members);
    } // the configuration document is gone

    XmlArchive out("Service");
    NodeRef root = out.GetRoot();
    service.serialize(root);
    std::ostringstream text;
    out.Save(text);
    std::string const written = text.str();
    // With Name and Type left out, Mode is the only attribute that remains.
    EXPECT_NE(written.find("<Service Mode=\"fast\">"), std::string::npos) << written;
    EXPECT_NE(written.find("<Buffer Size=\"3\">a &amp; b</Buffer>"), std::string::npos) << written;
    EXPECT_EQ(written.find("Vault"), std::string::npos) << written;
    EXPECT_EQ(written.find("inner"), std::string::npos) << written; // a Name element is the descriptor's too
    // The empty Buffer counts too; it must not be dropped in copying.
    ASSERT_EQ(root["Buffers"].GetNodes().size(), 2u);
    // Mode has to return as an attribute, not as a child element. The mask disregards other flags.
    EXPECT_EQ(root["Mode"].GetFlags() & arvolt::core::serialization::NodeFlag::Attribute,
              arvolt::core::serialization::NodeFlag::Attribute);
    EXPECT_NO_THROW(service.shutdown());
}
