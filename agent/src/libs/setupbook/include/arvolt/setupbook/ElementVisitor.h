#pragma once

#include <arvolt/setupbook/AvcVersion.h>

namespace Poco {
namespace XML {
class Element;
}
} // namespace Poco

class ElementVisitor
{
public:
    virtual ~ElementVisitor() = default;
    virtual void visit(Poco::XML::Element* element) = 0;
};

class MatchingElementVisitor : public ElementVisitor
{
public:
    Poco::XML::Element* match() const { return match_; }

protected:
    Poco::XML::Element* match_ = nullptr;
};

// Keeps the first element of the highest version; every element must carry Version.
class NewestTypeVisitor : public MatchingElementVisitor
{
public:
    void visit(Poco::XML::Element* element) override;

private:
    AvcVersion newest_;
};

// Keeps the last element whose Version equals the wanted one; elements without Version are passed over.
class MatchTypeVisitor : public MatchingElementVisitor
{
public:
    explicit MatchTypeVisitor(AvcVersion wanted) : wanted_(wanted) {}
    void visit(Poco::XML::Element* element) override;

private:
    AvcVersion wanted_;
};
