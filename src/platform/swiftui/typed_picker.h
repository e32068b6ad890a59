// Pickers whose options are tagged by any value that compares equal: an enumeration case, an
// optional text (none is a tag of its own), a key. The menu is built as the integer picker's,
// each option tagged by its position; choosing one writes its value through the selection. A
// selection that equals no option shows none selected.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/swiftui/binding.h"
#include "platform/swiftui/declarative_views.h"

namespace quillet {

template <class Tag>
struct TaggedPickerOption {
    std::string title;
    Tag tag;
};

template <class Tag>
struct TaggedPickerSection {
    std::string header;
    std::vector<TaggedPickerOption<Tag>> options;
};

template <class Tag>
requires std::equality_comparable<Tag> AnyView Picker(std::string label, Binding<Tag> selection,
                                                      std::vector<TaggedPickerSection<Tag>> sections) {
    auto tags = std::make_shared<std::vector<Tag>>();
    std::vector<PickerSection> positional;
    for (auto& section : sections) {
        PickerSection out{std::move(section.header), {}};
        for (auto& option : section.options) {
            // An option listed again (in another section) keeps the position it was first given.
            std::int64_t position = -1;
            for (std::size_t i = 0; i < tags->size(); ++i) {
                if ((*tags)[i] == option.tag) {
                    position = std::int64_t(i);
                    break;
                }
            }
            if (position < 0) {
                position = std::int64_t(tags->size());
                tags->push_back(std::move(option.tag));
            }
            out.options.push_back({std::move(option.title), position});
        }
        positional.push_back(std::move(out));
    }
    Binding<std::int64_t> byPosition(
        [tags, selection] {
            const Tag current = selection.wrappedValue();
            for (std::size_t i = 0; i < tags->size(); ++i)
                if ((*tags)[i] == current) return std::int64_t(i);
            return std::int64_t(-1);
        },
        [tags, selection](std::int64_t position) {
            if (position >= 0 && std::size_t(position) < tags->size()) {
                selection.setWrappedValue((*tags)[std::size_t(position)]);
            }
        });
    return Picker(std::move(label), std::move(byPosition), std::move(positional));
}

template <class Tag>
requires std::equality_comparable<Tag> AnyView Picker(std::string label, Binding<Tag> selection,
                                                      std::vector<TaggedPickerOption<Tag>> options) {
    return Picker(std::move(label), std::move(selection),
                  std::vector<TaggedPickerSection<Tag>>{{std::string(), std::move(options)}});
}

}  // namespace quillet
