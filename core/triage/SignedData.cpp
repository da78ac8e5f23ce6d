// An Authenticode signature's PKCS#7 SignedData, decoded by OpenSSL: the
// digest it signs (from its SpcIndirectDataContent), the signer's
// certificate, the signing time and the certificates it carries.

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "io/TextUtils.h"
#include "triage/Authenticode.h"
#include "triage/OpenSslHandles.h"

namespace {

// Both OIDs are compared as dotted text with what DottedOid returns, so neither has to be known to
// OpenSSL's object table.
constexpr std::string_view kSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
constexpr std::string_view kRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";

// The last argument of OBJ_obj2txt asks for numbers even where OpenSSL has a name for the object;
// with a name the comparisons with the constants above would fail.
std::string DottedOid(const ASN1_OBJECT* object) {
    std::array<char, 128> text{};
    const int length = OBJ_obj2txt(text.data(), static_cast<int>(text.size()), object, 1);
    if (length <= 0) return {};
    // OBJ_obj2txt returns the length the whole text needs, which may exceed the buffer. The copy
    // is held to the 127 characters that fit before the terminator, so a longer OID comes out cut.
    return std::string(text.data(), std::min(static_cast<std::size_t>(length), text.size() - 1));
}

std::string HexBytes(const unsigned char* bytes, int length) {
    // A negative length counts as zero; cast as it is, it would become a huge size.
    return BytesHexText(std::span(bytes, static_cast<std::size_t>(std::max(length, 0))));
}

// Prints into a memory BIO. A null name and a failed print both give an empty string, so callers
// cannot tell them from a name without text.
std::string NameText(const X509_NAME* name) {
    if (name == nullptr) return {};
    const BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio) return {};
    // RFC 2253's order and escapes, with UTF-8 left as it is.
    if (X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0) return {};
    char* data = nullptr;
    // The text still belongs to the BIO and has no terminator, so it is copied by its length while
    // bio is alive.
    const long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 && data != nullptr ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Goes through a BIGNUM because a serial may be far longer than any integer type. BN_bn2hex writes
// two digits for each byte: a serial of 10 gives 0A.
std::string SerialText(const ASN1_INTEGER* serial) {
    if (serial == nullptr) return {};
    const BignumHandle number(ASN1_INTEGER_to_BN(serial, nullptr));
    if (!number) return {};
    char* hex = BN_bn2hex(number.get());
    if (hex == nullptr) return {};
    std::string text(hex);
    // BN_bn2hex allocates with OpenSSL's allocator, so the buffer goes back through OPENSSL_free
    // once it is copied.
    OPENSSL_free(hex);
    return text;
}

std::string TimeText(const ASN1_TIME* time) {
    std::tm utc{};
    // The null test matters: ASN1_TIME_to_tm takes a null time as the current time, and a missing
    // date would show as today.
    if (time == nullptr || ASN1_TIME_to_tm(time, &utc) != 1) return {};
    // The format yields 23 characters and a terminator. strftime returns 0 when the text does not
    // fit and the buffer is then unspecified, hence the test.
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) return {};
    return text;
}

// The time an attribute value holds (UTCTime or GeneralizedTime).
std::string AttributeTimeText(const ASN1_TYPE* value) {
    // Null is the usual case of an attribute the signer does not carry. After that the type tag
    // tells which member of the union holds the value.
    if (value == nullptr) return {};
    if (value->type == V_ASN1_UTCTIME) return TimeText(value->value.utctime);
    if (value->type == V_ASN1_GENERALIZEDTIME) return TimeText(value->value.generalizedtime);
    return {};
}

// The DER of a SEQUENCE value that OpenSSL kept whole (an ANY).
bool SequenceBytes(const ASN1_TYPE* value, const unsigned char*& bytes, long& length) {
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return false;
    // The pointer is lent, not copied: value has to outlive whatever is decoded from bytes.
    bytes = value->value.sequence->data;
    length = value->value.sequence->length;
    return bytes != nullptr && length > 0;
}

// SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }; DigestInfo is what OpenSSL calls X509_SIG.
void ReadSignedDigest(const ASN1_TYPE* content, TCertificateEntry& entry) {
    const unsigned char* bytes = nullptr;
    long length = 0;
    if (!SequenceBytes(content, bytes, length)) {
        entry.Notes.emplace_back("The signed content is not a SEQUENCE.");
        return;
    }
    // The d2i call moves bytes past what it has read. That does no harm, as SequenceBytes sets
    // bytes and length afresh before the next decode.
    const AnySequenceHandle fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &bytes, length));
    if (!fields || sk_ASN1_TYPE_num(fields.get()) < 2) {
        entry.Notes.emplace_back("The signed content cannot be decoded.");
        return;
    }
    // Field 0, the data, is passed over; field 1 is the messageDigest. From here bytes points into
    // fields, which must stay alive until the DigestInfo is decoded.
    if (!SequenceBytes(sk_ASN1_TYPE_value(fields.get(), 1), bytes, length)) {
        entry.Notes.emplace_back("The signed content has no digest.");
        return;
    }
    const DigestInfoHandle digestInfo(d2i_X509_SIG(nullptr, &bytes, length));
    if (!digestInfo) {
        entry.Notes.emplace_back("The signed digest cannot be decoded.");
        return;
    }
    const X509_ALGOR* algorithm = nullptr;
    const ASN1_OCTET_STRING* digest = nullptr;
    // Both pointers are lent by digestInfo, so everything kept is copied into entry as text before
    // the handle goes.
    X509_SIG_get0(digestInfo.get(), &algorithm, &digest);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    entry.DigestOid = DottedOid(object);
    const int nid = OBJ_obj2nid(object);
    // An algorithm OpenSSL knows gets its short name, such as SHA256; an unknown one shows its
    // dotted OID, so the field still identifies it.
    entry.DigestAlgorithm = nid != NID_undef ? OBJ_nid2sn(nid) : entry.DigestOid;
    entry.SignedDigest = HexBytes(ASN1_STRING_get0_data(digest), ASN1_STRING_length(digest));
}

// A PKCS#9 countersignature: a SignerInfo whose signing time is the time.
std::string CountersignatureTime(const ASN1_TYPE* value) {
    const unsigned char* bytes = nullptr;
    long length = 0;
    // A null value, when the signer has no countersignature, ends here with an empty string, which
    // ReadSigningTime takes as a cue to try the next source.
    if (!SequenceBytes(value, bytes, length)) return {};
    const SignerInfoHandle counter(d2i_PKCS7_SIGNER_INFO(nullptr, &bytes, length));
    if (!counter) return {};
    return AttributeTimeText(PKCS7_get_signed_attribute(counter.get(), NID_pkcs9_signingTime));
}

// An RFC 3161 time stamp token: SignedData over a TSTInfo, whose genTime is the time.
std::string TimestampTime(const ASN1_TYPE* value) {
    // Peels the layers in turn: the attribute's SEQUENCE, the PKCS#7 SignedData in it, the OCTET
    // STRING that one carries, and the TSTInfo within. A layer that does not decode gives an empty
    // string.
    const unsigned char* bytes = nullptr;
    long length = 0;
    if (!SequenceBytes(value, bytes, length)) return {};
    const Pkcs7Handle token(d2i_PKCS7(nullptr, &bytes, length));
    if (!token || !PKCS7_type_is_signed(token.get()) || token->d.sign == nullptr) return {};
    const PKCS7* content = token->d.sign->contents;
    if (content == nullptr || content->d.other == nullptr || content->d.other->type != V_ASN1_OCTET_STRING) return {};
    const ASN1_OCTET_STRING* octets = content->d.other->value.octet_string;
    const unsigned char* info = ASN1_STRING_get0_data(octets);
    const TstInfoHandle tst(d2i_TS_TST_INFO(nullptr, &info, ASN1_STRING_length(octets)));
    return tst ? TimeText(TS_TST_INFO_get_time(tst.get())) : std::string();
}

// Tries three sources in a fixed order and keeps the first time that can be read: the signer's own
// signed attribute, a PKCS#9 countersignature, an RFC 3161 token. An attribute that is present but
// unreadable counts as absent, so the search goes on to the next source.
void ReadSigningTime(PKCS7_SIGNER_INFO* signer, TCertificateEntry& entry) {
    entry.SigningTime = AttributeTimeText(PKCS7_get_signed_attribute(signer, NID_pkcs9_signingTime));
    if (!entry.SigningTime.empty()) {
        entry.SigningTimeSource = "signing time";
        return;
    }
    entry.SigningTime = CountersignatureTime(PKCS7_get_attribute(signer, NID_pkcs9_countersignature));
    if (!entry.SigningTime.empty()) {
        entry.SigningTimeSource = "countersignature";
        return;
    }
    const STACK_OF(X509_ATTRIBUTE)* unsigned_ = signer->unauth_attr;
    // A signer without unsigned attributes has a null stack, for which the count is -1, and the
    // loop does not run.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(unsigned_); ++i) {
        X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(unsigned_, i);
        if (DottedOid(X509_ATTRIBUTE_get0_object(attribute)) != kRfc3161Timestamp) continue;
        entry.SigningTime = TimestampTime(X509_ATTRIBUTE_get0_type(attribute, 0));
        if (!entry.SigningTime.empty()) entry.SigningTimeSource = "timestamp";
        // The first token attribute settles it, readable or not. If it gave no time, SigningTime
        // and SigningTimeSource both stay unset.
        return;
    }
}

