/*
 * Describes the certificate table as a group holding the file's authentihash and, when there is a
 * table, its place, size and entries. Each entry becomes a row with its raw header fields, what
 * its signature says and the result of the digest comparison. Values that may be missing pass
 * through one helper, so their keys stay in the JSON as null. The digest result has three states
 * throughout: match, mismatch and not compared.
 */
#include "describe/SignatureNodes.h"

#include <string>
#include <utility>

#include "describe/NodeMakers.h"
#include "io/TextUtils.h"

namespace {

// An empty decoded means the shown form is derived from the text itself.
StructureNode Text(std::string name, std::string key, std::string text, std::string decoded = {}) {
    StructureNode node;
    node.Name = std::move(name);
    node.Key = std::move(key);
    node.Kind = NodeValue::Text;
    // Must come before the move below, which leaves text without its content.
    node.Decoded = decoded.empty() ? Shown(text) : std::move(decoded);
    node.Text = std::move(text);
    node.TextIsUtf8 = true;
    return node;
}

// A text the file may not give: null in JSON and "none" elsewhere.
StructureNode OptionalText(std::string name, std::string key, std::string text, std::string decoded = {}) {
    if (text.empty()) return Group(std::move(name), std::move(key), JsonShape::Null, "none");
    return Text(std::move(name), std::move(key), std::move(text), std::move(decoded));
}

std::string TypeText(std::uint16_t type) {
    switch (type) {
        case 1:
            return "X.509 certificate";
        case kCertificateTypePkcs7:
            return "PKCS#7 SignedData";
        case 3:
            return "reserved";
        case 4:
            return "terminal server protocol stack";
        default:
            return "unknown";
    }
}

// No value means that no comparison was made, which must not read as a mismatch.
std::string VerdictText(std::optional<bool> matches) {
    if (!matches) return "digest not compared";
    return *matches ? "digest matches" : "digest does not match";
}

// The unknown state is null in JSON, so a reader can tell it from false.
StructureNode DigestMatchesNode(std::optional<bool> matches) {
    if (!matches) return Group("Digest Matches", "digestMatches", JsonShape::Null, "unknown");
    StructureNode node;
    node.Name = "Digest Matches";
    node.Key = "digestMatches";
    node.Kind = NodeValue::Bool;
    node.Number = *matches ? 1 : 0;
    node.Value = *matches ? "yes" : "no";
    return node;
}

// The row's own Value and Decoded sum the entry up; its children repeat the parts under keys of
// their own. Fields an entry lacks still get their nodes, so the set of keys does not depend on
// whether it was decoded.
StructureNode EntryNode(const TCertificateEntry& entry) {
    StructureNode node;
    node.Name = entry.Type == kCertificateTypePkcs7 ? "Signature" : "Certificate Entry";
    node.Value = HexText64(entry.Offset, 8);
    // Without a subject the comma goes too, leaving just "digest matches"; the verdict is given
    // only for a decoded entry.
    node.Decoded = entry.Decoded ? Shown(entry.SignerSubject) + (entry.SignerSubject.empty() ? "" : ", ") +
                                       VerdictText(entry.DigestMatches)
                                 : "not decoded";
    node.Offset = entry.Offset;
    node.Size = entry.Length;
    for (const std::string& note : entry.Notes) AddNote(node, note);
    node.Children.push_back(Number("Offset", "offset", entry.Offset, 8));
    node.Children.push_back(Number("Length", "length", entry.Length, 8));
    // Revisions other than 0x200 and 0x100 keep their digits and get no meaning.
    node.Children.push_back(Number("Revision", "revision", entry.Revision, 4,
                                   entry.Revision == 0x200   ? "2.0"
                                   : entry.Revision == 0x100 ? "1.0"
                                                             : ""));
    node.Children.push_back(Number("Type", "type", entry.Type, 4, TypeText(entry.Type)));
    node.Children.push_back(OptionalText("Digest Algorithm", "algorithm", entry.DigestAlgorithm));
    node.Children.push_back(OptionalText("Signed Digest", "signedDigest", entry.SignedDigest));
    node.Children.push_back(DigestMatchesNode(entry.DigestMatches));

    StructureNode signer = Group("Signer", "signer", JsonShape::Object);
    signer.Children.push_back(OptionalText("Subject", "subject", entry.SignerSubject));
    signer.Children.push_back(OptionalText("Issuer", "issuer", entry.SignerIssuer));
    signer.Children.push_back(OptionalText("Serial", "serial", entry.SignerSerial));
    node.Children.push_back(std::move(signer));
    StructureNode validity = Group("Validity", "validity", JsonShape::Object);
    validity.Children.push_back(OptionalText("Not Before", "notBefore", entry.NotBefore));
    validity.Children.push_back(OptionalText("Not After", "notAfter", entry.NotAfter));
    node.Children.push_back(std::move(validity));
    // The node's Text is the bare time, which JSON writes; its Decoded adds the source in
    // brackets.
    node.Children.push_back(
        OptionalText("Signing Time", "signingTime", entry.SigningTime,
                     entry.SigningTime.empty() ? "" : entry.SigningTime + " (" + entry.SigningTimeSource + ")"));
    node.Children.push_back(OptionalText("Signing Time Source", "signingTimeSource", entry.SigningTimeSource));
    // Applies to the source node just added, so nothing may be pushed between the two lines. The
    // other views have the source in the signing time's Decoded.
    node.Children.back().Views = View::kJson;

    StructureNode certificates =
        Group("Certificates", "certificates", JsonShape::Array, std::to_string(entry.Certificates.size()));
    for (const std::string& subject : entry.Certificates) {
        // The empty key makes the subject a list element; with a key, the JSON writer would leave
        // it out of the array.
        StructureNode item = Text("Certificate", {}, subject);
        certificates.Children.push_back(std::move(item));
    }
    node.Children.push_back(std::move(certificates));
    // A fixed text: nothing here examines the certificate chain.
    node.Children.push_back(Text("Chain", "chain", "not checked"));
    return node;
}

}  // namespace

