/*
 * Checks how secret settings are hidden when shown: a table of names, values and expected texts
 * runs through maskSecrets, then isSecretName and the mask constant are checked directly.
 */
#include <arvolt/streamcore/SecretMask.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(SecretMaskTest, NamesEndingInASecretWordAreMaskedWhateverTheirCase)
{
    struct Case
    {
        std::string name;
        std::string value;
        std::string shown;
    };
    for (Case const& c : std::vector<Case>{
             {"devicePassword", "s3cret", "********"},
             {"EncryptionPassphrase", "abc", "********"},
             {"PasswordPhrase", "abc", "********"},
             {"strongPairingCode", "1234", "********"},
             {"WEAKPAIRINGCODE", "1234", "********"},
             {"password", "x", "********"},
             {"PasswordHint", "x", "x"},
             {"PairingCodeValidity", "60", "60"},
             {"Broker", "mqtt://user:pw@host:1883/x", "mqtt://********@host:1883/x"},
             {"Broker", "mqtt://host:1883/a@b", "mqtt://host:1883/a@b"},
             {"Text", "not://", "not://"},
         }) {
        EXPECT_EQ(arvolt::maskSecrets(c.name, c.value), c.shown) << c.name << " " << c.value;
    }
    EXPECT_TRUE(arvolt::isSecretName("devicePassword"));
    EXPECT_FALSE(arvolt::isSecretName("deviceName"));
    EXPECT_EQ(arvolt::secretMask, "********");
}
