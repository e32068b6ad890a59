/*
 * Works out from a model's stored fields its key, file names, paths, download address and resource
 * warnings. The key and both file names come from one helper that adds the quantization, and the
 * disk lookups and the address are built on those names. The disk, the hosts and the locale are
 * asked again on each call, so answers can change between calls while the spec stays the same. The
 * check of resources compares the stored sizes with the machine and reports the first limit that
 * is missed.
 */
#include "models/model_description.h"

#include <system_error>

#include "diagnostics/systemfacts/system_properties.h"
#include "models/model_hosts.h"
#include "models/model_repository.h"
#include "platform/appkit/ns_color.h"
#include "platform/net/url.h"
#include "platform/system/files.h"
#include "platform/system/locale.h"
#include "platform/system/process_info.h"

namespace quillet {

namespace {

constexpr std::int64_t kGiB = 1ll << 30;

// Without a quantization the delimiter is left out too, so a name never ends in a stray "-" or
// ".".
std::string withQuantization(const ModelSpec& modelInfo, const std::string& base) {
    std::string name = base;
    if (modelInfo.quantization) name += modelInfo.quantizationDelimiter + *modelInfo.quantization;
    return name;
}

// An error while looking, such as a folder that may not be read, counts as not there instead of
// throwing.
bool fileExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Also encodes the characters that would end a value or change its meaning inside a query, such as
// "&" and "+". No result means the caller leaves that item out.
std::optional<std::string> queryValue(const std::string& value) {
    static const CharacterSet allowed = CharacterSet::urlQueryAllowed().removing("&=+#");
    return addingPercentEncoding(value, allowed);
}

}  // namespace

// Built on the published identifier, not the local one, so the key does not depend on the name the
// file is stored under.
std::string ModelSpec::key() const {
    std::string key = withQuantization(*this, identifier);
    if (adapter) key += ":" + *adapter;
    return key;
}

std::string ModelSpec::identifierFileName() const { return withQuantization(*this, identifier) + ".gguf"; }

std::string ModelSpec::fileName() const {
    return withQuantization(*this, localIdentifier.value_or(identifier)) + ".gguf";
}

std::filesystem::path ModelSpec::filePath() const {
    const std::filesystem::path folder = ModelRepository::modelsDirectoryPath();
    const std::filesystem::path local = folder / fileName();
    // Without a local identifier both names are equal and a second look would be pointless. The
    // local name wins when both files exist and is also returned when neither does, so the path
    // may not exist.
    if (localIdentifier && !fileExists(local)) {
        const std::filesystem::path remote = folder / identifierFileName();
        if (fileExists(remote)) return remote;
    }
    return local;
}

bool ModelSpec::isDownloaded() const { return isDownloaded(ModelRepository::modelsDirectoryPath()); }

bool ModelSpec::isDownloaded(const std::filesystem::path& modelsFolder) const {
    const bool model =
        fileExists(modelsFolder / fileName()) || (localIdentifier && fileExists(modelsFolder / identifierFileName()));
    if (!model) return false;
    if (!adapter) return true;
    // An adapter name never leads out of its model's adapter folder.
    if (adapter->empty() || *adapter == "." || *adapter == ".." || adapter->find('/') != std::string::npos)
        return false;
    // The adapter folder goes by the published identifier even when the model file is stored under
    // its local name.
    return fileExists(ModelRepository::adapterDirectoryPath(modelsFolder, identifier) / (*adapter + ".gguf"));
}

std::optional<std::string> ModelSpec::downloadURL() const {
    switch (host.kind) {
        case Host::Kind::local:
            return std::nullopt;
        case Host::Kind::huggingFace: {
            // Asks for the server's file name, never the local one. The base address is joined
            // directly to the path, so it has to bring its own closing slash; the same holds for
            // the maker's host below.
            const std::string text = ModelHosts::hostingServiceBaseAddress() + host.path + "/resolve/main/" +
                                     identifierFileName() + "?download=true";
            const auto url = URL::string(text);
            if (!url) return std::nullopt;
            return url->absoluteString();
        }
        case Host::Kind::quillet: {
            const auto base = ModelHosts::makerModelBaseAddress();
            if (!base) return std::nullopt;
            std::string text = *base + host.path + "/" + identifier + "/" + identifierFileName();
            const Locale locale = Locale::current();
            std::vector<std::string> items;
            if (auto region = locale.regionCode()) {
                if (auto v = queryValue(*region)) items.push_back("region=" + *v);
            }
            if (auto language = locale.languageCode()) {
                if (auto v = queryValue(*language)) items.push_back("language=" + *v);
            }
            // The separator goes by position in the list, not by item, so a missing region still
            // gives a valid query: "?region=DE&language=de" with both, "?language=de" with the
            // language alone.
            for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "?" : "&") + items[i];
            const auto url = URL::string(text);
            if (!url) return std::nullopt;
            return url->absoluteString();
        }
    }
    return std::nullopt;
}

