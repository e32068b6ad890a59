#include "settings/overrides/app_override_detail_view.h"

#include <limits>
#include <utility>
#include <vector>

#include "settings/kit/settings_rows.h"
#include "settings/overrides/app_overrides_settings_pane.h"
#include "storage/overrides/app_overrides_manager.h"
#include "storage/overrides/app_overrides_store.h"

namespace quillet {

namespace {

constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();

// The Boolean picker's tags: the inherited value, then the two forced ones.
constexpr std::int64_t kInherited = 0;
constexpr std::int64_t kOn = 1;
constexpr std::int64_t kOff = 2;

}  // namespace

std::string AppOverrideDetailView::bareIdentifier(std::string_view id) {
    if (id.starts_with(AppOverrides::kAppKeyPrefix)) return std::string(id.substr(AppOverrides::kAppKeyPrefix.size()));
    if (id.starts_with(AppOverrides::kDomainKeyPrefix)) {
        return std::string(id.substr(AppOverrides::kDomainKeyPrefix.size()));
    }
    return std::string(id);
}

bool AppOverrideDetailView::inheritedBoolValue(const Entry& entry, std::string_view fieldName,
                                               const AppOverridesStore& store) {
    if (entry.isDefault) return false;
    const auto& builtIn = AppOverridesManager::inCodeOverrides();
    if (const auto it = builtIn.find(AppOverridesSettingsViewModel::storeKey(entry.id)); it != builtIn.end()) {
        if (const auto value = it->second.boolValue(fieldName)) return *value;
    }
    if (const auto defaults = store.overrides(AppOverrides::kDefaultKey)) {
        if (const auto value = defaults->boolValue(fieldName)) return *value;
    }
    return false;
}

std::string AppOverrideDetailView::removalMessage(const Entry& entry) {
    if (entry.hasInCodeOverride) {
        return "This will remove your custom overrides for " + entry.displayName +
               ". Built-in overrides will still apply.";
    }
    if (entry.trainingDataCount >= 1) {
        return "This will remove your custom overrides for " + entry.displayName +
               ". The entry will remain visible because inputs have been collected for it.";
    }
    return "This will remove " + entry.displayName + " and all its overrides from the list.";
}

AnyView AppOverrideDetailView::header(ViewContext& ctx) const {
    AnyView icon = entry.icon ? overrideEntryIcon(entry, 64)
                              : Image::systemName("globe")
                                    .font(Font::system(36))
                                    .foregroundStyle(ForegroundStyle::secondary())
                                    .frame(64, 64);
    std::vector<AnyView> lines{
        Text::verbatim(entry.displayName).font(Font::title2().withWeight(NSFont::Weight::semibold()))};
    if (entry.isDefault) {
        lines.push_back(Text::verbatim("Applies to all apps and domains unless specifically overridden")
                            .font(Font::subheadline())
                            .foregroundStyle(ForegroundStyle::secondary()));
    }
    std::vector<AnyView> markers;
    if (entry.hasInCodeOverride) {
        markers.push_back(Text::verbatim("Has built-in overrides")
                              .font(Font::caption().withWeight(NSFont::Weight::medium()))
                              .foregroundStyle(ForegroundStyle::secondary()));
    }
    if (entry.hasUserOverride && !entry.isDefault) {
        const State<bool> confirm = ctx.state<bool>("showRemoveOverridesConfirmation", false);
        const auto model = viewModel;
        const std::string id = entry.id;
        markers.push_back(
            Button(
                "Remove Custom Overrides\u2026", [confirm] { confirm.set(true); }, ButtonRole::destructive)
                .font(Font::caption())
                .alert("Remove Custom Overrides?", confirm.binding(),
                       {AlertButton{"Cancel", ButtonRole::cancel, {}}, AlertButton{"Remove", ButtonRole::destructive,
                                                                                   [model, id] {
                                                                                       if (model)
                                                                                           model->removeCustomOverrides(
                                                                                               id);
                                                                                   }}},
                       removalMessage(entry)));
    }
    if (!markers.empty()) lines.push_back(HStack(VerticalAlignment::center, 8, std::move(markers)));
    return HStack(VerticalAlignment::center, 16,
                  {icon, VStack(HorizontalAlignment::leading, 4, std::move(lines)), Spacer()})
        .padding(Edge::bottom, 4);
}

AnyView AppOverrideDetailView::body(ViewContext& ctx) const {
    return ScrollView(VStack(HorizontalAlignment::leading, 20, {header(ctx)})
                          .padding(24)
                          .frame(FrameLimits{.maxWidth = kInfinity, .alignment = Alignment::topLeading()}));
}

// ---- Boolean rows -------------------------------------------------------------------------------

std::string BoolOverrideRow::defaultOptionTitle(bool inheritedValue, bool inverted) {
    return std::string("Default (") + ((inheritedValue != inverted) ? "on" : "off") + ")";
}

AnyView BoolOverrideRow::body(ViewContext&) const {
    const bool inherited =
        viewModel ? AppOverrideDetailView::inheritedBoolValue(entry, fieldName, viewModel->manager().store()) : false;
    const std::optional<bool> stored = entry.userOverrides ? entry.userOverrides->boolValue(fieldName) : std::nullopt;
    // What the row shows: the stored field, negated for an inverted row.
    const std::optional<bool> shown = stored ? std::optional<bool>(*stored != inverted) : std::nullopt;
    const std::int64_t selected = !shown ? kInherited : (*shown ? kOn : kOff);
    const auto model = viewModel;
    const std::string field = fieldName, id = entry.id;
    const bool invert = inverted;
    Binding<std::int64_t> selection([selected] { return selected; },
                                    [model, field, id, invert](std::int64_t tag) {
                                        if (!model) return;
                                        std::optional<bool> value;
                                        if (tag == kOn) value = !invert;
                                        if (tag == kOff) value = invert;
                                        model->setBoolOverride(field, value, id);
                                    });
    return SettingRow{
        title, description,
        Picker("", selection, {{defaultOptionTitle(inherited, inverted), kInherited}, {"On", kOn}, {"Off", kOff}})
            .labelsHidden()
            .frame(FrameLimits{.minWidth = 120})};
}

// ---- Numeric switches ---------------------------------------------------------------------------

bool NumericOverrideSwitch::isOn() const {
    if (!entry.userOverrides) return false;
    if (integerField) return ((*entry.userOverrides).*integerField).has_value();
    if (decimalField) return ((*entry.userOverrides).*decimalField).has_value();
    return false;
}

void NumericOverrideSwitch::set(bool on) const {
    if (!viewModel) return;
    if (integerField) {
        viewModel->setNumericOverride(integerField, on ? std::optional<std::int64_t>(0) : std::nullopt, entry.id);
    } else if (decimalField) {
        viewModel->setNumericOverride(
            decimalField,
            on ? std::optional<double>(AppOverrideDetailView::decimalOverrideStart(minimum, maximum)) : std::nullopt,
            entry.id);
    }
}

AnyView NumericOverrideSwitch::body(ViewContext&) const {
    const bool on = isOn();
    const NumericOverrideSwitch self = *this;
    return Toggle("Override", Binding<bool>([on] { return on; },
                                            [self, on](bool wanted) {
                                                if (wanted != on) self.set(wanted);
                                            }))
        .controlSize(ControlSize::small);
}

}  // namespace quillet
