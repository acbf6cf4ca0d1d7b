/*
 * Checks how modules look up, acquire and release services through their contexts, and what is
 * logged on misuse. A registry makes itself the current instance when constructed, and a module's
 * context finds it that way, so no test links the two explicitly. The registry must therefore
 * exist before a context is asked for anything and must be gone before the misuse test starts.
 * Since registering is refused, FilledRegistry exposes the inherited map functions to put a
 * service in place.
 */
#include "testsupport/LogCapture.h"

#include "Bss/Bss_Err/BSS_ERR_ResultCodes.h"
#include "Cmdl/BSS_Service.h"
#include "Cmdl/CMDL_Module.h"
#include "Cmdl/CMDL_ModuleContext.h"
#include "Cmdl/CMDL_ServiceRegistry.h"

#include <gtest/gtest.h>

using namespace CMDL;
using testsupport::CaptureScope;

namespace {

// Adds nothing to ModuleI; the tests need just its address as the identity of a user and the
// context it inherits.
class PlainModule : public ModuleI
{
};

class NamedService : public BSS::ServiceBaseC
{
public:
    explicit NamedService(const std::string& name) : ServiceBaseC(name) {}
};

// Registration is not offered, so the test puts a service into the map itself.
class FilledRegistry : public ServiceRegistryC
{
public:
    using ServiceRegistryC::findService;
    using ServiceRegistryC::putService;
};

} // namespace

TEST(ServiceRegistry, RegistrationIsRefusedAndUnknownNamesAreNotReleased)
{
    ServiceRegistryC registry;
    PlainModule module;
    NamedService service("scanner");
    const ModuleContextC& context = module.getModuleContext();
    // The refusal leaves the registry empty, which is why acquiring below gives null and releasing
    // or unregistering the same service gives RC_INVALID_PARAM.
    EXPECT_EQ(RC_FAILED, context.registerService(service));
    EXPECT_EQ(nullptr, context.acquireService("scanner"));
    EXPECT_EQ(RC_INVALID_PARAM, context.releaseService("scanner"));
    // The cast names the overload under test, the one that takes a service pointer.
    EXPECT_EQ(RC_INVALID_PARAM, context.releaseService(static_cast<const BSS::ServiceI*>(nullptr)));
    EXPECT_EQ(RC_INVALID_PARAM, context.releaseService(&service));
    EXPECT_EQ(RC_INVALID_PARAM, context.unregisterService(service));
    EXPECT_EQ(RC_INVALID_PARAM, context.unregisterModule(true));
    EXPECT_EQ(&registry.getServiceSubject(), &context.getServiceSubject());
    EXPECT_EQ(&registry, ServiceRegistryC::getInstance());
}

TEST(ServiceRegistry, AcquireAndReleaseKeepOneEntryPerUser)
{
    FilledRegistry registry;
    PlainModule provider;
    PlainModule user;
    PlainModule other;
    NamedService service("imaging");
    registry.putService(service, provider);
    // Being provided by a module does not count as use; only acquiring does.
    EXPECT_FALSE(registry.isUsed(registry.findService("imaging")));

    EXPECT_EQ(&service, user.getModuleContext().acquireService("imaging"));
    EXPECT_EQ(&service, user.getModuleContext().acquireService("imaging"));
    EXPECT_EQ(&service, other.getModuleContext().acquireService("imaging"));
    const auto data = registry.findService("imaging");
    ASSERT_TRUE(data);
    EXPECT_EQ(2u, data->m_oUsers.size()) << "a module acquiring twice is recorded once";
    // Users are keyed by module address, so two objects of the same class, such as user and other,
    // have separate entries.
    EXPECT_FALSE(data->m_oUsers.at(&user).empty()) << "the user's class name";
    EXPECT_TRUE(registry.isUsed(data));

    // One release undoes both acquisitions by user, as there is a single entry and no count; the
    // second release is therefore refused. Releasing by pointer or by name has the same effect.
    EXPECT_EQ(RC_OK, user.getModuleContext().releaseService(&service));
    EXPECT_EQ(RC_INVALID_PARAM, user.getModuleContext().releaseService("imaging"));
    EXPECT_EQ(RC_OK, other.getModuleContext().releaseService("imaging"));
    EXPECT_FALSE(registry.isUsed(data));
    registry.reset();
    EXPECT_EQ(nullptr, user.getModuleContext().acquireService("imaging"));
}

TEST(ServiceRegistry, MisuseIsReported)
{
    CaptureScope capture("SystemErrorLogger", BSS::DBG::LEVEL_ERROR);
    PlainModule module;
    // Needs a state without any registry, so those of earlier tests must have withdrawn themselves
    // when destroyed.
    EXPECT_EQ(nullptr, ServiceRegistryC::getInstance());
    EXPECT_EQ(nullptr, module.getModuleContext().acquireService("x"));
    {
        ServiceRegistryC first;
        ServiceRegistryC second;
        // Constructing the second registry while the first is alive is reported, but it still
        // takes over.
        EXPECT_EQ(&second, ServiceRegistryC::getInstance()) << "the newer one replaces the older";
    }
    NamedService unnamed("");
    EXPECT_EQ("", unnamed.getName());
    const std::vector<std::string> lines = capture.consumer().lines();
    // One line each for the acquire without a registry, the second registry and the empty name, in
    // that order. Asking getInstance without a registry adds none.
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("): poServiceRegistry != __null>>"));
    EXPECT_NE(std::string::npos, lines[1].find("): c_poInstance == __null>>"));
    EXPECT_NE(std::string::npos, lines[2].find("): !m_strName.empty()>>"));
}
