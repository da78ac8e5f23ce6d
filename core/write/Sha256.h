#pragma once
// SHA-256 through libcrypto, for the journal's own checks: an entry proves
// it is whole, and a page of a planned write is known by its digest.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(std::span<const std::uint8_t> bytes);
    void Add(std::string_view text);
    // The digest of everything added; the object starts afresh after it.
    Sha256Digest Finish();

    static Sha256Digest Of(std::span<const std::uint8_t> bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// 64 lower-case hex digits.
std::string DigestText(const Sha256Digest& digest);
