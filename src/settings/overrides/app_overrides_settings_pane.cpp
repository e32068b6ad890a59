#include "settings/overrides/app_overrides_settings_pane.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/appkit/ns_application.h"
#include "platform/appkit/ns_image_view.h"
#include "platform/appkit/ns_item_provider.h"
#include "platform/appkit/ns_open_panel.h"
#include "platform/appkit/ns_popover.h"
#include "platform/appkit/ns_text_field.h"
#include "platform/appkit/ns_window.h"
#include "platform/concurrency/executor.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/ns_event.h"
#include "platform/net/url.h"
#include "platform/swiftui/navigation_views.h"
#include "platform/swiftui/ns_hosting_controller.h"
#include "platform/swiftui/ns_view_representable.h"
#include "settings/kit/sidebar_items.h"
#include "settings/overrides/app_override_detail_view.h"
#include "settings/overrides/search_field_and_find_shortcut.h"
#include "storage/overrides/domain_pattern.h"

namespace quillet {

namespace {

using Entry = AppOverridesSettingsViewModel::OverrideEntry;
using Model = AppOverridesSettingsViewModel;

constexpr CGFloat kInfinity = std::numeric_limits<CGFloat>::infinity();

// An application's icon, drawn by an image view scaled to the frame.
struct EntryIconView {
    using NSViewType = NSImageView;
    NSImage image;
    using Context = NSViewRepresentableContext<NoCoordinator>;
    std::shared_ptr<NSImageView> makeNSView(Context&) const { return std::make_shared<NSImageView>(); }
    void updateNSView(NSImageView& view, Context&) const { view.setImage(image); }
    CGFloat side = 20;
    std::optional<CGSize> sizeThatFits(ProposedViewSize, NSImageView&, Context&) const { return CGSize{side, side}; }
};

// The rounded text field of the domain popover: every edit reaches the text, Return submits.
struct DomainTextField {
    using NSViewType = NSTextField;
    Binding<std::string> text;
    std::string placeholder;
    std::function<void()> onSubmit;

    class Coordinator final : public NSTextFieldDelegate {
    public:
        void controlTextDidChange(NSTextField& field) override {
            if (text) text->setWrappedValue(field.stringValue());
        }
        std::optional<Binding<std::string>> text;
        std::function<void()> onSubmit;
    };
    using Context = NSViewRepresentableContext<Coordinator>;
    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(); }
    std::shared_ptr<NSTextField> makeNSView(Context& context) const {
        auto field = NSTextField::textFieldWithString(text.wrappedValue());
        field->setPlaceholderString(placeholder);
        field->setBezeled(true);
        field->setDelegate(context.coordinator);
        const std::weak_ptr<Coordinator> coordinator = context.coordinator;
        field->setAction([coordinator](NSControl&) {
            if (auto c = coordinator.lock(); c && c->onSubmit) c->onSubmit();
        });
        return field;
    }
    void updateNSView(NSTextField& field, Context& context) const {
        context.coordinator->text = text;
        context.coordinator->onSubmit = onSubmit;
        if (field.stringValue() != text.wrappedValue()) field.setStringValue(text.wrappedValue());
    }
    std::optional<CGSize> sizeThatFits(ProposedViewSize, NSTextField& field, Context&) const {
        return CGSize{240, field.intrinsicContentSize().height};
    }
};

// The popover's default and cancel shortcuts: Return runs the default action while it is
// enabled, Escape the cancel action.
class PopoverShortcutView final : public NSView {
public:
    PopoverShortcutView() : NSView(CGRect::zero()) {}
    bool performKeyEquivalent(const NSEvent& event) override {
        if (event.type == NSEvent::EventType::keyDown && (event.modifierFlags & ModifierFlags::command) == 0) {
            if (event.keyCode == kVK_Escape && onCancel) {
                onCancel();
                return true;
            }
            if ((event.keyCode == kVK_Return || event.keyCode == kVK_ANSI_KeypadEnter) && onDefault && defaultEnabled) {
                onDefault();
                return true;
            }
        }
        return NSView::performKeyEquivalent(event);
    }
    std::function<void()> onDefault;
    std::function<void()> onCancel;
    bool defaultEnabled = true;
};

struct PopoverShortcuts {
    using NSViewType = PopoverShortcutView;
    std::function<void()> onDefault;
    bool defaultEnabled = true;
    std::function<void()> onCancel;
    using Context = NSViewRepresentableContext<NoCoordinator>;
    std::shared_ptr<PopoverShortcutView> makeNSView(Context&) const { return std::make_shared<PopoverShortcutView>(); }
    void updateNSView(PopoverShortcutView& view, Context&) const {
        view.onDefault = onDefault;
        view.defaultEnabled = defaultEnabled;
        view.onCancel = onCancel;
    }
};

// An anchor that shows a popover of the content below itself while isPresented holds; a
// click outside closes it and sets isPresented back to false.
struct PopoverAnchor {
    using NSViewType = NSView;
    Binding<bool> isPresented;
    std::function<AnyView()> content;

