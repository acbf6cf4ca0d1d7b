#pragma once

#include <arvolt/packager/Records.h>

#include <iosfwd>
#include <vector>

namespace arvolt {

// 53 bytes plus the extension.
void fromHeader(Parcelwire_V0 const& header, std::ostream& out);
// 67 bytes.
void fromHeader(ObserverHeader const& header, std::ostream& out);

// Readers of a package, in this order. Every length, count and index is checked against the bytes
// left and the shapes before anything is allocated; bad input throws std::runtime_error
// "Malformed package: " and the reason.
void toHeader(std::istream& in, Parcelwire_V0& header);
void toShapes(std::istream& in, SampleDataShapeHelper& shapes);
void toSamples(std::istream& in, SampleDataShapeHelper const& shapes, std::vector<SampleDataHelper>& samples);

} // namespace arvolt
