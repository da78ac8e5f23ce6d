// The libcrypto functions the core calls, each passing its call on to
// libcrypto, which is loaded the first time one is called: most commands
// compute no digest, and mapping the library at every start cost more than
// reading a small file's headers. Written by scripts/gen-libcrypto-calls.py.
// NOLINTBEGIN

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/safestack.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#include "io/LibCrypto.h"

extern "C" {

// The definition carries libcrypto's own name and C signature, so code written against the OpenSSL
// headers links to it unchanged. With a null bn the result is a new number that the caller frees
// with BN_free; null means failure.
BIGNUM* ASN1_INTEGER_to_BN(const ASN1_INTEGER* ai, BIGNUM* bn) {
    // The static is set once, on the first call, even when threads race, and later calls go
    // straight through the pointer. Its type is taken from the header's declaration, so the two
    // cannot drift apart. The name in the string is not checked by the compiler: one that
    // libcrypto lacks ends the process at the first call.
    static const auto real = reinterpret_cast<decltype(&ASN1_INTEGER_to_BN)>(LibCryptoFunction("ASN1_INTEGER_to_BN"));
    return real(ai, bn);
}

// The pointer goes into x's own storage and lives no longer than x. The bytes may hold zeros, so
// their count has to come from ASN1_STRING_length.
const unsigned char* ASN1_STRING_get0_data(const ASN1_STRING* x) {
    static const auto real =
        reinterpret_cast<decltype(&ASN1_STRING_get0_data)>(LibCryptoFunction("ASN1_STRING_get0_data"));
    return real(x);
}

// Counts bytes, not characters: a BMPString of three characters has length 6.
int ASN1_STRING_length(const ASN1_STRING* x) {
    static const auto real = reinterpret_cast<decltype(&ASN1_STRING_length)>(LibCryptoFunction("ASN1_STRING_length"));
    return real(x);
}

// Returns 1 on success and 0 for a malformed time. A null s means the current time; tm is filled
// in UTC.
int ASN1_TIME_to_tm(const ASN1_TIME* s, struct tm* tm) {
    static const auto real = reinterpret_cast<decltype(&ASN1_TIME_to_tm)>(LibCryptoFunction("ASN1_TIME_to_tm"));
    return real(s, tm);
}

// Returning the result of a void call is valid in C++, so wrappers of void functions keep the same
// shape as the others.
void ASN1_TYPE_free(ASN1_TYPE* a) {
    static const auto real = reinterpret_cast<decltype(&ASN1_TYPE_free)>(LibCryptoFunction("ASN1_TYPE_free"));
    return real(a);
}

// Header macros such as BIO_get_mem_data expand to this call, so it can be needed where no source
// names it.
long BIO_ctrl(BIO* bp, int cmd, long larg, void* parg) {
    static const auto real = reinterpret_cast<decltype(&BIO_ctrl)>(LibCryptoFunction("BIO_ctrl"));
    return real(bp, cmd, larg, parg);
}

// Frees the BIO and those chained after it; null does nothing.
void BIO_free_all(BIO* a) {
    static const auto real = reinterpret_cast<decltype(&BIO_free_all)>(LibCryptoFunction("BIO_free_all"));
    return real(a);
}

BIO* BIO_new(const BIO_METHOD* type) {
    static const auto real = reinterpret_cast<decltype(&BIO_new)>(LibCryptoFunction("BIO_new"));
    return real(type);
}

// The method table is static inside libcrypto: it is handed to BIO_new and not freed.
const BIO_METHOD* BIO_s_mem(void) {
    static const auto real = reinterpret_cast<decltype(&BIO_s_mem)>(LibCryptoFunction("BIO_s_mem"));
    return real();
}

// The string is allocated by libcrypto, so it has to go back through OPENSSL_free, not free or
// delete.
char* BN_bn2hex(const BIGNUM* a) {
    static const auto real = reinterpret_cast<decltype(&BN_bn2hex)>(LibCryptoFunction("BN_bn2hex"));
    return real(a);
}

void BN_free(BIGNUM* a) {
    static const auto real = reinterpret_cast<decltype(&BN_free)>(LibCryptoFunction("BN_free"));
    return real(a);
}

// OPENSSL_free is a macro for this function that adds the file and line of the call.
void CRYPTO_free(void* ptr, const char* file, int line) {
    static const auto real = reinterpret_cast<decltype(&CRYPTO_free)>(LibCryptoFunction("CRYPTO_free"));
    return real(ptr, file, line);
}

// The error queue belongs to the calling thread; errors of other threads stay.
void ERR_clear_error(void) {
    static const auto real = reinterpret_cast<decltype(&ERR_clear_error)>(LibCryptoFunction("ERR_clear_error"));
    return real();
}

// md needs room for the whole digest; EVP_MAX_MD_SIZE bytes are enough. The context takes no more
// data until it is initialised again.
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
    static const auto real = reinterpret_cast<decltype(&EVP_DigestFinal_ex)>(LibCryptoFunction("EVP_DigestFinal_ex"));
    return real(ctx, md, s);
}