void ReadSigner(const PKCS7_SIGNED& sign, TCertificateEntry& entry) {
    // A null stack counts as -1, so this covers a missing signer set as well as an empty one.
    // Where there are several signers, the first alone is described.
    if (sk_PKCS7_SIGNER_INFO_num(sign.signer_info) < 1) {
        entry.Notes.emplace_back("The signature has no signer.");
        return;
    }
    PKCS7_SIGNER_INFO* signer = sk_PKCS7_SIGNER_INFO_value(sign.signer_info, 0);
    if (signer == nullptr || signer->issuer_and_serial == nullptr) {
        entry.Notes.emplace_back("The signer cannot be read.");
        return;
    }
    X509_NAME* issuer = signer->issuer_and_serial->issuer;
    ASN1_INTEGER* serial = signer->issuer_and_serial->serial;
    // Issuer and serial together name the certificate. The result is lent by sign.cert and is not
    // freed here.
    const X509* certificate =
        sign.cert != nullptr ? X509_find_by_issuer_and_serial(sign.cert, issuer, serial) : nullptr;
    if (certificate != nullptr) {
        entry.SignerSubject = NameText(X509_get_subject_name(certificate));
        entry.SignerIssuer = NameText(X509_get_issuer_name(certificate));
        entry.SignerSerial = SerialText(X509_get0_serialNumber(certificate));
        entry.NotBefore = TimeText(X509_get0_notBefore(certificate));
        entry.NotAfter = TimeText(X509_get0_notAfter(certificate));
    } else {
        // The SignerInfo itself still gives issuer and serial; the subject and the validity dates
        // stand only in the certificate and are left unset.
        entry.SignerIssuer = NameText(issuer);
        entry.SignerSerial = SerialText(serial);
        entry.Notes.emplace_back("The signer's certificate is not among the signature's certificates.");
    }
    // The time comes from the SignerInfo, not the certificate, so it is read in both cases.
    ReadSigningTime(signer, entry);
}

void ReadCertificates(const PKCS7_SIGNED& sign, TCertificateEntry& entry) {
    // Without certificates the stack may be null and the count -1; the loop then adds nothing.
    const int count = sk_X509_num(sign.cert);
    for (int i = 0; i < count; ++i) {
        // Tested before adding, so the note appears only when at least one certificate is left
        // out, not when the count equals the limit.
        if (entry.Certificates.size() == kMaxSignatureCertificates) {
            entry.Notes.push_back("Only the first " + std::to_string(kMaxSignatureCertificates) + " of " +
                                  std::to_string(count) + " certificates are listed.");
            break;
        }
        entry.Certificates.push_back(NameText(X509_get_subject_name(sk_X509_value(sign.cert, i))));
    }
}

}  // namespace

void DecodeSignedData(const std::uint8_t* data, std::size_t size, TCertificateEntry& entry) {
    // d2i_PKCS7 takes a long, so a size that does not fit is turned away before the cast, with
    // entry left untouched.
    if (size > static_cast<std::size_t>(std::numeric_limits<long>::max())) return;
    const unsigned char* bytes = data;
    const Pkcs7Handle signature(d2i_PKCS7(nullptr, &bytes, static_cast<long>(size)));
    // Failed decodes leave reasons on OpenSSL's queue for this thread; they
    // say nothing the notes do not.
    ERR_clear_error();
    if (!signature) {
        entry.Notes.emplace_back("The certificate data is not PKCS#7 (it cannot be decoded).");
        return;
    }
    // d is a union, so the type has to be tested before d.sign is read.
    if (!PKCS7_type_is_signed(signature.get()) || signature->d.sign == nullptr) {
        entry.Notes.emplace_back("The certificate data is PKCS#7 but not SignedData.");
        return;
    }
    const PKCS7_SIGNED& sign = *signature->d.sign;
    const PKCS7* content = sign.contents;
    if (content == nullptr || content->type == nullptr || DottedOid(content->type) != kSpcIndirectData) {
        // Unlike the failures above, this one does not return: the signer and the certificates are
        // worth showing even when the signed content is of another kind.
        entry.Notes.emplace_back("The signed content is not Authenticode's SpcIndirectDataContent.");
    } else {
        ReadSignedDigest(content->d.other, entry);
    }
    // Decoded stands for the signed digest alone. A missing signer leaves it true, and an empty
    // digest makes it false even if the signer reads well.
    entry.Decoded = !entry.SignedDigest.empty();
    ReadSigner(sign, entry);
    ReadCertificates(sign, entry);
    // The readers called since the first clearing decode too, and may have queued errors of their
    // own.
    ERR_clear_error();
}
