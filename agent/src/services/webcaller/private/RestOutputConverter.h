#pragma once

#include <arvolt/service/ServiceForward.h>

#include <Poco/Dynamic/Var.h>

#include <istream>

namespace arvolt {

// Turns the body of an answer into samples.
class RestOutputConverter
{
public:
    virtual ~RestOutputConverter();
    virtual void convert(std::istream& answer) const = 0;
};

// A JSON object, or an array of them, into one sample per object: each entry of the output type
// takes the member of its name.
class SimpleRestOutputConverter : public RestOutputConverter
{
public:
    explicit SimpleRestOutputConverter(IStream& outputStream);
    void convert(std::istream& answer) const override;
    void convertObject(Poco::Dynamic::Var const& value) const;

private:
    IStream& outputStream;
};

} // namespace arvolt