// Starts ctx afresh, so one context can serve several digests in turn. A null impl picks the
// default implementation.
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
    static const auto real = reinterpret_cast<decltype(&EVP_DigestInit_ex)>(LibCryptoFunction("EVP_DigestInit_ex"));
    return real(ctx, type, impl);
}

// Calls add up: "ab" and then "c" give the digest of "abc".
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
    static const auto real = reinterpret_cast<decltype(&EVP_DigestUpdate)>(LibCryptoFunction("EVP_DigestUpdate"));
    return real(ctx, d, cnt);
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
    static const auto real = reinterpret_cast<decltype(&EVP_MD_CTX_free)>(LibCryptoFunction("EVP_MD_CTX_free"));
    return real(ctx);
}

EVP_MD_CTX* EVP_MD_CTX_new(void) {
    static const auto real = reinterpret_cast<decltype(&EVP_MD_CTX_new)>(LibCryptoFunction("EVP_MD_CTX_new"));
    return real();
}

// Null when no provider offers the algorithm with these properties. A null ctx means the default
// library context.
EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* ctx, const char* algorithm, const char* properties) {
    static const auto real = reinterpret_cast<decltype(&EVP_MD_fetch)>(LibCryptoFunction("EVP_MD_fetch"));
    return real(ctx, algorithm, properties);
}

// The number is a NID, which OBJ_nid2sn turns into a name.
int EVP_MD_get_type(const EVP_MD* md) {
    static const auto real = reinterpret_cast<decltype(&EVP_MD_get_type)>(LibCryptoFunction("EVP_MD_get_type"));
    return real(md);
}

// Null for an unknown name; the result is not the caller's to free.
const EVP_MD* EVP_get_digestbyname(const char* name) {
    static const auto real =
        reinterpret_cast<decltype(&EVP_get_digestbyname)>(LibCryptoFunction("EVP_get_digestbyname"));
    return real(name);
}

const EVP_MD* EVP_md5(void) {
    static const auto real = reinterpret_cast<decltype(&EVP_md5)>(LibCryptoFunction("EVP_md5"));
    return real();
}

const EVP_MD* EVP_sha1(void) {
    static const auto real = reinterpret_cast<decltype(&EVP_sha1)>(LibCryptoFunction("EVP_sha1"));
    return real();
}

// Like EVP_md5 and EVP_sha1 this gives a shared constant that is not freed. The digests are 32, 16
// and 20 bytes long.
const EVP_MD* EVP_sha256(void) {
    static const auto real = reinterpret_cast<decltype(&EVP_sha256)>(LibCryptoFunction("EVP_sha256"));
    return real();
}

const char* OBJ_nid2sn(int n) {
    static const auto real = reinterpret_cast<decltype(&OBJ_nid2sn)>(LibCryptoFunction("OBJ_nid2sn"));
    return real(n);
}

// NID_undef, which is 0, stands for an identifier libcrypto has no number for.
int OBJ_obj2nid(const ASN1_OBJECT* o) {
    static const auto real = reinterpret_cast<decltype(&OBJ_obj2nid)>(LibCryptoFunction("OBJ_obj2nid"));
    return real(o);
}

// Returns the length of the whole text, not of what fitted: a result of buf_len or more means buf
// holds a cut text. With no_name 1 the dotted number is written even where a name is known.
int OBJ_obj2txt(char* buf, int buf_len, const ASN1_OBJECT* a, int no_name) {
    static const auto real = reinterpret_cast<decltype(&OBJ_obj2txt)>(LibCryptoFunction("OBJ_obj2txt"));
    return real(buf, buf_len, a, no_name);
}

// Takes a short name, a long name or a dotted number; NID_undef when none matches.
int OBJ_txt2nid(const char* s) {
    static const auto real = reinterpret_cast<decltype(&OBJ_txt2nid)>(LibCryptoFunction("OBJ_txt2nid"));
    return real(s);
}

