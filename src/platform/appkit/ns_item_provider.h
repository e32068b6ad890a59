// NSItemProvider and the drop destination: what a drag hands over, one provider per item,
// each loading its data asynchronously, and the views that take drops. Main thread, except
// that a load completes on the global executor.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_view.h"

namespace quillet {

// "public.file-url": the data is the URL's absolute string.
inline constexpr const char UTTypeFileURL[] = "public.file-url";
inline constexpr const char UTTypePlainText[] = "public.utf8-plain-text";

class NSItemProvider {
public:
    NSItemProvider(std::string typeIdentifier, std::vector<std::uint8_t> data)
        : typeIdentifier_(std::move(typeIdentifier)), data_(std::move(data)) {}
    // A file URL's item, as the file manager drags one.
    static std::shared_ptr<NSItemProvider> fileURL(const std::string& absoluteString);

    const std::string& typeIdentifier() const { return typeIdentifier_; }
    bool hasItemConformingToTypeIdentifier(const std::string& type) const { return type == typeIdentifier_; }
    // loadItem(forTypeIdentifier:options:completionHandler:): the data, or an error text for a
    // type the provider does not hold, handed to the completion on the global executor.
    using Completion =
        std::function<void(std::optional<std::vector<std::uint8_t>> item, std::optional<std::string> error)>;
    void loadItem(const std::string& type, Completion completion) const;

private:
    std::string typeIdentifier_;
    std::vector<std::uint8_t> data_;
};

// A view that takes drops: answers whether it accepted them.
class NSDraggingDestinationView : public NSView {
public:
    using Handler = std::function<bool(const std::vector<std::shared_ptr<NSItemProvider>>&)>;
    explicit NSDraggingDestinationView(Handler handler) : NSView(CGRect::zero()), handler_(std::move(handler)) {}
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    bool performDrop(const std::vector<std::shared_ptr<NSItemProvider>>& providers) const {
        return handler_ ? handler_(providers) : false;
    }
    // The first destination in the view's tree (the view itself included), depth first.
    static NSDraggingDestinationView* find(NSView& view);

private:
    Handler handler_;
};

}  // namespace quillet
