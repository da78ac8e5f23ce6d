#include "describe/NodeAtOffset.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>

namespace {

// A list this long or shorter is read whole; a longer one is halved.
constexpr std::size_t kListReadWhole = 512;
// How far from the halving's answer the entries are looked at: entries
// without bytes of their own (a note) sit between those with.
constexpr std::size_t kNeighbours = 4;
// No tree this program makes is deeper; a hostile one cannot recurse further.
constexpr int kMaxDepth = 32;
// Rows made from lists in one search: a file with thousands of short lists
// (one per imported DLL) stops being searched there rather than stall a click.
constexpr std::size_t kMakeBudget = 20000;

struct Best {
    std::vector<std::size_t> Path;
    std::uint64_t Size = 0;
};

class Search {
public:
    explicit Search(std::uint64_t offset) : offset_(offset) {}

    void Into(const StructureNode& node, int depth) {
        if (depth >= kMaxDepth) return;
        for (std::size_t i = 0; i < node.Children.size(); ++i) Visit(node.Children[i], i, depth);
        if (!node.More || node.More->Count == 0) return;
        // A list under a node whose bytes lie elsewhere holds none of this byte.
        if (node.Size > 0 && !NodeHolds(node, offset_)) return;
        const LazyChildren& list = *node.More;
        const std::size_t first = node.Children.size();
        const auto visitMade = [&](std::size_t i) {
            if (std::optional<StructureNode> made = Make(list, i)) Visit(*made, first + i, depth);
        };
        if (list.Count <= kListReadWhole) {
            for (std::size_t i = 0; i < list.Count; ++i) visitMade(i);
            return;
        }
        const std::size_t around = LastStartingAtOrBefore(list);
        const std::size_t from = around > kNeighbours ? around - kNeighbours : 0;
        for (std::size_t i = from; i < list.Count && i <= around + kNeighbours; ++i) visitMade(i);
    }

    Best Result() { return std::move(best_); }

private:
    void Visit(const StructureNode& node, std::size_t row, int depth) {
        path_.push_back(row);
        const bool holds = NodeHolds(node, offset_);
        if (holds &&
            (path_.size() > best_.Path.size() || (path_.size() == best_.Path.size() && node.Size < best_.Size))) {
            best_.Path = path_;
            best_.Size = node.Size;
        }
        // A node with bytes elsewhere may still group fields that lie here
        // (a directory's entry and the data it points to): only its stored
        // children are looked at then.
        if (holds || node.Size == 0 || !node.Children.empty()) Into(node, depth + 1);
        path_.pop_back();
    }

    std::optional<StructureNode> Make(const LazyChildren& list, std::size_t i) {
        if (made_ >= kMakeBudget) return std::nullopt;
        ++made_;
        try {
            return list.Make(i);
        } catch (const std::exception&) {
            return std::nullopt;  // a row that cannot be made holds nothing
        }
    }

    // The entry of a long list with the greatest start at or before the
    // byte, by halving; entries without bytes count as starting where the
    // one before them does.
    std::size_t LastStartingAtOrBefore(const LazyChildren& list) {
        std::size_t low = 0;
        std::size_t high = list.Count;  // the answer lies in [low, high)
        while (high - low > 1) {
            const std::size_t middle = low + (high - low) / 2;
            const std::optional<StructureNode> node = Make(list, middle);
            if (node && node->Size > 0 && node->Offset > offset_)
                high = middle;
            else
                low = middle;
        }
        return low;
    }

    std::uint64_t offset_;
    std::size_t made_ = 0;
    std::vector<std::size_t> path_;
    Best best_;
};

}  // namespace

namespace {

NodeSpan SpanOf(const StructureNode& node, int depth) {
    if (node.Size > 0) return {node.Offset, node.Size};
    if (depth >= kMaxDepth) return {};
    std::uint64_t first = UINT64_MAX;
    std::uint64_t end = 0;
    for (const StructureNode& child : node.Children) {
        const NodeSpan span = SpanOf(child, depth + 1);
        if (span.Size == 0) continue;
        first = std::min(first, span.Offset);
        // A hostile size that runs past 2^64 ends there.
        end = std::max(end, span.Offset + std::min(span.Size, UINT64_MAX - span.Offset));
    }
    if (end <= first) return {};
    return {first, end - first};
}

}  // namespace

NodeSpan BytesOf(const StructureNode& node) { return SpanOf(node, 0); }

std::vector<std::size_t> PathToNodeAt(const StructureNode& root, std::uint64_t offset) {
    Search search(offset);
    search.Into(root, 0);
    return search.Result().Path;
}
