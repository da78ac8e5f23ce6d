#pragma once
// Message digests through OpenSSL, fed a block at a time, given as lowercase
// hex digits (what md5sum and sha256sum print).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

struct evp_md_ctx_st;

enum class DigestKind { Md5, Sha1, Sha256 };

class Digest {
public:
    explicit Digest(DigestKind kind);
    Digest(Digest&&) noexcept = default;
    Digest& operator=(Digest&&) noexcept = default;

    void Add(std::span<const std::uint8_t> bytes);
    // The digest of everything added; nullopt when OpenSSL refused a step
    // (a library built without MD5, say). Ends the digest: later calls give
    // nullopt.
    std::optional<std::string> HexValue();

private:
    struct FreeContext {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, FreeContext> context_;
};

// The digest of bytes at once.
std::optional<std::string> DigestHex(DigestKind kind, std::span<const std::uint8_t> bytes);

// MD5, SHA-1 and SHA-256 of a whole file.
struct TFileDigests {
    std::string Md5;
    std::string Sha1;
    std::string Sha256;
};

// The three digests of one stream of blocks, computed side by side so that
// the file is read once for all of them.
class FileDigester {
public:
    FileDigester();
    void Add(std::span<const std::uint8_t> bytes);
    std::optional<TFileDigests> Finish();

private:
    Digest md5_;
    Digest sha1_;
    Digest sha256_;
};
