/*
 * Computes MD5, SHA-1 and SHA-256 over data that arrives in blocks, using OpenSSL's EVP interface.
 * A null context_ is the single failure state: it is dropped as soon as OpenSSL refuses a step,
 * after which adding does nothing and the result is nullopt. FileDigester passes each block to its
 * three digests and gives a result only when all three succeed.
 */
#include "triage/Digest.h"
#include "io/TextUtils.h"

#include <openssl/evp.h>

#include <array>

namespace {

const EVP_MD* Algorithm(DigestKind kind) {
    switch (kind) {
        case DigestKind::Md5:
            return EVP_md5();
        case DigestKind::Sha1:
            return EVP_sha1();
        case DigestKind::Sha256:
            return EVP_sha256();
    }
    return nullptr;
}

std::string HexDigits(std::span<const unsigned char> bytes) { return BytesHexText(bytes, HexCase::Lower); }

}  // namespace

void Digest::FreeContext::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Digest::Digest(DigestKind kind) : context_(EVP_MD_CTX_new()) {
    const EVP_MD* algorithm = Algorithm(kind);
    // The allocation itself may have failed, so context_ is tested before it is handed to OpenSSL.
    if (context_ && (algorithm == nullptr || EVP_DigestInit_ex(context_.get(), algorithm, nullptr) != 1)) {
        context_.reset();
    }
}

void Digest::Add(std::span<const std::uint8_t> bytes) {
    // An empty block leaves the digest as it was, so a digest that was fed nothing still finishes
    // with the value for empty input.
    if (!context_ || bytes.empty()) return;
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) context_.reset();
}

std::optional<std::string> Digest::HexValue() {
    if (!context_) return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
    unsigned int length = 0;
    // OpenSSL sets length to the bytes it wrote: 16 for MD5, 20 for SHA-1, 32 for SHA-256. Only
    // that part of value becomes text, 32, 40 or 64 digits.
    const bool done = EVP_DigestFinal_ex(context_.get(), value.data(), &length) == 1;
    context_.reset();
    if (!done) return std::nullopt;
    return HexDigits(std::span(value.data(), length));
}

std::optional<std::string> DigestHex(DigestKind kind, std::span<const std::uint8_t> bytes) {
    Digest digest(kind);
    digest.Add(bytes);
    return digest.HexValue();
}

FileDigester::FileDigester() : md5_(DigestKind::Md5), sha1_(DigestKind::Sha1), sha256_(DigestKind::Sha256) {}

void FileDigester::Add(std::span<const std::uint8_t> bytes) {
    md5_.Add(bytes);
    sha1_.Add(bytes);
    sha256_.Add(bytes);
}

std::optional<TFileDigests> FileDigester::Finish() {
    std::optional<std::string> md5 = md5_.HexValue();
    std::optional<std::string> sha1 = sha1_.HexValue();
    std::optional<std::string> sha256 = sha256_.HexValue();
    // Checked after all three have been finished, so one failure does not leave the others open.
    if (!md5 || !sha1 || !sha256) return std::nullopt;
    return TFileDigests{std::move(*md5), std::move(*sha1), std::move(*sha256)};
}
