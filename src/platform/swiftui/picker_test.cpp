/*
 * Hosts pickers over shared value boxes and checks their menu rows, the title they show as
 * selected and the values they write back. A choice made through the inspector goes through the
 * binding into the box, and the next pass shows it. Where a test changes the box directly, it
 * calls update() itself, since nothing announces that change.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/ns_pop_up_button.h"
#include "platform/sim/sim_test.h"
#include "platform/swiftui/ns_hosting_view.h"
#include "platform/swiftui/typed_picker.h"
#include "support/view_inspector.h"

namespace quillet {
namespace {

class PickerTest : public sim::SimTest {
protected:
    // Runs the first pass, so the pickers can be inspected as soon as this returns.
    std::shared_ptr<NSHostingView> host(AnyView root) {
        auto h = std::make_shared<NSHostingView>(std::move(root));
        h->setFrame(CGRect(0, 0, 420, 200));
        h->update();
        return h;
    }
};

// A value box the pickers read and write.
template <class T>
Binding<T> boxed(const std::shared_ptr<T>& box, std::vector<T>* writes = nullptr) {
    // Both closures share the box, so a value the test puts into it is what the next pass reads.
    // The writes pointer is not owned, so its vector has to outlive the binding.
    return Binding<T>([box] { return *box; },
                      [box, writes](T v) {
                          // Recorded before the value is moved into the box, since v holds nothing
                          // dependable afterwards.
                          if (writes) writes->push_back(v);
                          *box = std::move(v);
                      });
}

TEST_F(PickerTest, SectionsShowHeadersAndSeparatorsAndAnOptionListedTwiceKeepsItsTag) {
    auto selected = std::make_shared<std::int64_t>(2);
    std::vector<std::int64_t> writes;
    // Index 2 is both recommended and custom; "Other" is empty and still shows its header.
    auto h = host(Picker("Model", boxed(selected, &writes),
                         std::vector<PickerSection>{{"Recommended", {{"small", 0}, {"mine", 2}}},
                                                    {"Other Models", {}},
                                                    {"Custom Models", {{"mine", 2}, {"other", 3}}}}));
    ViewInspector inspector(*h);
    auto picker = inspector.picker("Model");
    // Headers appear in brackets and "-" is a separator, which stands before every section but the
    // first, even around the empty one.
    EXPECT_EQ(picker.menuRows(), (std::vector<std::string>{"[Recommended]", "small", "mine", "-", "[Other Models]", "-",
                                                           "[Custom Models]", "mine", "other"}));
    EXPECT_EQ(picker.selectedTitle(), "mine");

    picker.selectTitle("other");
    // Lets the pass that follows the write run before the selection is read again.
    runtime.runUntilIdle();
    EXPECT_EQ(writes, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(inspector.picker("Model").selectedTitle(), "other");

    // Headers cannot be chosen; the second listing of an option writes the same tag.
    EXPECT_THROW(inspector.picker("Model").selectTitle("Other Models"), Error);
    auto* popUp = dynamic_cast<NSPopUpButton*>(&inspector.picker("Model").view());
    ASSERT_NE(popUp, nullptr);
    // Row 7 is the "mine" of the last section. It is reached by index because two rows share that
    // title, and its action is called directly as a click on the row would do.
    popUp->menu()->items()[7]->action(*popUp->menu()->items()[7]);
    runtime.runUntilIdle();
    EXPECT_EQ(writes, (std::vector<std::int64_t>{3, 2}));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 2) << "the first listing shows the selection";

    // A tag no option has selects nothing.
    *selected = 9;
    // The box was changed behind the picker's back, so the pass is asked for here.
    h->update();
    EXPECT_EQ(inspector.picker("Model").selectedTitle(), "");
}

// The values skip from 1 to 4, so a picker that took the position 2 of the third option for its
// tag would read and write the wrong tone.
enum class Tone { standard = 0, light = 1, mediumDark = 4 };

// Puts an optional string and an enumeration in the same view, so each picker has to map its own
// tags back to its own type.
TEST_F(PickerTest, TypedTagsReadAndWriteTheirValues) {
    // Optional text: none is a tag of its own, and a name no option has shows none selected.
    auto adapter = std::make_shared<std::optional<std::string>>("lora-formal");
    std::vector<std::optional<std::string>> adapterWrites;
    // An enumeration whose raw values are not positions.
    auto tone = std::make_shared<Tone>(Tone::mediumDark);
    std::vector<Tone> toneWrites;
    auto h = host(VStack(
        HorizontalAlignment::leading, 8,
        {Picker("Adapter", boxed(adapter, &adapterWrites),
                std::vector<TaggedPickerOption<std::optional<std::string>>>{
                    {"None", std::nullopt}, {"formal", "lora-formal"}, {"casual", "lora-casual"}}),
         Picker("Tone", boxed(tone, &toneWrites),
                std::vector<TaggedPickerSection<Tone>>{{"", {{"Default", Tone::standard}, {"Light", Tone::light}}},
                                                       {"Darker", {{"Medium-Dark", Tone::mediumDark}}}})}));
    ViewInspector inspector(*h);
    EXPECT_EQ(inspector.picker("Adapter").selectedTitle(), "formal");
    EXPECT_EQ(inspector.picker("Tone").selectedTitle(), "Medium-Dark");
    // A section with an empty title shows no header row, but the separator before the next section
    // stays.
    EXPECT_EQ(inspector.picker("Tone").menuRows(),
              (std::vector<std::string>{"Default", "Light", "-", "[Darker]", "Medium-Dark"}));

    inspector.picker("Adapter").selectTitle("None");
    inspector.picker("Tone").selectTitle("Light");
    runtime.runUntilIdle();
    // A single write whose value is nullopt, which is not the same as no write at all.
    EXPECT_EQ(adapterWrites, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(toneWrites, (std::vector<Tone>{Tone::light}));
    EXPECT_EQ(inspector.picker("Adapter").selectedTitle(), "None");

    *adapter = "lora-gone";
    h->update();
    EXPECT_EQ(inspector.picker("Adapter").selectedTitle(), "");
    inspector.picker("Adapter").selectTitle("casual");
    // Checked without running the runtime: the write happens during the selection, and only the
    // display waits for a pass.
    EXPECT_EQ(adapterWrites.back(), std::optional<std::string>("lora-casual"));
}

}  // namespace
}  // namespace quillet
