#pragma once

#include "SigningRequestOptions.h"

#include <arvolt/httpclient/ExchangeCanceller.h>
#include <arvolt/httpclient/HTTPResponse.h>

#include <string>

namespace arvolt {

// Sends the device's signing request to the signing endpoint; the answer is not judged here.
class SigningRequestHandler
{
public:
    // The canceller, when given, ends a request in flight from another thread.
    void init(SigningRequestOptions const& options, ExchangeCanceller* canceller = nullptr);
    void setCSRData(std::string const& csrData);

    // POST of {"CSR": <request>} to the configured URI. Both security classes use TLS verified against
    // the configured CA whatever the scheme; without a class an "https" URI is verified against the
    // system's CA store and any other goes plain. An answer beyond maxEnrolmentAnswerBytes fails.
    HTTPResponse postSigningRequest() const;

private:
    SigningRequestOptions options_;
    ExchangeCanceller* canceller_ = nullptr;
};

} // namespace arvolt
