/*
 * Both functions give the form a complete metadata object, so a merge takes the current one,
 * changes one entry and sets it back.
 */
#include "diagnostics/support/support_metadata_entries.h"

#include <vector>

namespace quillet {

void SupportMetadataEntries::replace(SupportForm& form, SupportMetadata metadata) {
    form.setMetadata(std::move(metadata));
}

void SupportMetadataEntries::merge(SupportForm& form, std::string key, std::optional<SupportMetadataValue> value) {
    if (!value) return;
    // The pointer is null for another kind of value, so the emptiness test applies to lists alone.
    if (const auto* list = std::get_if<std::vector<std::string>>(&*value); list && list->empty()) return;
    SupportMetadata metadata = form.metadata();
    metadata.set(std::move(key), std::move(*value));
    form.setMetadata(std::move(metadata));
}

}  // namespace quillet
