#include "history/personalization_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

#include "diagnostics/logging/log.h"
#include "foundation/codecs/sealed_data.h"
#include "foundation/codecs/zstd.h"
#include "foundation/text/unicode.h"
#include "history/history_settings.h"

namespace quillet {

namespace {

void putU8(Bytes& out, std::uint8_t v) { out.push_back(v); }
void putU16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putU32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Little-endian reads within a span; every caller checks the bounds first.
std::uint16_t getU16(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
std::uint32_t getU32(std::span<const std::uint8_t> d, std::size_t at) {
    return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
           (static_cast<std::uint32_t>(d[at + 2]) << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

bool lexicographicallyLess(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// The storage order of entries: fewer continuations first, then the continuation tokens, the
// context's last token and the whole context.
bool entryLess(const NB::Entry& a, const NB::Entry& b) {
    if (a.continuations.size() != b.continuations.size()) return a.continuations.size() < b.continuations.size();
    if (a.continuationTokens != b.continuationTokens)
        return lexicographicallyLess(a.continuationTokens, b.continuationTokens);
    if (a.context.back() != b.context.back()) return a.context.back() < b.context.back();
    return lexicographicallyLess(a.context, b.context);
}

template <class T>
void appendColumn(Bytes& out, const std::vector<T>& column) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(column.data());
    out.insert(out.end(), bytes, bytes + column.size() * sizeof(T));
}

// One block copy of a column into an array of its element type.
template <class T>
std::vector<T> copyColumn(std::span<const std::uint8_t> data, std::size_t offset, std::size_t length) {
    std::vector<T> column(length / sizeof(T));
    if (length > 0) std::memcpy(column.data(), data.data() + offset, length);
    return column;
}

bool inVocabulary(std::int32_t token, std::int32_t vocabularySize) { return token >= 0 && token < vocabularySize; }

}  // namespace

float NB::defaultLogFloor() {
    static const float logFloor = std::log(defaultFloor);
    return logFloor;
}

NB::NB(Private, Columns columns) : columns_(std::move(columns)) {}

std::size_t NB::nodesWithContinuations() const {
    return static_cast<std::size_t>(
        std::count_if(columns_.nodeLen.begin(), columns_.nodeLen.end(), [](std::uint16_t n) { return n > 0; }));
}

// ---- Encoding ------------------------------------------------------------------------------------

Bytes NB::entryBlob(const Counts& counts, std::int64_t maxOrder) {
    Bytes out;
    putU32(out, magicEntryBlob);
    putU32(out, 2);
    putU32(out, static_cast<std::uint32_t>(maxOrder));
    std::vector<Entry> entries;
    for (std::int64_t k = 1; k <= maxOrder; ++k) {
        const auto order = counts.find(k);
        if (order == counts.end()) continue;
        for (const auto& [context, followers] : order->second) {
            // The format holds a context length in 8 bits and a continuation count in 16.
            if (context.empty() || context.size() > 255 || followers.empty() || followers.size() > 65535) continue;
            Entry entry;
            entry.context = context;
            for (const auto& [token, count] : followers) {
                entry.continuations.push_back({token, count});
                entry.continuationTokens.push_back(token);
            }
            entries.push_back(std::move(entry));
        }
    }
    std::sort(entries.begin(), entries.end(), entryLess);
    for (const Entry& entry : entries) {
        putU8(out, static_cast<std::uint8_t>(entry.context.size()));
        for (const std::int32_t token : entry.context) putU32(out, static_cast<std::uint32_t>(token));
        putU16(out, static_cast<std::uint16_t>(entry.continuations.size()));
        for (const auto& c : entry.continuations) {
            putU32(out, static_cast<std::uint32_t>(c.token));
            putU16(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(c.count, 65535)));
        }
    }
    putU8(out, 0xFF);
    return out;
}

Bytes NB::columnarImage(const Columns& columns) {
    const std::size_t lengths[8] = {
        columns.edgeToken.size() * 4, columns.edgeChild.size() * 4, columns.edgeStart.size() * 4,
        columns.nodeLen.size() * 2,   columns.inlineTok.size() * 4, columns.inlineAdj.size() * 2,
        columns.multiTok.size() * 4,  columns.multiAdj.size() * 2,
    };
    std::size_t offsets[8];
    std::size_t position = columnsHeaderSize;
    for (int k = 0; k < 8; ++k) {
        offsets[k] = (position + 7) / 8 * 8;
        position = offsets[k] + lengths[k];
    }
    Bytes out;
    out.reserve(position);
    putU32(out, magicColumns);
    putU32(out, 3);
    putU32(out, static_cast<std::uint32_t>(columns.maxOrder));
    putU32(out, static_cast<std::uint32_t>(columns.nodeLen.size()));
    putU32(out, static_cast<std::uint32_t>(columns.multiTok.size()));
    putU32(out, 0);
    for (int k = 0; k < 8; ++k) {
        putU32(out, static_cast<std::uint32_t>(offsets[k]));
        putU32(out, static_cast<std::uint32_t>(lengths[k]));
    }
    const auto pad = [&](int k) { out.resize(offsets[k], 0); };
    pad(0), appendColumn(out, columns.edgeToken);
    pad(1), appendColumn(out, columns.edgeChild);
    pad(2), appendColumn(out, columns.edgeStart);
    pad(3), appendColumn(out, columns.nodeLen);
    pad(4), appendColumn(out, columns.inlineTok);
    pad(5), appendColumn(out, columns.inlineAdj);
    pad(6), appendColumn(out, columns.multiTok);
    pad(7), appendColumn(out, columns.multiAdj);
    return out;
}

std::optional<Bytes> NB::encodeEntryBlob(const Counts& counts, std::int64_t maxOrder, const std::optional<Bytes>& key,
                                         std::int32_t compressionLevel) {
    if (maxOrder < 1 || maxOrder > 255) {
        Log::log(LogLevel::warning, "Personalisation table not encoded: its order is out of range");
        return std::nullopt;
    }
    const Bytes blob = entryBlob(counts, maxOrder);
    const auto columns = buildFromEntryBlob(blob, std::numeric_limits<std::int32_t>::max(), 1, defaultSmoothing,
                                            defaultFloor, defaultLogFloor());
    const Bytes image = columns ? columnarImage(*columns) : blob;
    Bytes compressed;
    try {
        compressed = Zstd::compress(image, compressionLevel);
    } catch (const std::exception&) {
        Log::log(LogLevel::warning, "Personalisation table not compressed");
        return std::nullopt;
    }
    if (!key) return compressed;
    auto sealed = aesSeal(*key, compressed);
    if (!sealed) {
        Log::log(LogLevel::warning, "Personalisation table not sealed");
        return std::nullopt;
    }
    Bytes out;
    out.reserve(4 + sealed->size());
    putU32(out, magicSealed);
    out.insert(out.end(), sealed->begin(), sealed->end());
    return out;
}

// ---- Decoding ------------------------------------------------------------------------------------

std::optional<NB::Columns> NB::buildFromEntryBlob(std::span<const std::uint8_t> data, std::int32_t vocabularySize,
                                                  std::int64_t minimumTotal, float smoothing, float floor,
                                                  float logFloor) {
    if (data.size() < 12 || readMagic(data) != magicEntryBlob || getU32(data, 4) != 2) return std::nullopt;
    const std::uint32_t maxOrder = getU32(data, 8);
    if (maxOrder < 1 || maxOrder > maxSupportedOrder) return std::nullopt;

    BuildNode root;
    std::size_t at = 12;
    std::vector<std::int32_t> context;
    std::vector<CountedContinuation> kept;
    while (at < data.size()) {
        const std::uint8_t length = data[at++];
        if (length == 0) return std::nullopt;
        if (length == 0xFF) break;
        if (length > maxOrder) return std::nullopt;
        if (data.size() - at < std::size_t{4} * length) return std::nullopt;
        context.clear();
        bool contextValid = true;
        for (std::uint8_t i = 0; i < length; ++i, at += 4) {
            const auto token = static_cast<std::int32_t>(getU32(data, at));
            contextValid = contextValid && inVocabulary(token, vocabularySize);
            context.push_back(token);
        }
        if (data.size() - at < 2) return std::nullopt;
        const std::uint16_t n = getU16(data, at);
        at += 2;
        if (data.size() - at < std::size_t{6} * n) return std::nullopt;
        kept.clear();
        std::uint32_t total = 0;
        for (std::uint16_t i = 0; i < n; ++i, at += 6) {
            const auto token = static_cast<std::int32_t>(getU32(data, at));
            const std::uint16_t count = getU16(data, at + 4);
            if (!inVocabulary(token, vocabularySize)) continue;
            kept.push_back({token, count});
            total += count;
        }
        if (!contextValid || kept.empty() || static_cast<std::int64_t>(total) < minimumTotal) continue;

        std::vector<Continuation> continuations;
        continuations.reserve(kept.size());
        for (const auto& c : kept) {
            const float share = static_cast<float>(c.count) / (smoothing + static_cast<float>(total));
            continuations.push_back({c.token, Float16(std::log(floor + share) - logFloor)});
        }
        std::stable_sort(continuations.begin(), continuations.end(),
                         [](const Continuation& a, const Continuation& b) { return a.token < b.token; });
        BuildNode* node = &root;
        for (auto token = context.rbegin(); token != context.rend(); ++token) {
            auto& child = node->children[*token];
            if (!child) child = std::make_unique<BuildNode>();
            node = child.get();
        }
        node->continuations = std::move(continuations);
    }

    Columns columns;
    columns.maxOrder = maxOrder;
    std::deque<const BuildNode*> queue{&root};
    std::size_t queued = 1;
    while (!queue.empty()) {
        const BuildNode* node = queue.front();
        queue.pop_front();
        columns.edgeStart.push_back(static_cast<std::uint32_t>(columns.edgeToken.size()));
        const auto* continuations = node->continuations ? &*node->continuations : nullptr;
        if (!continuations || continuations->empty()) {
            columns.nodeLen.push_back(0);
            columns.inlineTok.push_back(0);
            columns.inlineAdj.push_back(Float16());
        } else if (continuations->size() == 1) {
            columns.nodeLen.push_back(1);
            columns.inlineTok.push_back((*continuations)[0].token);
            columns.inlineAdj.push_back((*continuations)[0].adjustment);
        } else {
            columns.nodeLen.push_back(static_cast<std::uint16_t>(continuations->size()));
            columns.inlineTok.push_back(static_cast<std::int32_t>(columns.multiTok.size()));
            columns.inlineAdj.push_back(Float16());
            for (const auto& c : *continuations) {
                columns.multiTok.push_back(c.token);
                columns.multiAdj.push_back(c.adjustment);
            }
        }
        for (const auto& [token, child] : node->children) {
            columns.edgeToken.push_back(token);
            columns.edgeChild.push_back(static_cast<std::uint32_t>(queued++));
            queue.push_back(child.get());
        }
    }
    columns.edgeStart.push_back(static_cast<std::uint32_t>(columns.edgeToken.size()));
    return columns;
}

std::optional<NB::Columns> NB::parseColumns(std::span<const std::uint8_t> data, std::int32_t vocabularySize) {
    if (data.size() < columnsHeaderSize || readMagic(data) != magicColumns || getU32(data, 4) != 3) return std::nullopt;
    const std::uint32_t maxOrder = getU32(data, 8);
    if (maxOrder < 1 || maxOrder > maxSupportedOrder) return std::nullopt;
    const std::uint64_t nodes = getU32(data, 12);
    const std::uint64_t multi = getU32(data, 16);

    std::size_t offsets[8];
    std::size_t counts[8];
    for (std::size_t k = 0; k < 8; ++k) {
        const std::uint64_t offset = getU32(data, 24 + 8 * k);
        const std::uint64_t length = getU32(data, 28 + 8 * k);
        const std::size_t size = elementSize(static_cast<ZeroParseColumn>(k));
        if (offset < columnsHeaderSize || offset > data.size() || offset + length > data.size()) return std::nullopt;
        if (length % size != 0) return std::nullopt;
        offsets[k] = static_cast<std::size_t>(offset);
        counts[k] = static_cast<std::size_t>(length / size);
    }
    const std::size_t edges = counts[0];
    if (counts[1] != edges || counts[2] != nodes + 1 || counts[3] != nodes || counts[4] != nodes ||
        counts[5] != nodes || counts[6] != multi || counts[7] != multi) {
        return std::nullopt;
    }
    const auto bytes = [&](std::size_t k) { return counts[k] * elementSize(static_cast<ZeroParseColumn>(k)); };
    Columns columns;
    columns.edgeToken = copyColumn<std::int32_t>(data, offsets[0], bytes(0));
    columns.edgeChild = copyColumn<std::uint32_t>(data, offsets[1], bytes(1));
    columns.edgeStart = copyColumn<std::uint32_t>(data, offsets[2], bytes(2));
    columns.nodeLen = copyColumn<std::uint16_t>(data, offsets[3], bytes(3));
    columns.inlineTok = copyColumn<std::int32_t>(data, offsets[4], bytes(4));
    columns.inlineAdj = copyColumn<Float16>(data, offsets[5], bytes(5));
    columns.multiTok = copyColumn<std::int32_t>(data, offsets[6], bytes(6));
    columns.multiAdj = copyColumn<Float16>(data, offsets[7], bytes(7));
    columns.maxOrder = maxOrder;
    if (!validateColumns(columns, edges, vocabularySize)) return std::nullopt;
    return columns;
}

bool NB::validateColumns(const Columns& c, std::size_t edgeCount, std::int32_t vocabularySize) {
    const std::size_t n = c.nodeLen.size();
    if (n < 1) return false;
    if (c.edgeStart.size() != n + 1 || c.edgeStart[0] != 0 || c.edgeStart[n] != edgeCount) return false;
    if (c.edgeToken.size() != edgeCount || c.edgeChild.size() != edgeCount) return false;
    if (c.inlineTok.size() != n || c.inlineAdj.size() != n || c.multiTok.size() != c.multiAdj.size()) return false;
    for (std::size_t i = 1; i <= n; ++i) {
        if (c.edgeStart[i] < c.edgeStart[i - 1] || c.edgeStart[i] > edgeCount) return false;
    }
    for (std::size_t node = 0; node < n; ++node) {
        for (std::uint32_t e = c.edgeStart[node]; e < c.edgeStart[node + 1]; ++e) {
            if (c.edgeChild[e] < 1 || c.edgeChild[e] > n - 1) return false;
            if (e > c.edgeStart[node] && c.edgeToken[e] <= c.edgeToken[e - 1]) return false;
        }
    }
    const std::size_t m = c.multiTok.size();
    // An adjustment that is not finite would make every logit it touches useless.
    const auto finite = [](Float16 h) { return (h.bits & 0x7C00) != 0x7C00; };
    for (std::size_t node = 0; node < n; ++node) {
        const std::uint16_t len = c.nodeLen[node];
        if (len == 1) {
            if (!inVocabulary(c.inlineTok[node], vocabularySize) || !finite(c.inlineAdj[node])) return false;
        } else if (len >= 2) {
            // A negative start would pass the sum below and index before the column.
            if (c.inlineTok[node] < 0 || static_cast<std::size_t>(c.inlineTok[node]) + len > m) return false;
            for (std::size_t i = 0; i < len; ++i) {
                const auto at = static_cast<std::size_t>(c.inlineTok[node]) + i;
                if (!inVocabulary(c.multiTok[at], vocabularySize) || !finite(c.multiAdj[at])) return false;
            }
        }
    }
    return true;
}

std::shared_ptr<const NB> NB::installColumns(Columns columns) {
    return std::make_shared<const NB>(Private{}, std::move(columns));
}

std::uint32_t NB::readMagic(std::span<const std::uint8_t> data) { return getU32(data, 0); }

Bytes NB::dataSlice(std::span<const std::uint8_t> data) { return Bytes(data.begin(), data.end()); }

std::shared_ptr<const NB> NB::readTableFile(std::span<const std::uint8_t> bytes, const std::optional<Bytes>& key,
                                            std::int32_t vocabularySize, std::int64_t minimumTotal,
                                            const std::filesystem::path& file) {
    const auto fail = [&](std::string_view why) -> std::shared_ptr<const NB> {
        Log::log(LogLevel::warning, [&] {
            return "Personalisation table at " + file.string() + " is unusable (" + std::string(why) + "); removing it";
        });
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return nullptr;
    };
    if (bytes.size() < 4) return fail("too short");
    Bytes opened;
    std::span<const std::uint8_t> content = bytes;
    if (readMagic(bytes) == magicSealed) {
        if (!key) return fail("sealed, and no key");
        const Bytes sealed = dataSlice(bytes.subspan(4));
        auto plain = aesOpen(*key, sealed);
        if (!plain) return fail("does not open");
        if (!Zstd::isFrame(*plain)) return fail("sealed content is not compressed");
        try {
            opened = Zstd::decompress(*plain);
        } catch (const std::exception&) {
            return fail("sealed content does not decompress");
        }
        content = opened;
    } else if (Zstd::isFrame(bytes)) {
        try {
            opened = Zstd::decompress(bytes);
            content = opened;
        } catch (const std::exception&) {
            // Read as it is: the checks below decide.
        }
    }
    if (content.size() < 12) return fail("too short");
    std::optional<Columns> columns;
    if (readMagic(content) == magicColumns) {
        if (content.size() < columnsHeaderSize) return fail("too short");
        columns = parseColumns(content, vocabularySize);
    } else {
        columns = buildFromEntryBlob(content, vocabularySize, minimumTotal, defaultSmoothing, defaultFloor,
                                     defaultLogFloor());
    }
    if (!columns) return fail("invalid table");
    return installColumns(std::move(*columns));
}

// ---- Word tokens ---------------------------------------------------------------------------------

std::set<std::int32_t> NB::wordTokenIDs(const std::vector<std::optional<std::string>>& pieces) {
    std::set<std::int32_t> ids;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!pieces[i]) continue;
        std::string_view rest = *pieces[i];
        while (!rest.empty()) {
            const std::size_t end = unicode::nextGraphemeBoundary(rest, 0);
            if (!unicode::isWhitespaceCharacter(rest.substr(0, end))) break;
            rest.remove_prefix(end);
        }
        if (rest.empty()) continue;
        bool letters = true;
        for (std::size_t at = 0; at < rest.size() && letters;) {
            const std::size_t end = unicode::nextGraphemeBoundary(rest, at);
            letters = unicode::isLetterCharacter(rest.substr(at, end - at));
            at = end;
        }
        if (letters) ids.insert(static_cast<std::int32_t>(i));
    }
    return ids;
}

void NB::logLoadResult(std::string_view folderName, std::size_t nodesWithContinuations, std::int64_t maxOrder) {
    if (HistorySettings::debugLevel() < 1) return;
    Log::log(LogLevel::info, [&] {
        return "Personalisation table loaded from " + std::string(folderName) + ": " +
               std::to_string(nodesWithContinuations) + " contexts, order " + std::to_string(maxOrder);
    });
}

}  // namespace quillet
