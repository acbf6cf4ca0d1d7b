/*
 * Checks CipherUtil by round trips, by comparison with separately computed reference values, from
 * several threads at once, and after failures and a change of key. Most expectations rest on two
 * properties of the cipher used here: it works in blocks of 16 bytes and pads every input, and
 * equal input under an equal passphrase gives equal output.
 */
#include <arvolt/sealkit/CipherUtil.h>
#include <arvolt/testsupport/ReferenceCipher.h>

#include <gtest/gtest.h>

#include <openssl/err.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using arvolt::testsupport::referenceBlobEncryption;
using arvolt::testsupport::referenceEncryption;

arvolt::CipherConfig config(std::string const& passphrase)
{
    return {"AES-128-ECB", passphrase};
}

TEST(CipherUtil, StringsRoundTripAsBase64WithoutLineFeeds)
{
    arvolt::CipherUtil cipher(config("secret"));
    // The last text needs its explicit length, because a plain literal would end at the zero byte.
    // The 5000 characters become 5008 encrypted bytes and 6680 Base64 characters, long enough to
    // show line breaks if the encoder still made them.
    for (std::string const& text : std::vector<std::string>{std::string(), "incoming", std::string(5000, 'x'),
                                                            std::string("a\0b\nc", 5)}) {
        std::string const encrypted = cipher.encryptString(text);
        EXPECT_EQ(encrypted.find('\n'), std::string::npos);
        EXPECT_EQ(encrypted.find('\r'), std::string::npos);
        // Holds for the empty text too: padding turns it into one block of 16 bytes, which is 24
        // Base64 characters.
        EXPECT_FALSE(encrypted.empty());
        EXPECT_EQ(cipher.decryptString(encrypted), text);
    }
}

TEST(CipherUtil, BlobsRoundTripRaw)
{
    arvolt::CipherUtil cipher(config("secret"));
    for (auto const& bytes : std::vector<std::vector<unsigned char>>{
             {}, std::vector<unsigned char>{0, 1, 2, 255}, std::vector<unsigned char>(4096, 7)}) {
        std::vector<unsigned char> const encrypted = cipher.encryptBlob(bytes);
        EXPECT_EQ(encrypted.size() % 16, 0u);
        // Strictly greater, since input that already fills its blocks gains a whole one: 0 bytes
        // become 16, 4 become 16 and 4096 become 4112.
        EXPECT_GT(encrypted.size(), bytes.size());
        EXPECT_EQ(cipher.decryptBlob(encrypted), bytes);
    }
}

TEST(CipherUtil, DeterministicPerPassphrase)
{
    // Two objects with the same passphrase show that the result depends on the passphrase alone
    // and not on state kept in one object. The third differs only in the case of a letter.
    arvolt::CipherUtil first(config("secret"));
    arvolt::CipherUtil second(config("secret"));
    arvolt::CipherUtil other(config("Secret"));
    std::vector<unsigned char> const blob{1, 2, 3};
    EXPECT_EQ(first.encryptString("stream"), second.encryptString("stream"));
    EXPECT_EQ(first.encryptBlob(blob), second.encryptBlob(blob));
    EXPECT_NE(first.encryptString("stream"), other.encryptString("stream"));
    EXPECT_NE(first.encryptBlob(blob), other.encryptBlob(blob));
}

TEST(CipherUtil, MatchesAnIndependentComputation)
{
    // A round trip would still succeed if key derivation or encoding changed for both directions
    // alike; data encrypted earlier would then be unreadable. Fixed reference values reveal such a
    // change.
    for (std::string const passphrase : {"secret", "", "a much longer passphrase with blanks"}) {
        arvolt::CipherUtil cipher(config(passphrase));
        for (std::string const text : {"incoming", "outcoming", "Stream with \"quotes\" and blanks", ""})
            EXPECT_EQ(cipher.encryptString(text), referenceEncryption(passphrase, text))
                << passphrase << "/" << text;
    }
}

