// The archive signature key and the RSA-PSS signature check.
#pragma once

#include <tomcrypt.h>

// Rsa_key is the library's RSA key record (struct Rsa_key, alias rsa_key).

// Makes libtommath the library's math provider, then imports a DER RSA
// key (SubjectPublicKeyInfo, PKCS #1 RSAPublicKey or RSAPrivateKey).
// Returns a new key that the caller owns, or NULL after printing
// "ERROR - unable to import public key.".
Rsa_key* loadDEREncodedPublicKey(const unsigned char* der, int length);

// Checks an RSASSA-PSS signature (hash and MGF1 "mixed", 64-byte salt)
// over a 64-byte mixed digest. The "mixed" descriptor must be registered
// (initHash). True only for a valid signature; a key of NULL, a malformed
// signature or any other error prints "ERROR - signature verification
// failed." and gives false.
bool verifySignature(const unsigned char* signature, int signatureLength,
                     const unsigned char* digest, Rsa_key* key);
