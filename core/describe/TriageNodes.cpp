/*
 * Turns triage results into described nodes: file digests and the import hash in one group, MD5
 * and entropy under a section's own node. A digest that could not be had still gets its node, with
 * a null shape and the reason as its decoded text, so the set of keys stays the same either way.
 * The text helpers for entropy and for the truncation note work on plain values and build no
 * nodes.
 */
#include "describe/TriageNodes.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "describe/NodeMakers.h"
#include "triage/ImportHash.h"

namespace {

// Text and Decoded both receive the string, so the copy into Decoded has to come before the move
// into Text.
StructureNode TextNode(std::string name, std::string key, std::string text) {
    StructureNode node;
    node.Name = std::move(name);
    node.Key = std::move(key);
    node.Kind = NodeValue::Text;
    node.Decoded = text;
    node.Text = std::move(text);
    node.TextIsUtf8 = true;
    return node;
}

// No value: null in JSON, the reason in the tree and the text.
StructureNode Absent(std::string name, std::string key, std::string reason) {
    StructureNode node;
    node.Name = std::move(name);
    node.Key = std::move(key);
    node.Shape = JsonShape::Null;
    node.Decoded = std::move(reason);
    return node;
}

// The order of the tests matters: a pending computation wins over a skipped read, and the last
// reason is the fallback when neither flag is set.
std::string WhyNoFileDigest(const TTriageFacts& triage) {
    if (triage.WholeFileLater) return "being computed";
    if (triage.WholeFileSkipped) return "not computed (the whole file was not read)";
    return "not computed (the file is too large or cannot be read whole)";
}

}  // namespace

std::string EntropyText(double entropy) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", entropy);
    return text;
}

// Rounds to the three decimals EntropyText prints, but keeps a number: 7.12345 becomes 7123.45,
// then 7123, then 7.123.
double RoundedEntropy(double entropy) { return std::round(entropy * 1000) / 1000; }

std::string SectionDigestsNote(const TSectionDigests& digests) {
    if (!digests.Truncated) return {};
    // The shift turns bytes into whole MiB, rounding down: 268435456 gives 256.
    return "Some sections have no MD5 or entropy: " + std::to_string(digests.Budget >> 20) +
           " MiB of section data, more than the file holds, were read.";
}

StructureNode HashesGroup(const TImportList& imports, const TFileContents& contents) {
    StructureNode group;
    group.Name = "Hashes";
    group.Key = "hashes";
    const TTriageFacts& triage = contents.Triage;
    const std::pair<const char*, std::string TFileDigests::*> digests[] = {
        {"md5", &TFileDigests::Md5}, {"sha1", &TFileDigests::Sha1}, {"sha256", &TFileDigests::Sha256}};
    for (const auto& [key, member] : digests) {
        std::string label = key;
        for (char& c : label) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        // "MD5" has three characters and stays as it is; "SHA256" becomes "SHA-256". The key keeps
        // its lower-case form.
        if (label.size() > 3) label.insert(3, "-");  // SHA-1, SHA-256
        group.Children.push_back(triage.File ? TextNode(label, key, (*triage.File).*member)
                                             : Absent(label, key, WhyNoFileDigest(triage)));
    }
    if (const std::optional<std::string> imphash = ImportHash(imports)) {
        StructureNode node = TextNode("Imphash", "imphash", *imphash);
        // Only Decoded gets the remark; Text keeps the bare hash.
        if (imports.Truncated) node.Decoded += "  (of the names read: the import list is incomplete)";
        group.Children.push_back(std::move(node));
    } else {
        group.Children.push_back(Absent("Imphash", "imphash", "no imported names"));
    }
    if (triage.Sections.Truncated) AddNote(group, SectionDigestsNote(triage.Sections));
    return group;
}

void AddSectionHashes(StructureNode& section, const TTriageFacts& triage, std::size_t index) {
    const auto& digests = triage.Sections.Sections;
    // The index must be the section's position in the digest list; the list may be shorter, and an
    // entry within it may be empty.
    if (index >= digests.size() || !digests[index]) {
        const std::string why = triage.WholeFileSkipped ? WhyNoFileDigest(triage) : "not computed";
        section.Children.push_back(Absent("MD5", "md5", why));
        section.Children.push_back(Absent("Entropy", "entropy", why));
        return;
    }
    const TSectionDigest& digest = *digests[index];
    StructureNode md5 = TextNode("MD5", "md5", digest.Md5);
    md5.Offset = digest.Offset;
    md5.Size = digest.Size;
    section.Children.push_back(std::move(md5));
    StructureNode entropy = TextNode("Entropy", "entropy", EntropyText(digest.Entropy));
    entropy.Kind = NodeValue::Decimal;
    // The number moves from Text to Value. A moved-from string has unspecified content, hence the
    // explicit clear, and Decoded would only repeat the number.
    entropy.Value = std::move(entropy.Text);
    entropy.Text.clear();
    entropy.Decoded.clear();
    section.Children.push_back(std::move(entropy));
}
