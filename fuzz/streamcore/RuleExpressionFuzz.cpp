// Subscription expressions come from service configurations: any text must either parse into a tree
// or fail with Poco::SyntaxException, never crash or throw anything else.
#include <arvolt/streamcore/RLParser.h>

#include <Poco/Exception.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<char const*>(data), size);
    try {
        arvolt::core::streamcore::RLParser parser(text);
        auto root = parser.parse();
        std::ostringstream out;
        root->dump(out, 0);
    } catch (Poco::SyntaxException const&) {
    }
    return 0;
}
