// The one byte form of the cloud boundary's requests and replies (JSON, bytes in base64), and a
// service that sends every request through it: what a store across a wire would see. Bytes that
// do not decode give none; the wire service fails such a request as a network failure.
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "platform/cloud/cloud_database_service.h"

namespace quillet {

struct CloudWire {
    CloudWire() = delete;
    // Throw nlohmann::json's type error for text that is not UTF-8.
    static Bytes encode(const cloud::CloudRequest& request);
    static Bytes encode(const cloud::CloudReply& reply);
    static std::optional<cloud::CloudRequest> decodeRequest(std::span<const std::uint8_t> bytes);
    static std::optional<cloud::CloudReply> decodeReply(std::span<const std::uint8_t> bytes);
};

class WireCloudDatabaseService final : public CloudDatabaseService {
public:
    explicit WireCloudDatabaseService(std::shared_ptr<CloudDatabaseService> store) : store_(std::move(store)) {}

    cloud::CloudReply perform(const cloud::CloudRequest& request) override;
    Duration latency() const override { return store_->latency(); }

    // Requests that crossed, for tests.
    int requestCount() const { return requests_; }

private:
    std::shared_ptr<CloudDatabaseService> store_;
    int requests_ = 0;
};

}  // namespace quillet
