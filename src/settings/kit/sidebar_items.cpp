/*
 * Builds the sidebar's entries and the small buttons and notices that go with them. An action
 * button reuses the navigation item's look without a marker, and the terms notice opens its page
 * through LinkButton::open, so both kinds of link pass the same scheme check. A model notice first
 * splits its message into a headline and an optional detail, then styles the two differently.
 */
#include "settings/kit/sidebar_items.h"

#include "models/model_description.h"
#include "platform/appkit/ns_paragraph_style.h"
#include "platform/appkit/ns_workspace.h"
#include "platform/net/url.h"

namespace quillet {

namespace {

NSColor systemColor(const char* name) { return *NSColor::system(name); }

AnyView marker(AttentionIssue::Severity severity) {
    const char* label = SidebarNavigationItem::markerLabel(severity);
    switch (severity) {
        case AttentionIssue::Severity::info:
            return Image::systemName("circle.fill")
                .font(Font::system(6))
                .foregroundStyle(ForegroundStyle::of(systemColor("secondaryLabel")))
                .accessibilityLabel(label);
        case AttentionIssue::Severity::warning:
            return Image::systemName("exclamationmark.circle.fill")
                .font(Font::body())
                .foregroundStyle(ForegroundStyle::of(systemColor("systemOrange")))
                .accessibilityLabel(label);
        case AttentionIssue::Severity::critical:
            // Leaves the switch for the return below it, so the function also ends in a valid view
            // for a value outside the three cases.
            break;
    }
    return Image::systemName("exclamationmark.circle.fill")
        .font(Font::body())
        .foregroundStyle(ForegroundStyle::of(systemColor("systemRed")))
        .accessibilityLabel(label);
}

}  // namespace

const char* SidebarNavigationItem::markerLabel(AttentionIssue::Severity severity) {
    // Warning and critical share one label; only the marker's colour tells them apart.
    return severity == AttentionIssue::Severity::info ? "Setup step remaining" : "Needs attention";
}

AnyView SidebarNavigationItem::body(ViewContext&) const {
    const RoundedRectangle tileShape{5};
    AnyView tile =
        ZStack(Alignment::center(), {tileShape.fill(Color(color).gradient()).shadow(NSColor::white(0, 0.33), 0.5),
                                     Image::systemName(icon, true)
                                         .font(Font::body().bold())
                                         .foregroundStyle(ForegroundStyle::of(NSColor::white(1, 1)))
                                         .padding(4)
                                         .shadow(NSColor::white(0, 0.33), 4)})
            .frame(23, 23)
            .accessibilityHidden(true);
    return HStack(VerticalAlignment::center, std::nullopt,
                  {std::move(tile), Text::verbatim(title), attention ? Spacer(4) : EmptyView(),
                   attention ? marker(*attention) : EmptyView()});
}

AnyView SidebarActionButton::body(ViewContext& ctx) const {
    const bool inactive = ctx.environment().controlActiveState == ControlActiveState::inactive;
    // The title sets no style of its own, so it takes this one and dims in an inactive window,
    // while the icon keeps its explicit white.
    return Button(AnyView(SidebarNavigationItem{icon, title, color, std::nullopt})
                      .foregroundStyle(inactive ? ForegroundStyle::tertiary() : ForegroundStyle::primary()),
                  action)
        .buttonStyle(ButtonStyle::plain);
}

void LinkButton::open(const std::string& url) {
    const auto parsed = URL::string(url, false);
    // Text without a scheme, such as "example.com/guide", is silently ignored and never reaches
    // the workspace.
    if (!parsed || !parsed->scheme() || parsed->scheme()->empty()) return;
    NSWorkspace::shared().openURL(*parsed);
}

AnyView LinkButton::body(ViewContext&) const {
    // The action holds its own copy of the address, so a click does not depend on this struct
    // still existing.
    const std::string address = url;
    return Button(title, [address] { open(address); }).buttonStyle(ButtonStyle::bordered);
}

// Leading line feeds are dropped, the first line becomes the headline and the rest the detail:
// "\nA\nB\nC" gives "A" and "B\nC". A message that is empty or only line feeds comes back whole as
// the headline.
ModelNotice::Parts ModelNotice::split(const std::string& message) {
    const std::size_t start = message.find_first_not_of('\n');
    if (start == std::string::npos) return {message, std::nullopt};
    const std::size_t end = message.find('\n', start);
    if (end == std::string::npos) return {message.substr(start), std::nullopt};
    std::string detail = message.substr(end + 1);
    // "A\n" has nothing after its line feed, so it gets no detail rather than an empty second
    // line.
    if (detail.empty()) return {message.substr(start, end - start), std::nullopt};
    return {message.substr(start, end - start), std::move(detail)};
}

AnyView ModelNotice::body(ViewContext&) const {
    const Parts parts = split(message);
    const NSColor tone = systemColor(severity == Severity::warning ? "systemOrange" : "systemRed");
    const Font small = Font::system(11);
    // Aligned on the first baseline, the icon stays beside the headline's first line when the text
    // wraps.
    return HStack(VerticalAlignment::firstTextBaseline, 6,
                  {Image::systemName("exclamationmark.triangle.fill")
                       .font(small)
                       .foregroundStyle(ForegroundStyle::of(tone))
                       .accessibilityHidden(true),
                   VStack(HorizontalAlignment::leading, 2,
                          {Text::verbatim(parts.headline)
                               .font(small)
                               .foregroundStyle(ForegroundStyle::of(tone))
                               .fixedSize(false, true),
                           parts.detail ? Text::verbatim(*parts.detail)
                                              .font(small)
                                              .foregroundStyle(ForegroundStyle::secondary())
                                              .fixedSize(false, true)
                                        : EmptyView()})});
}

AnyView GemmaTermsNotice::body(ViewContext&) const {
    NSParagraphStyle paragraph;
    paragraph.alignment = NSTextAlignment::left;
    paragraph.lineBreakMode = NSLineBreakMode::byWordWrapping;
    paragraph.paragraphSpacing = 0;
    const NSAttributedString::Attributes base{
        {NSAttributedString::NSFontAttributeName, NSFont::monospacedDigitSystemFont(11, NSFont::Weight::medium())},
        {NSAttributedString::NSForegroundColorAttributeName, systemColor("secondaryLabel")},
        {NSAttributedString::NSParagraphStyleAttributeName, paragraph},
    };
    // The whole text is the button's label, so a click is not limited to the words that look like
    // a link.
    return Button(Text::attributed(ModelSpec::gemmaTermsNoticeText(base)).fixedSize(false, true),
                  [] { LinkButton::open(ModelSpec::gemmaTermsURL()); })
        .buttonStyle(ButtonStyle::plain);
}

}  // namespace quillet
