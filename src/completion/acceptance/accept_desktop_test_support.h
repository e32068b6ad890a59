// Accepting on the simulated desktop: a manager over the phrase model follows a focused text
// area, keys are typed one by one through the real update cycle, decode job and display, the
// accept shortcuts are pressed on the simulated keyboard (the accept key and Tab for the next
// word, as the default shortcuts are), and the field is read back once the insertions have
// landed. A scripted decode job hands the cycle exact suggestions where a row needs them; with
// none scripted the phrase model decodes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "completion/cycle/update_cycle.h"
#include "completion/manager/bare_session_test_support.h"
#include "completion/manager/completion_manager.h"
#include "completion/manager/field_session_test_support.h"
#include "completion/manager/shortcut_manager.h"
#include "completion/manager/shortcut_preference_keys.h"
#include "fieldcontext/build_cursor_attributes.h"
#include "foundation/text/unicode.h"
#include "overlays/completion_overlay_manager.h"
#include "platform/concurrency/clock.h"
#include "platform/events/key_codes.h"
#include "platform/events/modifier_flags.h"
#include "platform/events/shortcuts/shortcut.h"
#include "platform/sim/sim_app.h"
#include "platform/system/user_defaults.h"

namespace quillet::testing {

class AcceptDesktopTest : public FieldSessionTest {
protected:
    using DecodeJobResult = CompletionManager::DecodeJobResult;
    using Result = CompletionManager::CompletionResult;

    static constexpr const char* kEditor = "com.apple.TextEdit";
    static constexpr CGKeyCode kAcceptKey = kVK_ANSI_Grave;

    AcceptDesktopTest() {
        ShortcutManager::resetProcessWideStateForTesting();
        UserDefaults::standard().setObject(PropertyList(Shortcut(kAcceptKey, 0).archive()),
                                           ShortcutPreferenceKeys::acceptFullCompletionShortcutKey);
        UserDefaults::standard().setObject(PropertyList(Shortcut(kVK_Tab, 0).archive()),
                                           ShortcutPreferenceKeys::acceptNextWordShortcutKey);
        sim.desktop().setScreens({{.frame = {0, 0, 1440, 900}, .backingScaleFactor = 2}});
        // The session tests' manager runs the tiny Llama 3 model; this one the phrase model, reading
        // the field through the counting reader and decoding through the script.
        collaborators.cursorAttributesReader = [this](const AXUIElement& element, std::string_view bundleIdentifier,
                                                      bool isGoogleDocs, TS::ExtractionCache* cache,
                                                      const std::optional<PredictedTerminalInput>& predicted,
                                                      const std::optional<TS::ExtractionResult>& terminalOverride,
                                                      bool fieldReaderEnabled) -> std::optional<CursorAttributes> {
            ++fieldReads_;
            std::optional<CursorAttributes> reading = buildCursorAttributes(
                element, bundleIdentifier, isGoogleDocs, cache, predicted, terminalOverride, fieldReaderEnabled);
            if (afterNextRead_) std::exchange(afterNextRead_, nullptr)();
            return reading;
        };
        collaborators.decodeJob = [this](CompletionManager& owner, CursorAttributes attributes, std::uint64_t cycle,
                                         std::uint64_t token, bool allowsPreloadDeferral,
                                         bool textWasDeleted) -> Task<DecodeJobResult> {
            ++decodeJobs_;
            if (!script_)
                return owner.runDecodeJob(std::move(attributes), static_cast<std::int64_t>(cycle), token,
                                          allowsPreloadDeferral, textWasDeleted);
            DecodeJobResult answer = script_(attributes);
            // The real job serves what it decoded as the previous result, which an accept takes.
            if (answer) sessionOf(owner).shown.serve(answer->first);
            return answerNow(std::move(answer));
        };
        manager = CompletionManager::create(specNamed("phrase-qwen2"), std::nullopt, collaborators.forManager());
        runtime.runUntilIdle();
        if (manager) manager->active = true;
        // The rows accept exactly the suggestion they scripted: the stitch recompute, which
        // extends a short remainder with the model in the background, has scenarios of its own.
        CompletionManager::stitchWordLimitSetting().setValue(0);
    }
    ~AcceptDesktopTest() override {
        if (manager) {
            onActor([this] { manager->stop(); });
            manager->unregisterAllShortcuts();
        }
        runtime.runUntilIdle();
        ShortcutManager::resetProcessWideStateForTesting();
        CompletionManager::stitchWordLimitSetting().reset();
    }

    // ---- The field ------------------------------------------------------------------------