// The typed stack helpers of safestack.h come down to this call. A null stack counts as -1, so a
// loop from 0 below the count does not run.
int OPENSSL_sk_num(const OPENSSL_STACK* a0) {
    static const auto real = reinterpret_cast<decltype(&OPENSSL_sk_num)>(LibCryptoFunction("OPENSSL_sk_num"));
    return real(a0);
}

// Calls func on the elements before the stack itself goes, so pointers taken from it die here.
void OPENSSL_sk_pop_free(OPENSSL_STACK* st, void (*func)(void*)) {
    static const auto real = reinterpret_cast<decltype(&OPENSSL_sk_pop_free)>(LibCryptoFunction("OPENSSL_sk_pop_free"));
    return real(st, func);
}

// Null when the index is out of range. The element stays the stack's.
void* OPENSSL_sk_value(const OPENSSL_STACK* a0, int a1) {
    static const auto real = reinterpret_cast<decltype(&OPENSSL_sk_value)>(LibCryptoFunction("OPENSSL_sk_value"));
    return real(a0, a1);
}

void PKCS7_SIGNER_INFO_free(PKCS7_SIGNER_INFO* a) {
    static const auto real =
        reinterpret_cast<decltype(&PKCS7_SIGNER_INFO_free)>(LibCryptoFunction("PKCS7_SIGNER_INFO_free"));
    return real(a);
}

// Frees the nested certificates and signers too, so pointers borrowed from them must not outlive
// this call.
void PKCS7_free(PKCS7* a) {
    static const auto real = reinterpret_cast<decltype(&PKCS7_free)>(LibCryptoFunction("PKCS7_free"));
    return real(a);
}

// Searches the unsigned attributes, which the signer's signature does not cover. The value stays
// owned by si; null when absent.
ASN1_TYPE* PKCS7_get_attribute(const PKCS7_SIGNER_INFO* si, int nid) {
    static const auto real = reinterpret_cast<decltype(&PKCS7_get_attribute)>(LibCryptoFunction("PKCS7_get_attribute"));
    return real(si, nid);
}

// The counterpart for the attributes the signature does cover, with the same ownership.
ASN1_TYPE* PKCS7_get_signed_attribute(const PKCS7_SIGNER_INFO* si, int nid) {
    static const auto real =
        reinterpret_cast<decltype(&PKCS7_get_signed_attribute)>(LibCryptoFunction("PKCS7_get_signed_attribute"));
    return real(si, nid);
}

void TS_TST_INFO_free(TS_TST_INFO* a) {
    static const auto real = reinterpret_cast<decltype(&TS_TST_INFO_free)>(LibCryptoFunction("TS_TST_INFO_free"));
    return real(a);
}

// The time lies inside a and goes with TS_TST_INFO_free.
const ASN1_GENERALIZEDTIME* TS_TST_INFO_get_time(const TS_TST_INFO* a) {
    static const auto real =
        reinterpret_cast<decltype(&TS_TST_INFO_get_time)>(LibCryptoFunction("TS_TST_INFO_get_time"));
    return real(a);
}

// The outputs point into algor and are not freed; an output the caller does not want may be null.
void X509_ALGOR_get0(const ASN1_OBJECT** paobj, int* pptype, const void** ppval, const X509_ALGOR* algor) {
    static const auto real = reinterpret_cast<decltype(&X509_ALGOR_get0)>(LibCryptoFunction("X509_ALGOR_get0"));
    return real(paobj, pptype, ppval, algor);
}

ASN1_OBJECT* X509_ATTRIBUTE_get0_object(X509_ATTRIBUTE* attr) {
    static const auto real =
        reinterpret_cast<decltype(&X509_ATTRIBUTE_get0_object)>(LibCryptoFunction("X509_ATTRIBUTE_get0_object"));
    return real(attr);
}

// idx counts from 0 within the attribute's set of values; null when there is no such value.
ASN1_TYPE* X509_ATTRIBUTE_get0_type(X509_ATTRIBUTE* attr, int idx) {
    static const auto real =
        reinterpret_cast<decltype(&X509_ATTRIBUTE_get0_type)>(LibCryptoFunction("X509_ATTRIBUTE_get0_type"));
    return real(attr, idx);
}

// flags decide the order, separators and escaping of the name's parts, so a change of flags
// changes the text.
int X509_NAME_print_ex(BIO* out, const X509_NAME* nm, int indent, unsigned long flags) {
    static const auto real = reinterpret_cast<decltype(&X509_NAME_print_ex)>(LibCryptoFunction("X509_NAME_print_ex"));
    return real(out, nm, indent, flags);
}

