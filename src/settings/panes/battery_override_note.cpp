/*
 * Reads the power state once per drawing and uses that one reading for the icon, its colour and
 * the sentence from text, so the three cannot disagree.
 */
#include "settings/panes/battery_override_note.h"

namespace quillet {

std::string BatteryOverrideNote::text(const std::string& effect, bool onBattery) {
    return "On battery power, Quillet " + effect + (onBattery ? " \u2014 in effect right now" : "") +
           ". Manage this in Battery settings.";
}

AnyView BatteryOverrideNote::body(ViewContext& ctx) const {
    // Ties the note to the manager's announcements; without it the first drawing would stay. The
    // pointer is dereferenced here, so powerManager must be set before body runs.
    ctx.observe(*powerManager);
    const bool onBattery = powerManager->isOnBattery();
    const Font small = Font::system(11);
    return HStack(VerticalAlignment::firstTextBaseline, 6,
                  {Image::systemName(onBattery ? "battery.25" : "bolt.batteryblock")
                       .font(small)
                       .foregroundStyle(onBattery ? ForegroundStyle::of(*NSColor::system("systemOrange"))
                                                  : ForegroundStyle::secondary()),
                   Text::verbatim(text(effect, onBattery))
                       .font(small)
                       .foregroundStyle(ForegroundStyle::secondary())
                       .fixedSize(false, true)});
}

}  // namespace quillet