    // An editor's text area holding `text` with the caret at its end, focused and handed to
    // the manager: the focus tracking is on and the field's first edit (typing `firstKey`
    // programmatically, as an application's own change would) made it the observed field. The
    // editor applies the keys that reach it `applyDelay` after they arrive, as a busy page does.
    sim::SimElement& openField(const std::string& text, const std::string& firstKey,
                               Duration applyDelay = Duration::zero()) {
        sim::SimApp& app = sim.desktop().launch(
            {.bundleIdentifier = kEditor, .name = "Editor", .behaviour = {.eventApplyDelay = applyDelay}});
        sim::SimElement& opened = app.addWindow({.title = "Report", .frame = {0, 30, 800, 600}})
                                      .addTextArea({.frame = CGRect{0, 60, 800, 500}, .text = text});
        sim.desktop().activate(app);
        app.focus(opened);
        runtime.runUntilIdle();
        onActor([this] { manager->start(); });
        runtime.advance(std::chrono::seconds(1));
        opened.text()->type(firstKey);
        settle();
        field_ = &opened;
        return opened;
    }
    std::string fieldText() const { return field_->text()->text(); }
    CFRange selection() const { return field_->text()->selection(); }

    // ---- Keys -----------------------------------------------------------------------------

    // Lets the notifications, the cycle, its decode and the display run out.
    void settle() {
        runtime.runUntilIdle();
        runtime.advance(std::chrono::milliseconds(500));
        runtime.runUntilIdle();
    }
    // Each character on the simulated keyboard, the cycle settling after each.
    void typeKeys(std::string_view text) {
        const std::vector<std::size_t> bounds = unicode::graphemeBoundaries(text);
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            sim.desktop().keyboard().type(text.substr(bounds[i], bounds[i + 1] - bounds[i]));
            settle();
        }
    }
    void pressKey(CGKeyCode key, std::uint64_t flags = 0) {
        sim.desktop().keyboard().press(key, flags);
        settle();
    }
    void acceptWhole() { pressKey(kAcceptKey); }
    void acceptNextWord() { pressKey(kVK_Tab); }
    // The numbered shortcut of a listed row (0 is the first row's digit).
    void acceptListed(int row) { pressKey(ShortcutManager::indexedCompletionKeyCodes().at(row).first); }

    // ---- What is shown ----------------------------------------------------------------------

    // The suggestion's remainder on screen after the typed line, none when nothing is shown.
    std::optional<std::string> shown() const {
        if (!sessionOf(*manager).shown.shownDisplay() ||
            manager->overlayManager->appliedDisplayEpoch != manager->displayEpoch)
            return std::nullopt;
        return sessionOf(*manager).shown.shownDisplay()->truncatedCompletion;
    }
    bool acceptable() const { return sessionOf(*manager).shown.acceptAllowed(); }

    // ---- The scripted decode job --------------------------------------------------------------

    // Whole lines the decode job completes towards, best first: for a typed line that is a
    // strict prefix of some of them, the result holds their rest after the typed line. Until
    // the first script the phrase model decodes.
    void script(std::vector<std::string> lines) {
        script([lines = std::move(lines)](const CursorAttributes& attributes) {
            return scriptedAnswer(lines, attributes.textUpToCursorSanitizedLastLine);
        });
    }
    // Any answer made from the cycle's reading.
    using Answer = std::function<DecodeJobResult(const CursorAttributes&)>;
    void script(Answer answer) { script_ = std::move(answer); }
    int decodeJobs() const { return decodeJobs_; }

    static DecodeJobResult scriptedAnswer(const std::vector<std::string>& lines, const std::string& typed) {
        Result result;
        result.userInputLastLine.assign(typed.begin(), typed.end());
        for (const std::string& line : lines) {
            if (line.size() <= typed.size() || line.compare(0, typed.size(), typed) != 0) continue;
            TZS rest;
            rest.tokens.push_back(TWP{1, Bytes(line.begin() + typed.size(), line.end()), -0.5, -0.5});
            result.completions.push_back({std::move(rest)});
        }
        if (result.completions.empty()) return std::nullopt;
        Result::Completion first = result.completions.front();
        return std::pair(std::move(result), std::move(first));
    }

    // ---- Readings of the field ----------------------------------------------------------------

    // The readings taken through the cycle's reader (the cycle's and the accept's).
    int fieldReads() const { return fieldReads_; }
    // Runs `then` once, right after the next reading has been taken: what it changes in the
    // field, the reader's caller has not seen.
    void afterNextRead(std::function<void()> then) { afterNextRead_ = std::move(then); }

private:
    static Task<DecodeJobResult> answerNow(DecodeJobResult answer) { co_return answer; }

    sim::SimElement* field_ = nullptr;
    Answer script_;
    int decodeJobs_ = 0;
    int fieldReads_ = 0;
    std::function<void()> afterNextRead_;
};

}  // namespace quillet::testing