void X509_SIG_free(X509_SIG* a) {
    static const auto real = reinterpret_cast<decltype(&X509_SIG_free)>(LibCryptoFunction("X509_SIG_free"));
    return real(a);
}

// Both outputs belong to sig and must be used before X509_SIG_free.
void X509_SIG_get0(const X509_SIG* sig, const X509_ALGOR** palg, const ASN1_OCTET_STRING** pdigest) {
    static const auto real = reinterpret_cast<decltype(&X509_SIG_get0)>(LibCryptoFunction("X509_SIG_get0"));
    return real(sig, palg, pdigest);
}

// A serial number is unique only within one issuer, hence both keys. The match is borrowed from sk
// with no reference added; null when none fits.
X509* X509_find_by_issuer_and_serial(struct stack_st_X509* sk, const X509_NAME* name, const ASN1_INTEGER* serial) {
    static const auto real = reinterpret_cast<decltype(&X509_find_by_issuer_and_serial)>(
        LibCryptoFunction("X509_find_by_issuer_and_serial"));
    return real(sk, name, serial);
}

// Borrowed from x, like the start of validity and the serial number below.
const ASN1_TIME* X509_get0_notAfter(const X509* x) {
    static const auto real = reinterpret_cast<decltype(&X509_get0_notAfter)>(LibCryptoFunction("X509_get0_notAfter"));
    return real(x);
}

const ASN1_TIME* X509_get0_notBefore(const X509* x) {
    static const auto real = reinterpret_cast<decltype(&X509_get0_notBefore)>(LibCryptoFunction("X509_get0_notBefore"));
    return real(x);
}

const ASN1_INTEGER* X509_get0_serialNumber(const X509* x) {
    static const auto real =
        reinterpret_cast<decltype(&X509_get0_serialNumber)>(LibCryptoFunction("X509_get0_serialNumber"));
    return real(x);
}

// Despite having no get0 in its name, this too returns a pointer into the certificate, not a copy.
X509_NAME* X509_get_issuer_name(const X509* a) {
    static const auto real =
        reinterpret_cast<decltype(&X509_get_issuer_name)>(LibCryptoFunction("X509_get_issuer_name"));
    return real(a);
}

X509_NAME* X509_get_subject_name(const X509* a) {
    static const auto real =
        reinterpret_cast<decltype(&X509_get_subject_name)>(LibCryptoFunction("X509_get_subject_name"));
    return real(a);
}

// The result is a stack of ASN1_TYPE, so freeing it fully takes OPENSSL_sk_pop_free with
// ASN1_TYPE_free.
ASN1_SEQUENCE_ANY* d2i_ASN1_SEQUENCE_ANY(ASN1_SEQUENCE_ANY** a, const unsigned char** in, long len) {
    static const auto real =
        reinterpret_cast<decltype(&d2i_ASN1_SEQUENCE_ANY)>(LibCryptoFunction("d2i_ASN1_SEQUENCE_ANY"));
    return real(a, in, len);
}

// On success *in moves past the bytes read, so a caller that needs the start again passes a copy
// of its pointer. Bytes left before the end are not an error here. Null means the input did not
// parse.
PKCS7* d2i_PKCS7(PKCS7** a, const unsigned char** in, long len) {
    static const auto real = reinterpret_cast<decltype(&d2i_PKCS7)>(LibCryptoFunction("d2i_PKCS7"));
    return real(a, in, len);
}

PKCS7_SIGNER_INFO* d2i_PKCS7_SIGNER_INFO(PKCS7_SIGNER_INFO** a, const unsigned char** in, long len) {
    static const auto real =
        reinterpret_cast<decltype(&d2i_PKCS7_SIGNER_INFO)>(LibCryptoFunction("d2i_PKCS7_SIGNER_INFO"));
    return real(a, in, len);
}

TS_TST_INFO* d2i_TS_TST_INFO(TS_TST_INFO** a, const unsigned char** in, long len) {
    static const auto real = reinterpret_cast<decltype(&d2i_TS_TST_INFO)>(LibCryptoFunction("d2i_TS_TST_INFO"));
    return real(a, in, len);
}

X509_SIG* d2i_X509_SIG(X509_SIG** a, const unsigned char** in, long len) {
    static const auto real = reinterpret_cast<decltype(&d2i_X509_SIG)>(LibCryptoFunction("d2i_X509_SIG"));
    return real(a, in, len);
}

}  // extern "C"
// NOLINTEND
