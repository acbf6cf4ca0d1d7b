/*
 * Replaces secrets in named values with a fixed mask. maskSecrets masks the whole value when the
 * name ends like a secret's, and otherwise only the user information of a URL, leaving other
 * values unchanged.
 */
#include <arvolt/streamcore/SecretMask.h>

#include <Poco/String.h>

#include <cctype>

namespace arvolt {

std::string const secretMask = "********";

namespace {

bool endsWithNoCase(std::string const& text, std::string const& suffix)
{
    return text.size() >= suffix.size() &&
           Poco::icompare(text.substr(text.size() - suffix.size()), suffix) == 0;
}

std::string maskUserInfo(std::string const& value)
{
    std::string::size_type const schemeEnd = value.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) {
        return value;
    }
    for (std::string::size_type i = 0; i < schemeEnd; ++i) {
        char const c = value[i];
        bool const ok =
            std::isalpha(static_cast<unsigned char>(c)) ||
            (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
        if (!ok) {
            return value;
        }
    }
    std::string::size_type const authority = schemeEnd + 3;
    std::string::size_type authorityEnd = value.find_first_of("/?#", authority);
    if (authorityEnd == std::string::npos) {
        authorityEnd = value.size();
    }
    // The last '@' before the path, query or fragment ends the user information, so a password
    // containing '@' is masked whole, while an '@' in the path is not taken for it.
    std::string::size_type const at = value.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < authority) {
        return value;
    }
    return value.substr(0, authority) + secretMask + value.substr(at);
}

} // namespace

bool isSecretName(std::string const& name)
{
    return endsWithNoCase(name, "Password") || endsWithNoCase(name, "Passphrase") ||
           endsWithNoCase(name, "PasswordPhrase") || endsWithNoCase(name, "PairingCode");
}

std::string maskSecrets(std::string const& nodeName, std::string const& value)
{
    if (isSecretName(nodeName)) {
        return secretMask;
    }
    return maskUserInfo(value);
}

} // namespace arvolt
