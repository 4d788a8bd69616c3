// DER public-key import and the RSASSA-PSS archive signature check.
#define LTM_DESC
#include <tomcrypt.h>

#include "formats/crypt.h"

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

const unsigned long MIXED_SIZE = 64;
const unsigned long SALT_SIZE = 64;

void printLine(const char* line) {
    puts(line);
    fflush(stdout);
}

// RSASSA-PSS verification over the library's public RSA operation and
// PSS decoding, with the trace lines of our archive check. Returns a
// library error code; *status is 1 for a valid signature.
int verifyPssHash(const unsigned char* signature, unsigned long signatureLength,
                  const unsigned char* hash, unsigned long hashLength, int hashIndex,
                  unsigned long saltLength, int* status, Rsa_key* key) {
    if (!signature || !hash || !status || !key) return CRYPT_INVALID_ARG;
    *status = 0;
    int err = hash_is_valid(hashIndex);
    if (err != CRYPT_OK) return err;

    unsigned long modulusBits = (unsigned long)ltc_mp.count_bits(key->N);
    unsigned long modulusBytes = (unsigned long)ltc_mp.unsigned_size(key->N);
    if (modulusBytes != signatureLength) return CRYPT_INVALID_PACKET;

    unsigned char* message = (unsigned char*)malloc(signatureLength);
    if (!message) return CRYPT_MEM;
    unsigned long messageLength = signatureLength;
    err = rsa_exptmod(signature, signatureLength, message, &messageLength, PK_PUBLIC, key);
    if (err != CRYPT_OK) {
        printLine("1) RSA Decode failed");
        free(message);
        return err;
    }
    if (messageLength != signatureLength) {
        printLine("2) RSA Decode failed");
        free(message);
        return CRYPT_INVALID_PACKET;
    }

    printLine("Doing PSS decode");
    const unsigned char* encoded = message;
    unsigned long encodedLength = messageLength;
    if (modulusBits % 8 == 1) {
        // The encoded message has modulusBits - 1 bits, one byte fewer
        // than the modulus; the leading byte of the result must be zero.
        if (message[0] != 0) {
            free(message);
            return CRYPT_INVALID_PACKET;
        }
        encoded++;
        encodedLength--;
    }
    err = pkcs_1_pss_decode(hash, hashLength, encoded, encodedLength, saltLength, hashIndex,
                            modulusBits, status);
    free(message);
    return err;
}

// One DER element at der[*at..end): its tag and the bounds of its body.
// Definite lengths only, in their shortest form or not (any of up to four
// length bytes). False when the element does not fit.
bool readElement(const unsigned char* der, size_t end, size_t* at, unsigned char* tag, size_t* bodyStart,
                 size_t* bodyEnd) {
    size_t i = *at;
    if (end - i < 2) return false;
    *tag = der[i++];
    size_t length = der[i++];
    if (length & 0x80) {
        size_t count = length & 0x7f;
        if (count == 0 || count > 4 || end - i < count) return false;
        length = 0;
        while (count-- > 0) length = (length << 8) | der[i++];
    }
    if (end - i < length) return false;
    *bodyStart = i;
    *bodyEnd = i + length;
    *at = i + length;
    return true;
}

// A SubjectPublicKeyInfo of any algorithm: SEQUENCE { SEQUENCE { OID, and
// any parameters }, BIT STRING { no unused bits, the key } }. The library
// takes only the rsaEncryption identifier, while generators of RSA-PSS keys
// write theirs; the identifier says nothing the check needs, so the inner
// key is taken from any of them. False when `der` is not of this shape.
bool innerKeyOfSpki(const unsigned char* der, size_t length, const unsigned char** inner, size_t* innerLength) {
    const unsigned char SEQUENCE = 0x30, OID = 0x06, BIT_STRING = 0x03;
    size_t at = 0, start, end;
    unsigned char tag;
    if (!readElement(der, length, &at, &tag, &start, &end) || tag != SEQUENCE || at != length) return false;
    size_t outerEnd = end;
    at = start;
    size_t algorithmEnd;
    if (!readElement(der, outerEnd, &at, &tag, &start, &algorithmEnd) || tag != SEQUENCE) return false;
    size_t keyAt = at;
    at = start;
    if (!readElement(der, algorithmEnd, &at, &tag, &start, &end) || tag != OID || start == end) return false;
    if (at != algorithmEnd && (!readElement(der, algorithmEnd, &at, &tag, &start, &end) || at != algorithmEnd))
        return false;  // at most one parameters element
    at = keyAt;
    if (!readElement(der, outerEnd, &at, &tag, &start, &end) || tag != BIT_STRING || at != outerEnd) return false;
    if (end - start < 2 || der[start] != 0) return false;
    *inner = der + start + 1;
    *innerLength = end - start - 1;
    return true;
}

// The inner RSAPublicKey of a SubjectPublicKeyInfo first, then the forms
// the library takes itself.
bool importKey(const unsigned char* der, size_t length, Rsa_key* key) {
    const unsigned char* inner;
    size_t innerLength;
    if (innerKeyOfSpki(der, length, &inner, &innerLength) &&
        rsa_import(inner, (unsigned long)innerLength, key) == CRYPT_OK)
        return true;
    return rsa_import(der, (unsigned long)length, key) == CRYPT_OK;
}

}  // namespace

Rsa_key* loadDEREncodedPublicKey(const unsigned char* der, int length) {
    ltc_mp = ltm_desc;
    Rsa_key* key = (Rsa_key*)calloc(1, sizeof(Rsa_key));
    if (key && der && length > 0 && importKey(der, (size_t)length, key)) {
        return key;
    }
    printLine("ERROR - unable to import public key.");
    free(key);
    return NULL;
}

bool verifySignature(const unsigned char* signature, int signatureLength,
                     const unsigned char* digest, Rsa_key* key) {
    int status = 0;
    int err = CRYPT_INVALID_ARG;
    if (signatureLength >= 0) {
        err = verifyPssHash(signature, (unsigned long)signatureLength, digest, MIXED_SIZE,
                            find_hash("mixed"), SALT_SIZE, &status, key);
    }
    if (err != CRYPT_OK) {
        printLine("ERROR - signature verification failed.");
        return false;
    }
    return status == 1;
}