// Blobs are stored raw: files written before still read.
TEST(CipherUtil, BlobsMatchAnIndependentComputation)
{
    for (std::string const passphrase : {"secret", ""}) {
        arvolt::CipherUtil cipher(config(passphrase));
        // The sizes lie around the block limits: nothing, one byte, exactly one block, which grows
        // to 32 bytes, and many blocks with a partial last one, where 1000 grows to 1008.
        for (auto const& bytes : std::vector<std::vector<unsigned char>>{
                 {}, {0}, std::vector<unsigned char>(16, 9), std::vector<unsigned char>(1000, 200)})
            EXPECT_EQ(cipher.encryptBlob(bytes), referenceBlobEncryption(passphrase, bytes))
                << passphrase << "/" << bytes.size();
    }
}

// The stores of one storage share the cipher from their own threads.
TEST(CipherUtil, SharedByThreadsAtOnce)
{
    arvolt::CipherUtil cipher(config("secret"));
    std::vector<std::thread> threads;
    // One slot per thread, sized before the threads start, so they can count without a lock. The
    // slots are read only after the joins.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&cipher, &mismatches, t] {
            for (int i = 0; i < 2000; ++i) {
                // Lengths and values differ between threads, so a context used by two calls at
                // once would show as a mismatch. Thread 1 at turn 45 encrypts 7 + 5 = 12 bytes of
                // value 45 and a text of 15 times 'b'.
                std::vector<unsigned char> const bytes(static_cast<std::size_t>(t * 7 + i % 40),
                                                       static_cast<unsigned char>(i));
                std::string const text(static_cast<std::size_t>(i % 30), static_cast<char>('a' + t));
                if (cipher.decryptBlob(cipher.encryptBlob(bytes)) != bytes ||
                    cipher.decryptString(cipher.encryptString(text)) != text)
                    ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(CipherUtil, BadInputThrows)
{
    EXPECT_ANY_THROW(arvolt::CipherUtil(arvolt::CipherConfig{"NO-SUCH-CIPHER", "x"}));
    arvolt::CipherUtil cipher(config("secret"));
    // The 13 characters can give at most 9 bytes, so even a decoder that merely stops early leaves
    // less than the one full block decryption needs.
    EXPECT_ANY_THROW(cipher.decryptString("not base64 !!"));
    EXPECT_ANY_THROW(cipher.decryptBlob(std::vector<unsigned char>{1, 2, 3}));
    arvolt::CipherUtil other(config("other"));
    // The 48 encrypted bytes are whole blocks, so the length is accepted and the failure comes
    // from the padding check at the end. Fixed input and deterministic encryption make the outcome
    // the same in every run.
    EXPECT_ANY_THROW(other.decryptBlob(cipher.encryptBlob(std::vector<unsigned char>(40, 1))));
    // A failed call leaves nothing behind for the next ones, nor in the thread's error queue.
    EXPECT_EQ(ERR_peek_error(), 0u);
    // The contexts that failed were freed and not kept for reuse, so these decryptions start on
    // new ones.
    std::vector<unsigned char> const bytes(40, 2);
    EXPECT_EQ(other.decryptBlob(other.encryptBlob(bytes)), bytes);
    EXPECT_EQ(cipher.decryptString(cipher.encryptString("after")), "after");
}

TEST(CipherUtil, InitReplacesTheKey)
{
    arvolt::CipherUtil cipher(config("one"));
    // Also leaves a used context with the old key in the cipher. Init has to drop it together with
    // the key, or the next call would still encrypt with "one".
    std::string const before = cipher.encryptString("x");
    cipher.init(config("two"));
    EXPECT_EQ(cipher.encryptString("x"), arvolt::CipherUtil(config("two")).encryptString("x"));
    EXPECT_NE(cipher.encryptString("x"), before);
}

} // namespace