std::optional<std::string> ModelSpec::downloadUnavailableReason() const {
    if (downloadURL()) return std::nullopt;
    switch (host.kind) {
        case Host::Kind::local:
            return "This model is a file on this computer; there is nothing to download.";
        case Host::Kind::quillet:
            // When a host is configured, the address itself failed to parse, and the general
            // message at the end applies.
            if (!ModelHosts::makerModelBaseAddress()) return "This build has no model host for Quillet's own models.";
            break;
        case Host::Kind::huggingFace:
            break;
    }
    return "The model's download address is not valid.";
}

ModelResourceCheck ModelSpec::resourceWarning() const {
    // With no known size there is nothing to compare, and the default result says sufficient.
    if (!size) return {};
    const std::int64_t needed = runtimeMemorySize.value_or(*size);
    const auto physical = static_cast<std::int64_t>(ProcessInfo::processInfo().physicalMemory());
    const std::filesystem::path folder = ModelRepository::modelsDirectoryPath();
    (void)createDirectories(folder);
    const auto capacity = SystemProperties::availableDiskSpace(folder);
    // Disk space is judged by the file size, memory by the loaded size. An unknown capacity skips
    // this test. Only this shortage sets the error message; the memory tests set the warning.
    if (capacity && static_cast<std::int64_t>(*capacity) < *size + 2 * kGiB) {
        return {false, std::nullopt,
                "It is possible that your system does not have enough free disk space for this model."};
    }
    if (physical < needed + 4 * kGiB) {
        return {false, "It is possible that your system does not have enough system memory for this model.",
                std::nullopt};
    }
    const double ratio = physical > 0 ? static_cast<double>(needed) / static_cast<double>(physical) : 1.0;
    // Reached only when the model fits with 4 GiB to spare. A need of 2700000000 bytes on an 8 GiB
    // machine passes that test but gives a ratio of 0.314, reported as 31 because the cast cuts
    // the fraction. This too returns isSufficient as false.
    if (ratio >= 0.25) {
        const auto percent = static_cast<std::int64_t>(ratio * 100);
        return {false,
                "Warning: This model uses a large portion (" + std::to_string(percent) + ") % of your system memory.",
                std::nullopt};
    }
    return {};
}

const std::string& ModelSpec::unknownSizeText() {
    static const std::string text = "a few GB";
    return text;
}

const std::string& ModelSpec::gemmaTermsURL() {
    static const std::string url = "https://ai.google.dev/gemma/terms";
    return url;
}

NSAttributedString ModelSpec::gemmaTermsNoticeText(const NSAttributedString::Attributes& base) {
    NSAttributedString notice("Gemma AI models are subject to Google's ", base);
    // Starts from the base attributes, so the link keeps the font and other settings of the text
    // around it.
    NSAttributedString::Attributes link = base;
    link[NSAttributedString::NSLinkAttributeName] = gemmaTermsURL();
    // As light markup draws its links: in the link colour, with an underline that stays invisible.
    link[NSAttributedString::NSForegroundColorAttributeName] = *NSColor::system("link");
    link[NSAttributedString::NSUnderlineColorAttributeName] = NSColor::clearColor();
    notice.append("Gemma Terms of Use", link);
    notice.append(".", base);
    return notice;
}

}  // namespace quillet
