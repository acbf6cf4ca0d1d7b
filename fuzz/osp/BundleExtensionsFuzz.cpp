// A downloaded bundle's "extensions.xml": resolving the bundle parses it (or refuses the bundle with
// a BundleResolveException), and starting it hands every <extension point="..."> to the registered
// point, stopping takes back exactly those. The input is the file's text.
#include <arvolt/testsupport/Archives.h>
#include <arvolt/testsupport/BundleFramework.h>
#include <arvolt/testsupport/Files.h>

#include <Poco/DOM/Element.h>
#include <Poco/Exception.h>
#include <Poco/OSP/Bundle.h>
#include <Poco/OSP/ExtensionPoint.h>
#include <Poco/OSP/ExtensionPointService.h>
#include <Poco/OSP/OSPException.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Counts what it was handed; reads the attributes as a point does.
class CountingPoint : public Poco::OSP::ExtensionPoint
{
public:
    int held = 0;

    void handleExtension(Poco::AutoPtr<Poco::OSP::Bundle>, Poco::XML::Element* extension) override
    {
        extension->getAttribute("script");
        ++held;
    }
    void removeExtension(Poco::AutoPtr<Poco::OSP::Bundle>, Poco::XML::Element* extension) override
    {
        extension->getAttribute("script");
        --held;
    }
};

struct Rig
{
    arvolt::testsupport::BundleFramework fw;
    Poco::OSP::ExtensionPointService::Ptr points{new Poco::OSP::ExtensionPointService(fw.loader.events())};
    Poco::AutoPtr<CountingPoint> point{new CountingPoint};
    std::string path = fw.dir.path("bundles/ext.bndl");

    Rig()
    {
        points->registerExtensionPoint(Poco::OSP::Bundle::Ptr(), "fuzz.point", point);
        std::string const base = fw.dir.path("bundles/base.bndl");
        arvolt::testsupport::writeArchive(
            base, {{"META-INF/MANIFEST.MF", "SymbolicName: fuzz.base\nVersion: 1.2.0\n"}});
        fw.loader.loadBundle(base);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static Rig rig;
    // Stored entries, written as they are: deflating a fresh archive in every run cost more than the
    // run itself (the archive reader has a target of its own).
    arvolt::testsupport::writeFile(
        rig.path,
        arvolt::testsupport::storedArchive(
            {{"META-INF/MANIFEST.MF", "SymbolicName: fuzz.ext\nVersion: 1.0.0\nRequires: fuzz.base@1.0.0\n"},
             {"extensions.xml", std::string(reinterpret_cast<char const*>(data), size)}}));
    Poco::OSP::Bundle::Ptr bundle = rig.fw.loader.loadBundle(rig.path);
    try {
        bundle->resolve();
        bundle->start();
        bundle->stop();
    } catch (Poco::OSP::BundleResolveException const&) {
        if (bundle->state() != Poco::OSP::Bundle::INSTALLED) {
            std::abort();
        }
    }
    rig.fw.loader.unloadBundle(bundle);
    if (rig.point->held != 0) {
        std::abort();
    }
    // The framework's event record would grow with every run; a run that leaves memory behind makes
    // libFuzzer look for a leak after it, which costs ten times the run.
    rig.fw.log.clear();
    return 0;
}