    class Coordinator final : public NSPopoverDelegate {
    public:
        void popoverDidClose(NSPopover&) override {
            if (isPresented && isPresented->wrappedValue()) isPresented->setWrappedValue(false);
        }
        std::optional<Binding<bool>> isPresented;
        NSPopover popover;
        std::shared_ptr<NSHostingController> controller;
    };
    using Context = NSViewRepresentableContext<Coordinator>;
    std::shared_ptr<Coordinator> makeCoordinator() const { return std::make_shared<Coordinator>(); }
    std::shared_ptr<NSView> makeNSView(Context& context) const {
        auto& c = *context.coordinator;
        c.controller = std::make_shared<NSHostingController>(
            AnyView::component("AddDomainPopover", [content = content](ViewContext&) { return content(); }));
        c.popover.setBehavior(NSPopover::Behavior::transient);
        c.popover.setContentViewController(c.controller);
        c.popover.setDelegate(context.coordinator);
        return std::make_shared<NSView>(CGRect::zero());
    }
    void updateNSView(NSView& view, Context& context) const {
        auto& c = *context.coordinator;
        c.isPresented = isPresented;
        const bool wanted = isPresented.wrappedValue();
        if (wanted) c.controller->hostingView()->setNeedsUpdate();
        if (wanted == c.popover.isShown()) return;
        // Shown once the pass has placed the anchor.
        const std::weak_ptr<Coordinator> weak = context.coordinator;
        const std::weak_ptr<NSView> anchor = view.weak_from_this();
        mainQueue().enqueue([weak, anchor, wanted] {
            auto coordinator = weak.lock();
            auto v = anchor.lock();
            if (!coordinator || !v) return;
            if (wanted && !coordinator->popover.isShown()) {
                coordinator->controller->hostingView()->update();
                coordinator->popover.setContentSize(coordinator->controller->idealSize());
                coordinator->popover.show(v->bounds(), *v, NSRectEdge::maxY);
            } else if (!wanted && coordinator->popover.isShown()) {
                coordinator->popover.close();
            }
        });
    }
    static void dismantleNSView(NSView&, Coordinator& c) {
        c.isPresented.reset();
        if (c.popover.isShown()) c.popover.close();
    }
};

// The list's drop destination, lying behind it.
struct ListDropTarget {
    using NSViewType = NSDraggingDestinationView;
    NSDraggingDestinationView::Handler onDrop;
    using Context = NSViewRepresentableContext<NoCoordinator>;
    std::shared_ptr<NSDraggingDestinationView> makeNSView(Context&) const {
        return std::make_shared<NSDraggingDestinationView>(onDrop);
    }
    void updateNSView(NSDraggingDestinationView& view, Context&) const { view.setHandler(onDrop); }
};

bool completionsOff(const Entry& entry) { return entry.resolvedOverrides.completionsDisabled.value_or(false); }

// The name on one line, cut in the middle; struck through when completions are off.
AnyView nameText(const Entry& entry) {
    NSParagraphStyle paragraph;
    paragraph.lineBreakMode = NSLineBreakMode::byTruncatingMiddle;
    // Dynamic colours, resolved when drawn: looked up once, not for every row of every pass.
    static const NSColor label = NSColor::labelColor();
    static const NSColor secondary = NSColor::secondaryLabelColor();
    static const NSFont font = NSFont::systemFont(13);
    NSAttributedString::Attributes attributes{
        {NSAttributedString::NSFontAttributeName, font},
        {NSAttributedString::NSForegroundColorAttributeName, label},
        {NSAttributedString::NSParagraphStyleAttributeName, paragraph},
    };
    if (completionsOff(entry)) {
        attributes.emplace(NSAttributedString::NSStrikethroughStyleAttributeName, std::int64_t{1});
        attributes.emplace(NSAttributedString::NSStrikethroughColorAttributeName, secondary);
    }
    return Text::attributed(NSAttributedString(entry.displayName, attributes)).lineLimit(1);
}

// A section whose header row holds its title, a disclosure button and an add button.
AnyView collapsibleSection(const std::string& title, const State<bool>& expanded, AnyView addButton,
                           std::vector<AnyView> rows) {
    const bool open = expanded.get();
    AnyView disclosure = Button(Image::systemName(open ? "chevron.down" : "chevron.right")
                                    .foregroundStyle(ForegroundStyle::secondary())
                                    .accessibilityLabel(open ? "Collapse " + title : "Expand " + title),
                                [expanded, open] { expanded.set(!open); })
                             .buttonStyle(ButtonStyle::borderless)
                             .help(open ? "Collapse " + title : "Expand " + title);
    std::vector<AnyView> children;
    children.push_back(HStack(VerticalAlignment::center, 4,
                              {Text::verbatim(title)
                                   .font(Font::subheadline().withWeight(NSFont::Weight::semibold()))
                                   .foregroundStyle(ForegroundStyle::secondary()),
                               Spacer(), std::move(addButton), std::move(disclosure)})
                           .padding(Edge::horizontal, 8)
                           .padding(Edge::vertical, 4));
    if (open) {
        for (auto& row : rows) children.push_back(std::move(row));
    }
    return Section(std::move(children));
}

AnyView addButton(const std::string& label, std::function<void()> action) {
    return Button(
               Image::systemName("plus.circle").foregroundStyle(ForegroundStyle::secondary()).accessibilityLabel(label),
               std::move(action))
        .buttonStyle(ButtonStyle::borderless)
        .help(label);
}

AnyView rowOf(const Entry& entry) { return NavigationLink(entry.id, AnyView(OverrideEntryRow{entry})).id(entry.id); }

// The rows of one section: the application (or domain) entries that pass the search, in list
// order, made straight from the list (the pane is drawn again for every change of it).
std::vector<AnyView> sectionRows(const std::vector<Entry>& entries, bool apps, std::string_view searchText) {
    std::vector<AnyView> rows;
    for (const auto& entry : entries) {
        if (entry.isDefault || entry.isApp != apps || !Model::passesSearch(entry, searchText)) continue;
        rows.push_back(rowOf(entry));
    }
    return rows;
}

}  // namespace

