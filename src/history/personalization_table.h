// NB: the personalisation table of one model: for short token contexts from what the user typed,
// the tokens that followed them and how much to raise their logits. A trie over reversed
// contexts kept as nine flat columns, immutable once made and read without locks by the
// sampling of many sequences at once. Also the table's three nested formats (the entry blob of
// counts, the columnar image, the optionally sealed table file) and their reader.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/bytes.h"
#include "runtime/half_precision.h"

struct llama_token_data;

namespace quillet {

class Model;
class Tokenizer;

class NB {
    struct Private {};

public:
    struct Columns {
        std::vector<std::int32_t> edgeToken;   // the token labelling each edge
        std::vector<std::uint32_t> edgeChild;  // the node each edge leads to
        std::vector<std::uint32_t> edgeStart;  // per node its first edge, then the edge count
        std::vector<std::uint16_t> nodeLen;    // per node its continuation count
        std::vector<std::int32_t> inlineTok;   // the one continuation, or the first index into multiTok
        std::vector<Float16> inlineAdj;        // the one continuation's adjustment
        std::vector<std::int32_t> multiTok;    // continuations of nodes with two or more
        std::vector<Float16> multiAdj;
        std::int64_t maxOrder = 0;

        friend bool operator==(const Columns&, const Columns&) = default;
    };

    struct Continuation {
        std::int32_t token = 0;
        Float16 adjustment;
    };

    // A trie node while building; `continuations` is absent on nodes that only lie on the way.
    class BuildNode {
    public:
        std::map<std::int32_t, std::unique_ptr<BuildNode>> children;
        std::optional<std::vector<Continuation>> continuations;
    };

    struct CountedContinuation {
        std::int32_t token = 0;
        std::uint32_t count = 0;
    };

    // One context while encoding: oldest token first, continuations ascending by token.
    struct Entry {
        std::vector<std::int32_t> context;
        std::vector<CountedContinuation> continuations;
        std::vector<std::int32_t> continuationTokens;
    };

    // The eight array columns in the order of the columnar image.
    enum class ZeroParseColumn : std::uint8_t {
        edgeToken = 0,
        edgeChild = 1,
        edgeStart = 2,
        nodeLen = 3,
        inlineTok = 4,
        inlineAdj = 5,
        multiTok = 6,
        multiAdj = 7,
    };
    static constexpr std::size_t elementSize(ZeroParseColumn column) {
        constexpr std::size_t sizes[] = {4, 4, 4, 2, 4, 2, 4, 2};
        return sizes[static_cast<std::size_t>(column)];
    }

    // counts[k][context of k tokens, oldest first][follower] = how often it followed.
    using Counts = std::map<std::int64_t, std::map<std::vector<std::int32_t>, std::map<std::int32_t, std::uint32_t>>>;

    static constexpr std::uint32_t magicEntryBlob = 0x49425246;  // "FRBI"
    static constexpr std::uint32_t magicColumns = 0x495A5042;    // "BPZI"
    static constexpr std::uint32_t magicSealed = 0x49424546;     // "FEBI"
    static constexpr std::size_t columnsHeaderSize = 88;
    static constexpr std::int64_t maxSupportedOrder = 10;
    // The largest table file read: the trainer's file is a compressed frame, sealed, whose
    // content the decompressor takes up to 256 MiB; the frame adds at most 1/256 and the seal
    // a few bytes. A bigger file is refused unread.
    static constexpr std::uint64_t maxTableFileSize = std::uint64_t{260} << 20;

    // The adjustment's constants: ln(floor + c / (smoothing + total)) - logFloor.
    static constexpr float defaultSmoothing = 0.0f;
    static constexpr float defaultFloor = 1e-10f;
    static float defaultLogFloor();

    // ---- Encoding --------------------------------------------------------------------------------

    // The bytes of a table file for the counts: the columnar image (or, when it cannot be
    // built, the entry blob) compressed and, with a key, sealed. None when compression or
    // sealing fails.
    static std::optional<Bytes> encodeEntryBlob(const Counts& counts, std::int64_t maxOrder,
                                                const std::optional<Bytes>& key, std::int32_t compressionLevel);
    // The two uncompressed stages on their own.
    static Bytes entryBlob(const Counts& counts, std::int64_t maxOrder);
    static Bytes columnarImage(const Columns& columns);

    // ---- Decoding --------------------------------------------------------------------------------

    static std::optional<Columns> buildFromEntryBlob(std::span<const std::uint8_t> data, std::int32_t vocabularySize,
                                                     std::int64_t minimumTotal, float smoothing, float floor,
                                                     float logFloor);
    // The caller makes sure of at least the header's 88 bytes.
    static std::optional<Columns> parseColumns(std::span<const std::uint8_t> data, std::int32_t vocabularySize);
    static bool validateColumns(const Columns& columns, std::size_t edgeCount, std::int32_t vocabularySize);
    static std::shared_ptr<const NB> installColumns(Columns columns);

    // The first four bytes, little-endian; the caller makes sure there are four.
    static std::uint32_t readMagic(std::span<const std::uint8_t> data);
    static Bytes dataSlice(std::span<const std::uint8_t> data);

    // A table file's bytes to a table. On failure a warning names `file`, which is removed.
    static std::shared_ptr<const NB> readTableFile(std::span<const std::uint8_t> bytes, const std::optional<Bytes>& key,
                                                   std::int32_t vocabularySize, std::int64_t minimumTotal,
                                                   const std::filesystem::path& file);

    // ---- Files -----------------------------------------------------------------------------------

    // The table of the model, or none: the override folder alone when one is set, else the
    // model's identifier and its architecture-and-size name. A file that fails is removed.
    static std::shared_ptr<const NB> loadForModel(Model& model, std::int64_t minimumTotal);
    // The folders loadForModel tries, in order.
    static std::vector<std::string> candidateFolderNames(const std::string& override, const std::string& identifier,
                                                         const std::string& architecture, std::int32_t vocabularySize);
    // The override setting when it names one folder inside the cache folder, else empty (a
    // refused value is logged).
    static std::string tableNameOverride();
    static bool isAcceptableFolderName(std::string_view name);
    // The database passphrase decoded from Base64; none when it cannot be had or decoded.
    static std::optional<Bytes> tableKey();
    static std::filesystem::path tableFilePath(const std::string& folderName);
    // Removes the table file inside every folder of the cache folder; errors are ignored.
    static void removeAllTableFiles();

    // The ids whose piece, after leading whitespace, is non-empty and letters only.
    static std::set<std::int32_t> wordTokenIDs(const std::vector<std::optional<std::string>>& pieces);

    static void logLoadResult(std::string_view folderName, std::size_t nodesWithContinuations, std::int64_t maxOrder);

    // ---- Applying --------------------------------------------------------------------------------

    // Raises, in the candidate array (record i has id i, `count` records), the logits of the
    // continuations of the longest stored context that ends `context` (oldest first). No
    // allocation; the tokenizer only describes tokens in debug lines and may be null.
    void applyAdjustments(std::span<const std::int32_t> context, llama_token_data* candidates, std::size_t count,
                          Tokenizer* tokenizer, float baseScale, float margin, float steepness, float orderScale) const;

    NB(Private, Columns columns);
    const Columns& columns() const { return columns_; }
    std::int64_t maxOrder() const { return columns_.maxOrder; }
    std::size_t nodeCount() const { return columns_.nodeLen.size(); }
    std::size_t nodesWithContinuations() const;

private:
    Columns columns_;
};

}  // namespace quillet