StructureNode SignatureNode(const TSignatureInfo& signature) {
    std::string verdict = "not signed";
    // Signed is asked before HasTable, since a signed file would otherwise get the wording for a
    // table that gave no signature.
    if (signature.Signed()) {
        verdict = "signed, " + VerdictText(signature.DigestMatches()) + ", chain not checked";
    } else if (signature.HasTable()) {
        verdict = "certificate table without a readable signature";
    }
    StructureNode group = Group("Signature", "signature", JsonShape::Object, verdict);
    AddNote(group, signature.Reason);
    // The file's own digest belongs to every file, signed or not; JSON has
    // it at the top level.
    StructureNode hash = OptionalText("Authentihash", "authentihash", signature.Authentihash);
    // Hidden from JSON here, so the key does not appear a second time inside this group.
    hash.Views = View::kTree | View::kText;
    group.Children.push_back(std::move(hash));
    // Without a table the group ends with the verdict, any note and the authentihash; the table's
    // keys are then missing rather than null.
    if (!signature.HasTable()) return group;
    group.Children.push_back(Number("Table Offset", "tableOffset", signature.TableOffset, 8));
    group.Children.push_back(Number("Table Size", "tableSize", signature.TableSize, 8));
    StructureNode entries = Group("Entries", "entries", JsonShape::Array, std::to_string(signature.Entries.size()));
    // The list stands for the whole table's bytes, while each entry's node has its own narrower
    // range.
    entries.Offset = signature.TableOffset;
    entries.Size = signature.TableSize;
    for (const TCertificateEntry& entry : signature.Entries) entries.Children.push_back(EntryNode(entry));
    group.Children.push_back(std::move(entries));
    return group;
}