// ---- Rows ---------------------------------------------------------------------------------------

AnyView overrideEntryIcon(const Entry& entry, CGFloat side) {
    if (!entry.icon) {
        return Image::systemName("globe").foregroundStyle(ForegroundStyle::secondary()).frame(side, side);
    }
    if (const auto& symbol = entry.icon->symbolName()) {
        return Image::systemName(*symbol).frame(side, side);
    }
    return NSViewRepresentable(EntryIconView{*entry.icon, side}).frame(side, side);
}

std::optional<std::string> OverrideEntryRow::rowHelp(const Entry& entry) {
    if (completionsOff(entry)) return std::string("Completions disabled");
    return std::nullopt;
}

std::string OverrideEntryRow::countHelp(std::int64_t count) {
    return count == 1 ? std::string("1 recorded text") : std::to_string(count) + " recorded texts";
}

AnyView OverrideEntryRow::body(ViewContext&) const {
    std::vector<AnyView> items{overrideEntryIcon(entry, 20), nameText(entry)};
    if (entry.hasUserOverride || entry.hasInCodeOverride) {
        items.push_back(Image::systemName("slider.horizontal.3")
                            .font(Font::system(10))
                            .foregroundStyle(ForegroundStyle::secondary())
                            .help(entry.hasUserOverride ? "Has custom overrides" : "Has built-in overrides"));
    }
    items.push_back(Spacer());
    if (entry.trainingDataCount >= 1) {
        items.push_back(Text::verbatim(std::to_string(entry.trainingDataCount))
                            .font(Font::system(11).monospacedDigit())
                            .foregroundStyle(ForegroundStyle::tertiary())
                            .padding(Edge::trailing, 4)
                            .help(countHelp(entry.trainingDataCount)));
    }
    AnyView row = HStack(VerticalAlignment::center, 8, std::move(items));
    if (const auto help = rowHelp(entry)) row = row.help(*help);
    return row;
}

// ---- The pane's rules ---------------------------------------------------------------------------

