#include "write/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "io/TextUtils.h"

namespace {

// Fetched once: OpenSSL 3 looks the algorithm up again, under a lock, each
// time EVP_sha256() is used, which costs more than digesting a page.
const EVP_MD* Algorithm() {
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return algorithm ? algorithm : EVP_sha256();
}

}  // namespace

struct Sha256::State {
    EVP_MD_CTX* Context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(Context); }
    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    // Only an allocation can fail here, and then nothing else would work.
    if (!state_->Context || EVP_DigestInit_ex(state_->Context, Algorithm(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Add(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(state_->Context, bytes.data(), bytes.size());
}

void Sha256::Add(std::string_view text) {
    Add(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->Context, digest.data(), &length);
    EVP_DigestInit_ex(state_->Context, Algorithm(), nullptr);
    return digest;
}

Sha256Digest Sha256::Of(std::span<const std::uint8_t> bytes) {
    // One context a thread, used again for every page it digests.
    thread_local Sha256 own;
    own.Add(bytes);
    return own.Finish();
}

std::string DigestText(const Sha256Digest& digest) { return BytesHexText(digest, HexCase::Lower); }
