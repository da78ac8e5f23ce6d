/*
 * Gives OpenSSL objects scoped ownership, so that an early return frees them. The free function is
 * part of each handle's type, so a handle must hold only objects its caller owns, not pointers
 * borrowed from inside another object.
 */
#pragma once
// OpenSSL objects owned by unique_ptr, each freed with its own function.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include <memory>

namespace openssl_handles {
// Free is a template argument, not a stored pointer, so the deleter has no state to set up.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* object) const { Free(object); }
};
}  // namespace openssl_handles

using DigestContext = std::unique_ptr<EVP_MD_CTX, openssl_handles::Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using Pkcs7Handle = std::unique_ptr<PKCS7, openssl_handles::Deleter<PKCS7, PKCS7_free>>;
using SignerInfoHandle =
    std::unique_ptr<PKCS7_SIGNER_INFO, openssl_handles::Deleter<PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO_free>>;
using DigestInfoHandle = std::unique_ptr<X509_SIG, openssl_handles::Deleter<X509_SIG, X509_SIG_free>>;
using TstInfoHandle = std::unique_ptr<TS_TST_INFO, openssl_handles::Deleter<TS_TST_INFO, TS_TST_INFO_free>>;
using BioHandle = std::unique_ptr<BIO, openssl_handles::Deleter<BIO, BIO_free_all>>;
using BignumHandle = std::unique_ptr<BIGNUM, openssl_handles::Deleter<BIGNUM, BN_free>>;

// A sequence of ASN.1 values, each freed with ASN1_TYPE_free.
struct AnySequenceDeleter {
    // Frees the elements and then the stack itself; the extra argument is why Deleter does not fit
    // here.
    void operator()(ASN1_SEQUENCE_ANY* sequence) const { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }
};
using AnySequenceHandle = std::unique_ptr<ASN1_SEQUENCE_ANY, AnySequenceDeleter>;
