// The entry rule of a support request's metadata, in one place: the first step replaces
// whatever the form held from an earlier request; every later entry is merged into what the
// form holds now (an existing key keeps its place and takes the new value). An absent value,
// or an empty list of texts, is not written at all.
#pragma once

#include <optional>
#include <string>

#include "platform/appkit/support_form.h"

namespace quillet {

struct SupportMetadataEntries {
    SupportMetadataEntries() = delete;

    static void replace(SupportForm& form, SupportMetadata metadata);
    static void merge(SupportForm& form, std::string key, std::optional<SupportMetadataValue> value);
};

}  // namespace quillet
