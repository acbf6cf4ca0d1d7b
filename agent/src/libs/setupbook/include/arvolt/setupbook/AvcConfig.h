#pragma once

#include <Poco/DOM/AutoPtr.h>
#include <Poco/DOM/Document.h>

#include <string>

// The handle over one parsed configuration document.
class AvcConfig
{
public:
    explicit AvcConfig(Poco::AutoPtr<Poco::XML::Document> document) : document_(std::move(document)) {}
    virtual ~AvcConfig() = default;

    // Element handles taken from a const configuration still edit its document.
    Poco::XML::Document* document() const { return const_cast<Poco::XML::Document*>(document_.get()); }

    static AvcConfig* loadFromFile(std::string const& filename);
    static AvcConfig* createFromString(char const* content, std::size_t length);
    // Pretty-printed, without an XML declaration.
    std::string saveToString() const;
    // Throws std::ios_base::failure for every failure to write.
    void saveToFile(std::string const& filename) const;

private:
    Poco::AutoPtr<Poco::XML::Document> document_;
};
