/*
 * Loads a configuration document from a file or from memory and writes it back as a string or to
 * disk. Both loaders return a heap object that the caller must delete and that holds its own
 * reference to the parsed document. Both save methods go through writeDocument, so string and file
 * output are formatted alike.
 */
#include <arvolt/setupbook/AvcConfig.h>

#include <Poco/DOM/DOMParser.h>
#include <Poco/DOM/DOMWriter.h>
#include <Poco/Path.h>
#include <Poco/XML/XMLWriter.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ios>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace {

void writeDocument(std::ostream& out, Poco::XML::Document* document)
{
    Poco::XML::DOMWriter writer;
    writer.setOptions(Poco::XML::XMLWriter::PRETTY_PRINT);
    writer.writeNode(out, document);
}

std::ios_base::failure writeFailure(std::string const& what, std::string const& path, int error)
{
    return std::ios_base::failure(what + " " + path + ": " + std::strerror(error));
}

} // namespace

AvcConfig* AvcConfig::loadFromFile(std::string const& filename)
{
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parse(filename);
    return new AvcConfig(document);
}

AvcConfig* AvcConfig::createFromString(char const* content, std::size_t length)
{
    Poco::XML::DOMParser parser;
    Poco::AutoPtr<Poco::XML::Document> document = parser.parseMemory(content, length);
    return new AvcConfig(document);
}

std::string AvcConfig::saveToString() const
{
    std::ostringstream out;
    writeDocument(out, document());
    return out.str();
}

// The document may hold passwords: it goes to a private (0600) file beside the target first and is
// renamed over it, so neither a reader nor a crash sees a half-written file.
void AvcConfig::saveToFile(std::string const& filename) const
{
    Poco::Path target(filename);
    std::string directory = target.parent().toString();
    // Staying in the target's directory keeps the later rename within one filesystem: "conf/a.xml"
    // gives "conf/.a.xml.XXXXXX", and a bare "a.xml" gives "./.a.xml.XXXXXX".
    std::string pattern =
        (directory.empty() ? std::string("./") : directory) + "." + target.getFileName() + ".XXXXXX";
    // mkstemp overwrites the X characters in place, so it needs a writable, null-terminated
    // buffer; tempPath must be copied from it afterwards.
    std::vector<char> tempName(pattern.begin(), pattern.end());
    tempName.push_back('\0');
    int fd = ::mkstemp(tempName.data());
    if (fd < 0)
        throw writeFailure("cannot create a temporary file for", filename, errno);
    ::close(fd);
    std::string tempPath(tempName.data());
    try {
        {
            std::ofstream out;
            // Makes a failed open, write or close throw, so the rename below is not reached after
            // an error.
            out.exceptions(std::ios::failbit | std::ios::badbit | std::ios::eofbit);
            out.open(tempPath, std::ios::out | std::ios::trunc);
            writeDocument(out, document());
            out.close();
        }
        if (std::rename(tempPath.c_str(), filename.c_str()) != 0)
            throw writeFailure("cannot replace", filename, errno);
    } catch (...) {
        std::remove(tempPath.c_str());
        throw;
    }
}
