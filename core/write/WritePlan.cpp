/*
 * Builds the list of byte changes in a write plan, checks it for changes that collide, and puts it
 * into words for the user. The two adding functions drop a change that changes nothing, so a plan
 * holds only real differences. Nothing here touches the file.
 */
#include "write/WritePlan.h"

#include <algorithm>

#include "io/TextUtils.h"

namespace {

std::string HexBytes(const std::vector<std::uint8_t>& bytes) { return BytesHexText(bytes, HexCase::Upper, ' '); }

std::string SizeChange(std::int64_t from, std::int64_t to) {
    return "size " + std::to_string(from) + " → " + std::to_string(to) + " bytes";
}

}  // namespace

// The bytes are taken from the low end by shifting. For 0x1000 to 0x1234 with width 4, Old is 00
// 10 00 00 and New is 34 12 00 00, while the texts read 00001000 and 00001234. The width must not
// exceed 8, as a 64-bit value cannot be shifted by 64.
void PlanValue(WritePlan& plan, std::int64_t offset, std::uint64_t oldValue, std::uint64_t newValue, int width,
               const std::string& field) {
    if (oldValue == newValue) return;
    ByteChange change{offset, {}, {}, field, HexText64(oldValue, width * 2), HexText64(newValue, width * 2)};
    for (int i = 0; i < width; ++i) {
        change.Old.push_back(static_cast<std::uint8_t>(oldValue >> (8 * i)));
        change.New.push_back(static_cast<std::uint8_t>(newValue >> (8 * i)));
    }
    plan.Changes.push_back(std::move(change));
}

void PlanBytes(WritePlan& plan, std::int64_t offset, std::vector<std::uint8_t> oldBytes,
               std::vector<std::uint8_t> newBytes, const std::string& field) {
    if (oldBytes == newBytes) return;
    // The two value texts stay empty, which is how SummarizePlan knows to name the field alone.
    plan.Changes.push_back({offset, std::move(oldBytes), std::move(newBytes), field, {}, {}});
}

Status CheckOverlaps(const WritePlan& plan, const std::string& path) {
    const auto& changes = plan.Changes;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        for (std::size_t j = i + 1; j < changes.size(); ++j) {
            const std::int64_t endI = changes[i].Offset + static_cast<std::int64_t>(changes[i].New.size());
            const std::int64_t endJ = changes[j].Offset + static_cast<std::int64_t>(changes[j].New.size());
            // The ends are exclusive, so neighbours do not collide: four bytes at 0x10 end at
            // 0x14, and a change starting at 0x14 is accepted, one at 0x12 refused. Every pair is
            // compared, so the changes may come in any order.
            if (changes[i].Offset < endJ && changes[j].Offset < endI) {
                return Failure{FailureKind::Refused,
                               "Cannot save the changes to " + path + ": " + changes[i].Field + " and " +
                                   changes[j].Field +
                                   " lie on the same bytes, and both were changed.\rNothing was "
                                   "written.",
                               true};
            }
        }
    }
    return {};
}

std::vector<std::string> DescribePlan(const WritePlan& plan, std::int64_t currentSize) {
    std::vector<std::string> lines;
    // A plan may name the size the file already has; that is no change and gets no line.
    if (plan.NewSize >= 0 && plan.NewSize != currentSize) lines.push_back(SizeChange(currentSize, plan.NewSize));
    for (const ByteChange& change : plan.Changes) {
        lines.push_back(HexText64(static_cast<std::uint64_t>(change.Offset), 8) + "  " + change.Field + "  " +
                        HexBytes(change.Old) + " → " + HexBytes(change.New));
    }
    return lines;
}

std::string SummarizePlan(const WritePlan& plan, std::int64_t currentSize) {
    std::string text;
    const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    for (const ByteChange& change : plan.Changes) {
        add(change.OldValue.empty() ? change.Field : change.Field + " " + change.OldValue + " → " + change.NewValue);
    }
    if (plan.NewSize >= 0 && plan.NewSize != currentSize) add(SizeChange(currentSize, plan.NewSize));
    // The text is empty when there are no changes and the size stays the same.
    return text.empty() ? "nothing changed" : text;
}
