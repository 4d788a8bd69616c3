// DER public-key import and the RSASSA-PSS archive signature check.
#define LTM_DESC
#include <tomcrypt.h>

#include "formats/crypt.h"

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

}  // namespace

Rsa_key* loadDEREncodedPublicKey(const unsigned char* der, int length) {
    ltc_mp = ltm_desc;
    Rsa_key* key = (Rsa_key*)calloc(1, sizeof(Rsa_key));
    if (key && der && length > 0 && rsa_import(der, (unsigned long)length, key) == CRYPT_OK) {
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
