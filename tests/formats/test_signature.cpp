// DER key import and the RSA-PSS signature check, with keys and
// signatures made by tools/p2sign.py.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "crypto_test_util.h"
#include "formats/crypt.h"
#include "formats/mixed.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const char* const VERIFY_FAILED = "ERROR - signature verification failed.\n";
const char* const PSS = "Doing PSS decode\n";
const char* const DECODE_1 = "1) RSA Decode failed\n";
const char* const IMPORT_FAILED = "ERROR - unable to import public key.\n";

class Signature : public testing::Test {
protected:
    static std::map<std::string, std::string> material;
    static std::string folder;

    static void SetUpTestSuite() {
        char path[] = "/tmp/crypto-keys-XXXXXX";
        ASSERT_TRUE(mkdtemp(path) != NULL);
        folder = path;
        material = parseNamedLines(runWithP2sign(
            "d = '" + folder + "'\n"
            "k = p.gen_key(2048, d + '/k2048.pem')\n"
            "k1 = p.gen_key(1024, d + '/k1024.pem')\n"
            "k9 = p.make_key(2049)\n"
            "data = b'signed archive bytes ' * 50\n"
            "print('data', data.hex())\n"
            "for form in ('spki', 'pkcs1', 'private'):\n"
            "    print(form, p.public_der_hex(k, form))\n"
            "print('spki1024', p.public_der_hex(k1, 'spki'))\n"
            "print('spki2049', p.public_der_hex(k9, 'spki'))\n"
            "print('signature', p.sign(k, data).hex())\n"
            "print('signature2049', p.sign(k9, data).hex())\n"
            "for kind in ('changed', 'short', 'above'):\n"
            "    print(kind, p.broken_signature(k, data, kind).hex())\n"
            "print('random1024', p.broken_signature(k1, data, 'random').hex())\n"
            "print('topbyte2049', p.broken_signature(k9, data, 'topbyte').hex())\n"));
    }

    static void TearDownTestSuite() {
        for (const char* name : {"k2048.pem", "k1024.pem"}) unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }

    void SetUp() override {
        ASSERT_EQ(13u, material.size()) << "python3 tools/p2sign.py did not make the keys";
    }

    static Rsa_key* importKey(const std::string& name) {
        std::vector<unsigned char> der = fromHex(material[name]);
        return loadDEREncodedPublicKey(der.data(), (int)der.size());
    }

    static std::vector<unsigned char> digestOf(std::vector<unsigned char> data, bool flipBit = false) {
        if (flipBit) data[data.size() / 3] ^= 0x10;
        Hash_state state;
        EXPECT_TRUE(initHash(&state));
        EXPECT_TRUE(updateHash(&state, data.data(), (int32_t)data.size()));
        unsigned char* digest = doFinal(&state);
        std::vector<unsigned char> out(digest, digest + 64);
        free(digest);
        return out;
    }
};

std::map<std::string, std::string> Signature::material;
std::string Signature::folder;

TEST_F(Signature, KeyFormsImportToTheSameKey) {
    Rsa_key* spki = importKey("spki");
    Rsa_key* pkcs1 = importKey("pkcs1");
    Rsa_key* priv = importKey("private");
    ASSERT_TRUE(spki && pkcs1 && priv);
    EXPECT_EQ(PK_PUBLIC, spki->type);
    EXPECT_EQ(PK_PUBLIC, pkcs1->type);
    EXPECT_EQ(LTC_MP_EQ, ltc_mp.compare(spki->N, pkcs1->N));
    EXPECT_EQ(LTC_MP_EQ, ltc_mp.compare(spki->e, pkcs1->e));
    EXPECT_EQ(LTC_MP_EQ, ltc_mp.compare(spki->N, priv->N));
    EXPECT_EQ(2048, ltc_mp.count_bits(spki->N));
    for (Rsa_key* key : {spki, pkcs1, priv}) {
        rsa_free(key);
        free(key);
    }
}

TEST_F(Signature, MalformedKeysAreRefused) {
    std::vector<unsigned char> spki = fromHex(material["spki"]);
    std::vector<unsigned char> truncated(spki.begin(), spki.end() - 1);
    std::vector<unsigned char> garbage(spki.size(), 0x5a);
    // The modulus of an RSAPublicKey tagged as an OCTET STRING.
    std::vector<unsigned char> corruptTag = fromHex(material["pkcs1"]);
    corruptTag[4] = 0x04;
    const struct {
        const char* name;
        const unsigned char* der;
        int length;
    } cases[] = {
        {"empty", spki.data(), 0},
        {"null", NULL, 10},
        {"negative length", spki.data(), -5},
        {"truncated", truncated.data(), (int)truncated.size()},
        {"garbage", garbage.data(), (int)garbage.size()},
        {"modulus not an INTEGER", corruptTag.data(), (int)corruptTag.size()},
    };
    for (const auto& c : cases) {
        CaptureStdout();
        Rsa_key* key = loadDEREncodedPublicKey(c.der, c.length);
        EXPECT_EQ(IMPORT_FAILED, GetCapturedStdout()) << c.name;
        EXPECT_TRUE(key == NULL) << c.name;
    }
}

TEST_F(Signature, ChecksAndTheirPrintedLines) {
    std::vector<unsigned char> data = fromHex(material["data"]);
    std::vector<unsigned char> digest = digestOf(data);
    std::vector<unsigned char> otherDigest = digestOf(data, true);
    std::map<std::string, Rsa_key*> keys;
    for (const char* name : {"spki", "pkcs1", "private", "spki1024", "spki2049"}) {
        keys[name] = importKey(name);
        ASSERT_TRUE(keys[name] != NULL) << name;
    }
    keys["none"] = NULL;
    std::vector<unsigned char> digest2049 = digest;

    const struct {
        const char* signature;
        const char* key;
        bool otherData;
        bool valid;
        std::string output;
    } cases[] = {
        {"signature", "spki", false, true, PSS},
        {"signature", "pkcs1", false, true, PSS},
        {"signature", "private", false, true, PSS},
        {"signature2049", "spki2049", false, true, PSS},
        // A well-formed signature of other bytes: no error, just invalid.
        {"signature", "spki", true, false, PSS},
        {"changed", "spki", false, false, std::string(PSS) + VERIFY_FAILED},
        {"short", "spki", false, false, VERIFY_FAILED},
        {"above", "spki", false, false, std::string(DECODE_1) + VERIFY_FAILED},
        {"random1024", "spki1024", false, false, std::string(PSS) + VERIFY_FAILED},
        {"signature", "none", false, false, VERIFY_FAILED},
        // The right encoding under a value one bit too long for it.
        {"topbyte2049", "spki2049", false, false, std::string(PSS) + VERIFY_FAILED},
        // A signature of another key's length.
        {"signature2049", "spki", false, false, VERIFY_FAILED},
    };
    for (const auto& c : cases) {
        std::string label = std::string(c.signature) + " / " + c.key + (c.otherData ? " / other data" : "");
        std::vector<unsigned char> signature = fromHex(material[c.signature]);
        ASSERT_FALSE(signature.empty()) << label;
        CaptureStdout();
        bool valid = verifySignature(signature.data(), (int)signature.size(),
                                     (c.otherData ? otherDigest : digest).data(), keys[c.key]);
        std::string output = GetCapturedStdout();
        EXPECT_EQ(c.valid, valid) << label;
        EXPECT_EQ(c.output, output) << label;
    }
    for (auto& key : keys) {
        if (!key.second) continue;
        rsa_free(key.second);
        free(key.second);
    }
}

}  // namespace
