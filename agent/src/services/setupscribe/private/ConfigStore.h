#pragma once

#include <string>

namespace arvolt {

// A place where configuration text is stored.
class IConfigStore
{
public:
    virtual ~IConfigStore();
    virtual void write(std::string const& text) = 0;
};

// A file that only its owner can read: every write goes to a new file of mode 0600 beside it,
// which then replaces it, so a reader never sees half a document and the secrets it carries stay
// private.
class FileConfigStore : public IConfigStore
{
public:
    FileConfigStore();
    ~FileConfigStore() override;

    // Proves that the file can be written, without touching an existing file's content.
    void setFilePath(std::string const& path);
    void write(std::string const& text) override;

private:
    std::string path_;
};

} // namespace arvolt