std::string AppOverridesSettingsPane::domainHint(std::string_view normalizedDomain) {
    if (domainHintIsError(normalizedDomain)) {
        return "Use a plain host (example.com) or a wildcard (*.example.com, example.*).";
    }
    return "Use *.example.com to apply to all subdomains.";
}

bool AppOverridesSettingsPane::domainHintIsError(std::string_view normalizedDomain) {
    return !normalizedDomain.empty() && !DomainPattern::isValidPattern(normalizedDomain);
}

std::optional<URL> AppOverridesSettingsPane::droppedApplication(const DroppedItem& item) {
    if (item.typeIdentifier != UTTypeFileURL) return std::nullopt;
    const std::string text(item.data.begin(), item.data.end());
    // URL(dataRepresentation:relativeTo: nil): the text must stand as an absolute URL.
    auto url = URL::string(text, false);
    if (!url || !url->scheme() || !url->isFileURL()) return std::nullopt;
    if (url->pathExtension() != "app") return std::nullopt;
    return url;
}

void AppOverridesSettingsPane::widen(NSWindow& window) {
    const CGRect frame = window.frame();
    if (frame.size.width >= kWindowWidth) return;
    const CGFloat added = kWindowWidth - frame.size.width;
    window.setFrame(CGRect(frame.origin.x - added / 2, frame.origin.y, kWindowWidth, frame.size.height), true, true);
}

void AppOverridesSettingsPane::chooseApplication(Model& model) {
    auto panel = NSOpenPanel::openPanel();
    panel->setAllowedContentTypes({UTTypeApplication});
    panel->setAllowsMultipleSelection(false);
    panel->setDirectoryURL("/Applications");
    panel->setCanChooseDirectories(false);
    if (panel->runModal() != NSModalResponseOK) return;
    if (const auto path = panel->url()) model.addApp(URL::fileURL(*path));
}

// ---- The pane -----------------------------------------------------------------------------------

