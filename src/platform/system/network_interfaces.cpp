/*
 * Lists network interfaces from a sysfs-style folder and picks one hardware address out of the
 * list. Listing reads each entry's address file, parses the text strictly and sorts by name; the
 * choice then takes the first entry that passes its filters, so the sort decides which one wins.
 * Problems with a single address file leave that interface in the list without an address.
 */
#include "platform/system/network_interfaces.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "foundation/codecs/hex.h"

namespace quillet {

namespace {

std::string readSmallFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text;
    // An address file holds one short line; anything longer is no 6-byte address.
    text.resize(64);
    // A read that meets the end early sets the fail state, yet gcount still tells how much
    // arrived: 18 bytes for a 17-character address and its newline.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
}

}  // namespace

bool NetworkInterfaces::isZero(const HardwareAddress& address) {
    return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

std::optional<HardwareAddress> NetworkInterfaces::parseAddress(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    // Six pairs of digits with five colons between them.
    if (text.size() != 17) return std::nullopt;
    HardwareAddress address{};
    for (std::size_t i = 0; i < 6; ++i) {
        // A pair and its colon take three characters: for i = 2 the digits are at 6 and 7 and the
        // colon before them at 5.
        const std::size_t at = i * 3;
        if (i > 0 && text[at - 1] != ':') return std::nullopt;
        const int high = hexDigitValue(text[at]);
        const int low = hexDigitValue(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "a4" this is 10 * 16 + 4 = 164, or 0xa4.
        address[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return address;
}

std::vector<NetworkInterface> NetworkInterfaces::list(const std::filesystem::path& sysClassNet) {
    std::vector<NetworkInterface> interfaces;
    std::error_code ec;
    std::filesystem::directory_iterator it(sysClassNet, ec);
    if (ec) return interfaces;
    for (const auto& entry : it) {
        NetworkInterface interface;
        interface.name = entry.path().filename().string();
        const std::filesystem::path dir = entry.path();
        std::error_code deviceError;
        interface.isPhysical = std::filesystem::exists(dir / "device", deviceError);
        // A missing file reads as empty text, which fails the length check and gives no address.
        interface.address = parseAddress(readSmallFile(dir / "address"));
        interfaces.push_back(std::move(interface));
    }
    // Directory iteration has no specified order; sorting keeps the choice of primary address
    // repeatable.
    std::sort(interfaces.begin(), interfaces.end(),
              [](const NetworkInterface& a, const NetworkInterface& b) { return a.name < b.name; });
    return interfaces;
}

std::optional<Bytes> NetworkInterfaces::primaryHardwareAddress() { return primaryHardwareAddress(list()); }

std::optional<Bytes> NetworkInterfaces::primaryHardwareAddress(const std::vector<NetworkInterface>& interfaces) {
    for (const NetworkInterface& interface : interfaces) {
        if (!interface.isPhysical || !interface.address) continue;
        const HardwareAddress& a = *interface.address;
        if (isLocallyAdministered(a) || isZero(a)) continue;
        return Bytes(a.begin(), a.end());
    }
    return std::nullopt;
}

}  // namespace quillet
