// DER key import and the RSA-PSS signature check, with keys and
// signatures made by tools/p2sign.py.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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

// The exact lines that the key import and the signature check print. The tests compare whole
// outputs, so the wording, the order and the line ends all count.
const char* const VERIFY_FAILED = "ERROR - signature verification failed.\n";
const char* const PSS = "Doing PSS decode\n";
const char* const DECODE_1 = "1) RSA Decode failed\n";
const char* const IMPORT_FAILED = "ERROR - unable to import public key.\n";

// Holds key material that all tests of the suite share: a map from a name to hex text, filled once
// by a Python script, and the folder where that script writes its key files.
class Signature : public testing::Test {
protected:
    static std::map<std::string, std::string> material;
    static std::string folder;

    static void SetUpTestSuite() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char path[] = "/tmp/crypto-keys-XXXXXX";
        ASSERT_TRUE(mkdtemp(path) != NULL);
        folder = path;
        // Each line printed by the script is a name and a hex string, which becomes one map entry.
        // Only the 2048 and 1024 bit keys are written to files; the 2049 bit key exists just
        // inside the script.
        material = parseNamedLines(runWithP2sign(
            "d = '" + folder + "'\n"
            "k = p.gen_key(2048, d + '/k2048.pem')\n"
            "k1 = p.gen_key(1024, d + '/k1024.pem')\n"
            "k9 = p.make_key(2049)\n"
            "data = b'signed archive bytes ' * 50\n"
            "print('data', data.hex())\n"
            "for form in ('spki', 'spki-pss', 'spki-pss-params', 'pkcs1', 'private'):\n"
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
        // rmdir removes only an empty folder, so a key file added to the script has to be added to
        // this list as well.
        for (const char* name : {"k2048.pem", "k1024.pem"}) unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }

    void SetUp() override {
        // The script prints 15 lines: the data, five key forms, two more public keys, two
        // signatures and five broken ones. A failure here keeps the test body from running; adding
        // a line to the script means raising the number.
        ASSERT_EQ(15u, material.size()) << "python3 tools/p2sign.py did not make the keys";
    }

    static Rsa_key* importKey(const std::string& name) {
        // An unknown name would add an empty entry to the map, and the count checked in SetUp
        // would then fail for later tests. The caller releases the returned key with rsa_free and
        // then free.
        std::vector<unsigned char> der = fromHex(material[name]);
        return loadDEREncodedPublicKey(der.data(), (int)der.size());
    }

    // Takes the data by value, so flipping a bit changes only this copy. The flip needs data that
    // is not empty: for the 1050 bytes used here it hits byte 350. The result is the 64-byte mixed
    // digest that verifySignature is given.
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
    // A SubjectPublicKeyInfo imports whatever its algorithm identifier says.
    const char* forms[] = {"spki", "spki-pss", "spki-pss-params", "pkcs1", "private"};
    // The PKCS#1 form serves as the reference that every form, itself included, is compared with
    // by modulus and exponent.
    Rsa_key* pkcs1 = importKey("pkcs1");
    ASSERT_TRUE(pkcs1);
    EXPECT_EQ(2048, ltc_mp.count_bits(pkcs1->N));
    for (const char* form : forms) {
        Rsa_key* key = importKey(form);
        ASSERT_TRUE(key) << form;
        // The private form is compared by its numbers only; the key type is checked for the public
        // forms.
        if (strcmp(form, "private") != 0) {
            EXPECT_EQ(PK_PUBLIC, key->type) << form;
        }
        EXPECT_EQ(LTC_MP_EQ, ltc_mp.compare(key->N, pkcs1->N)) << form;
        EXPECT_EQ(LTC_MP_EQ, ltc_mp.compare(key->e, pkcs1->e)) << form;
        // rsa_free releases the numbers inside the key, and free the structure that holds them.
        rsa_free(key);
        free(key);
    }
    rsa_free(pkcs1);
    free(pkcs1);
}

TEST_F(Signature, MalformedKeysAreRefused) {
    std::vector<unsigned char> spki = fromHex(material["spki"]);
    std::vector<unsigned char> truncated(spki.begin(), spki.end() - 1);
    std::vector<unsigned char> garbage(spki.size(), 0x5a);
    // The modulus of an RSAPublicKey tagged as an OCTET STRING.
    std::vector<unsigned char> corruptTag = fromHex(material["pkcs1"]);
    // The outer SEQUENCE has a tag and a three-byte length at this key size, so offset 4 is the
    // tag of the modulus.
    corruptTag[4] = 0x04;
    // Under the RSA-PSS identifier: a BIT STRING with unused bits, one cut
    // short, and an algorithm identifier that ends inside its parameters.
    std::vector<unsigned char> pss = fromHex(material["spki-pss"]);
    // The offsets rely on this layout: 4 bytes of outer header, 2 of the algorithm identifier's
    // header and 11 of object identifier put the BIT STRING tag at 17. Its length takes 18 to 20,
    // and the count of unused bits is at 21.
    ASSERT_EQ(0x03, pss[17]);
    std::vector<unsigned char> unusedBits = pss;
    unusedBits[21] = 1;
    std::vector<unsigned char> pssTruncated(pss.begin(), pss.end() - 1);
    std::vector<unsigned char> twoParameters = fromHex(material["spki-pss-params"]);
    // With parameters present, offset 17 is the tag of their SEQUENCE instead. Offset 5 holds the
    // length of the identifier and 18 that of the parameters, and both are lowered by the same 2
    // bytes to agree with each other.
    ASSERT_EQ(0x30, twoParameters[17]);
    twoParameters[5] -= 2;       // the identifier ends inside its parameters
    twoParameters[18] -= 2;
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
        {"unused bits", unusedBits.data(), (int)unusedBits.size()},
        {"pss truncated", pssTruncated.data(), (int)pssTruncated.size()},
        {"identifier ends inside its parameters", twoParameters.data(), (int)twoParameters.size()},
    };
    for (const auto& c : cases) {
        // Every case must print the one import line, nothing more, and return NULL, so there is no
        // key to release.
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
    for (const char* name : {"spki", "spki-pss", "spki-pss-params", "pkcs1", "private", "spki1024", "spki2049"}) {
        keys[name] = importKey(name);
        ASSERT_TRUE(keys[name] != NULL) << name;
    }
    // A key that was never loaded, for the case where verifySignature gets NULL.
    keys["none"] = NULL;
    std::vector<unsigned char> digest2049 = digest;

    // The output tells two kinds of refusal apart. A signature that decodes but belongs to other
    // data prints only the decode line, while a malformed one also prints the failure line.
    // Without the decode line, the check ended before the PSS step. The 2049 bit signature has 257
    // bytes where the 2048 bit key expects 256, so it is refused on its length.
    const struct {
        const char* signature;
        const char* key;
        bool otherData;
        bool valid;
        std::string output;
    } cases[] = {
        {"signature", "spki", false, true, PSS},
        {"signature", "spki-pss", false, true, PSS},
        {"signature", "spki-pss-params", false, true, PSS},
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
        // Catches a misspelled name in the table, which would otherwise look up an empty signature
        // and could pass as a refusal.
        ASSERT_FALSE(signature.empty()) << label;
        CaptureStdout();
        bool valid = verifySignature(signature.data(), (int)signature.size(),
                                     (c.otherData ? otherDigest : digest).data(), keys[c.key]);
        std::string output = GetCapturedStdout();
        EXPECT_EQ(c.valid, valid) << label;
        EXPECT_EQ(c.output, output) << label;
    }
    for (auto& key : keys) {
        // The "none" entry has no key to release.
        if (!key.second) continue;
        rsa_free(key.second);
        free(key.second);
    }
}

}  // namespace