AnyView AppOverridesSettingsPane::body(ViewContext& ctx) const {
    const auto model =
        ctx.stateObject<Model>("viewModel", [this] { return makeModel ? makeModel() : Model::create(services); });
    ctx.observe(*model);
    const State<std::string> searchText = ctx.state<std::string>("searchText", "");
    const State<bool> focusSearchField = ctx.state<bool>("focusSearchField", false);
    const State<bool> appsExpanded = ctx.state<bool>("appsSectionExpanded", true);
    const State<bool> domainsExpanded = ctx.state<bool>("domainsSectionExpanded", true);
    const State<bool> showAddDomainPopover = ctx.state<bool>("showAddDomainPopover", false);
    const State<std::string> newDomainText = ctx.state<std::string>("newDomainText", "");

    const std::vector<Entry> entries = model->entries.get();
    const std::string search = searchText.get();

    std::vector<AnyView> sections;
    const Entry* selected = nullptr;
    const std::optional<std::string> selectedID = model->selectedEntryID.get();
    for (const auto& entry : entries) {
        if (selectedID && entry.id == *selectedID) {
            selected = &entry;
            break;
        }
    }
    for (const auto& entry : entries) {
        if (!entry.isDefault) continue;
        sections.push_back(Section({rowOf(entry)}));
        break;
    }

    const std::weak_ptr<Model> weakModel = model;
    sections.push_back(collapsibleSection("Apps", appsExpanded,
                                          addButton("Add App",
                                                    [weakModel] {
                                                        if (auto m = weakModel.lock()) chooseApplication(*m);
                                                    }),
                                          sectionRows(entries, true, search)));

    const auto submit = [weakModel, showAddDomainPopover, newDomainText] {
        auto m = weakModel.lock();
        if (!m || !m->addDomain(newDomainText.get())) return;
        showAddDomainPopover.set(false);
        newDomainText.set("");
    };
    const auto cancel = [showAddDomainPopover, newDomainText] {
        showAddDomainPopover.set(false);
        newDomainText.set("");
    };
    const auto popoverContent = [newDomainText, submit, cancel]() -> AnyView {
        const std::string normalized = Model::normalizedDomain(newDomainText.get());
        const bool valid = DomainPattern::isValidPattern(normalized);
        const bool error = domainHintIsError(normalized);
        return VStack(HorizontalAlignment::leading, 10,
                      {Text::verbatim("Add Domain").font(Font::headline()),
                       NSViewRepresentable(
                           DomainTextField{newDomainText.binding(), "example.com or *.example.com", submit})
                           .frame(240, std::nullopt),
                       Text::verbatim(domainHint(normalized))
                           .font(Font::caption())
                           .foregroundStyle(error ? ForegroundStyle::of(*NSColor::system("systemRed"))
                                                  : ForegroundStyle::secondary())
                           .frame(FrameLimits{.minWidth = 240, .maxWidth = 240, .alignment = Alignment::leading()})
                           .fixedSize(false, true),
                       HStack(VerticalAlignment::center, 8,
                              {Spacer(), Button("Cancel", cancel, ButtonRole::cancel),
                               Button("Add", submit).disabled(!valid)})})
            .padding(16)
            .frame(FrameLimits{.minWidth = 240})
            .background(NSViewRepresentable(PopoverShortcuts{submit, valid, cancel}));
    };
    AnyView domainsAdd =
        addButton("Add Domain", [showAddDomainPopover] {
            showAddDomainPopover.set(true);
        }).background(NSViewRepresentable(PopoverAnchor{showAddDomainPopover.binding(), popoverContent}));
    sections.push_back(
        collapsibleSection("Domains", domainsExpanded, std::move(domainsAdd), sectionRows(entries, false, search)));

    const ListSelection selection([model] { return model->selectedEntryID.get(); },
                                  [model](std::optional<std::string> id) {
                                      if (id != model->selectedEntryID.get()) model->selectedEntryID.set(std::move(id));
                                  });
    const NSDraggingDestinationView::Handler onDrop =
        [weakModel](const std::vector<std::shared_ptr<NSItemProvider>>& providers) {
            bool accepted = false;
            for (const auto& provider : providers) {
                if (!provider->hasItemConformingToTypeIdentifier(UTTypeFileURL)) continue;
                accepted = true;
                provider->loadItem(UTTypeFileURL, [weakModel](std::optional<std::vector<std::uint8_t>> item,
                                                              std::optional<std::string>) {
                    if (!item) return;
                    auto url = droppedApplication(DroppedItem{UTTypeFileURL, std::move(*item)});
                    if (!url) return;
                    mainQueue().enqueue([weakModel, url = std::move(*url)] {
                        if (auto m = weakModel.lock()) m->addApp(url);
                    });
                });
            }
            return accepted;
        };

    AnyView left = VStack(HorizontalAlignment::leading, 0,
                          {NSViewRepresentable(NativeSearchField{searchText.binding(), focusSearchField.binding()})
                               .padding(Edge::horizontal, 8)
                               .padding(Edge::vertical, 6),
                           List(selection, std::move(sections))
                               .background(NSViewRepresentable(ListDropTarget{onDrop}))
                               .frame(FrameLimits{.maxHeight = kInfinity, .alignment = Alignment::topLeading()})})
                       .frame(FrameLimits{.minWidth = kListWidth,
                                          .maxWidth = kListWidth,
                                          .maxHeight = kInfinity,
                                          .alignment = Alignment::topLeading()});

    AnyView detail;
    if (selected) {
        detail = AnyView(AppOverrideDetailView{*selected, model});
    } else {
        detail = Text::verbatim("Select an app or domain to view its settings.")
                     .foregroundStyle(ForegroundStyle::secondary())
                     .frame(FrameLimits{.maxWidth = kInfinity, .maxHeight = kInfinity});
    }
    std::vector<AnyView> right;
    if (const auto problem = model->saveProblem.get(); problem != Model::SaveProblem::none) {
        right.push_back(
            AnyView(ModelNotice{ModelNotice::Severity::error, Model::saveProblemMessage(problem)}).padding(12));
    }
    right.push_back(std::move(detail));

    const auto onShown = [](NSWindow* hosting) {
        // The pane's own window; with no key window the first untitled one could be a
        // suggestion panel.
        if (hosting) widen(*hosting);
    };
    return HStack(VerticalAlignment::top, 0,
                  {std::move(left), Divider(),
                   VStack(HorizontalAlignment::leading, 0, std::move(right))
                       .frame(FrameLimits{.minWidth = kDetailMinWidth,
                                          .idealWidth = kDetailIdealWidth,
                                          .maxWidth = kInfinity,
                                          .maxHeight = kInfinity,
                                          .alignment = Alignment::topLeading()})})
        .background(NSViewRepresentable(CmdFKeyHandler{[focusSearchField] { focusSearchField.set(true); }, onShown}));
}

}  // namespace quillet
