#include "history/fuzzy_text_field_matcher.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "foundation/text/unicode.h"
#include "history/text_field_snapshot.h"
#include "preferences/preference_observer.h"
#include "storage/user_input_record.h"

namespace quillet {

namespace {

bool presentNonEmptyAndEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && !a->empty() && !b->empty() && *a == *b;
}

// Equal sizes count as alike, also two zero sizes.
double sizeRatio(double a, double b) {
    const double larger = std::max(a, b);
    if (larger == 0) return 1;
    return std::min(a, b) / larger;
}

double scoreOf(const FTM::MatchResult& result) {
    if (std::holds_alternative<FTM::SameField>(result)) return 1.0;
    if (const auto* text = std::get_if<FTM::TextMatch>(&result)) return text->similarity;
    if (const auto* weighted = std::get_if<FTM::Weighted>(&result)) return weighted->score;
    return 0;
}

}  // namespace

FTM FTM::collectorMatcher() {
    const Configuration configuration;
    return FTM(configuration, CBS({.compressionLevel = configuration.compressionLevel}));
}

PreferenceObserver<bool>& FTM::fingerprintMatchingEnabled() { return UserInputRecord::fingerprintMatchingEnabled(); }

std::shared_ptr<TextFieldSnapshot> FTM::findBestMatch(
    TextFieldSnapshot& newSnapshot, const std::vector<std::shared_ptr<TextFieldSnapshot>>& recentSnapshots) const {
    const Date createdAt = newSnapshot.userInputRecord.createdAt;
    std::shared_ptr<TextFieldSnapshot> best;
    double bestScore = 0;
    for (const auto& candidate : recentSnapshots) {
        // Candidates updated after the new record was made stay in.
        if (createdAt.timeIntervalSince(candidate->userInputRecord.updatedAt) > configuration.maxTimeWindow) continue;
        const MatchResult result = match(newSnapshot, *candidate);
        if (std::holds_alternative<NoMatch>(result)) continue;
        const double score = scoreOf(result);
        if (score > bestScore && score >= configuration.minimumConfidence) {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

FTM::MatchResult FTM::match(TextFieldSnapshot& newSnapshot, TextFieldSnapshot& candidate) const {
    if (newSnapshot.userInputRecord.textUpToCursor.empty()) return NoMatch{};
    if (newSnapshot.userInputRecord.appBundleIdentifier != candidate.userInputRecord.appBundleIdentifier) {
        return NoMatch{};
    }
    if (isSameField(newSnapshot, candidate)) return SameField{};

    const std::size_t a = newSnapshot.totalCharacterCount();
    const std::size_t b = candidate.totalCharacterCount();
    const double longer = static_cast<double>(std::max(a, b));
    const double shorter = static_cast<double>(std::max<std::size_t>(std::min(a, b), 1));
    if (configuration.deepMatchThreshold && fingerprintMatchingEnabled().value() && a >= 1 && b >= 1 &&
        longer / shorter <= 8.0) {
        const double threshold = *configuration.deepMatchThreshold;
        const SFP& newProfile = newSnapshot.textProfile();
        const double s = SFP::similarity(newProfile, candidate.textProfile());
        if (s >= 0.9) return TextMatch{s};
        const auto typed = deepAnalyzer.similarity(newSnapshot.userInputRecord.textUpToCursor,
                                                   candidate.userInputRecord.textUpToCursor, threshold);
        if (typed.first) return TextMatch{typed.second};
        const auto hasMoreThanTyped = [](const TextFieldSnapshot& snapshot, std::size_t total) {
            return total != unicode::graphemeCount(snapshot.userInputRecord.textUpToCursor);
        };
        if (hasMoreThanTyped(newSnapshot, a) || hasMoreThanTyped(candidate, b)) {
            const auto whole = deepAnalyzer.similarity(newSnapshot.fullText(), candidate.fullText(), threshold);
            if (whole.first) return TextMatch{whole.second};
        }
    }
    if (configuration.minimumConfidence < 1.0) {
        const double u = uiPropertiesSimilarity(newSnapshot, candidate);
        const double t = textContentSimilarity(newSnapshot, candidate);
        const double w = configuration.uiPropertiesWeight + configuration.textContentWeight;
        const double score =
            w <= 0 ? 0 : (u * configuration.uiPropertiesWeight + t * configuration.textContentWeight) / w;
        if (!(score >= configuration.minimumConfidence)) return NoMatch{};
        return Weighted{score};
    }
    return NoMatch{};
}

bool FTM::isSameField(const TextFieldSnapshot& newSnapshot, const TextFieldSnapshot& candidate) {
    const TextFieldAccessibilityInfo& a = newSnapshot.accessibilityInfo;
    const TextFieldAccessibilityInfo& b = candidate.accessibilityInfo;
    const CGSize size = a.textFieldFrame.size;
    if (!(size.width == 0 && size.height == 0) && size == b.textFieldFrame.size) return true;
    if (presentNonEmptyAndEqual(a.domIdentifier, b.domIdentifier)) return true;
    if (presentNonEmptyAndEqual(a.accessibilityIdentifier, b.accessibilityIdentifier)) return true;
    const std::string& typed = newSnapshot.userInputRecord.textUpToCursor;
    return !typed.empty() && typed == candidate.userInputRecord.textUpToCursor;
}

double FTM::frameSimilarity(const CGRect& a, const CGRect& b) {
    if (a.size == b.size) {
        const double distance = std::hypot(a.origin.x - b.origin.x, a.origin.y - b.origin.y);
        return 0.7 + 0.3 * std::max(0.0, 1.0 - distance / 50.0);
    }
    return 0.5 * (sizeRatio(a.size.width, b.size.width) + sizeRatio(a.size.height, b.size.height));
}

double FTM::uiPropertiesSimilarity(const TextFieldSnapshot& first, const TextFieldSnapshot& second) {
    const TextFieldSnapshot::MatchingProperties a = first.matchingProperties();
    const TextFieldSnapshot::MatchingProperties b = second.matchingProperties();
    double sum = frameSimilarity(a.accessibilityInfo.textFieldFrame, b.accessibilityInfo.textFieldFrame);
    double weight = 1;
    if (a.textFieldPropertiesIdentifier && b.textFieldPropertiesIdentifier &&
        *a.textFieldPropertiesIdentifier == *b.textFieldPropertiesIdentifier) {
        sum += 1;
        weight += 1;
    }
    const auto& classesA = a.accessibilityInfo.domClassList;
    const auto& classesB = b.accessibilityInfo.domClassList;
    if (classesA && classesB && !classesA->empty() &&
        std::set<std::string>(classesA->begin(), classesA->end()) ==
            std::set<std::string>(classesB->begin(), classesB->end())) {
        sum += 2;
        weight += 2;
    }
    return sum / weight;
}

double FTM::textContentSimilarity(const TextFieldSnapshot& first, const TextFieldSnapshot& second) {
    const std::string& a = first.userInputRecord.textUpToCursor;
    const std::string& b = second.userInputRecord.textUpToCursor;
    if (a == b) return 1.0;
    if (a.empty() || b.empty()) return 0.0;
    const std::size_t countA = unicode::graphemeCount(a);
    const std::size_t countB = unicode::graphemeCount(b);
    const bool aIsLonger = countA > countB;
    const std::string& longerText = aIsLonger ? a : b;
    const std::string& shorterText = aIsLonger ? b : a;
    const double larger = static_cast<double>(std::max(countA, countB));
    if (longerText.find(shorterText) != std::string::npos) {
        return static_cast<double>(std::min(countA, countB)) / larger;
    }
    return static_cast<double>(commonPrefixLength(a, b) + commonSuffixLength(a, b)) / larger;
}

std::size_t FTM::commonPrefixLength(std::string_view a, std::string_view b) {
    const std::vector<std::size_t> boundariesA = unicode::graphemeBoundaries(a);
    const std::vector<std::size_t> boundariesB = unicode::graphemeBoundaries(b);
    std::size_t count = 0;
    while (count + 1 < boundariesA.size() && count + 1 < boundariesB.size()) {
        const std::string_view ga = a.substr(boundariesA[count], boundariesA[count + 1] - boundariesA[count]);
        const std::string_view gb = b.substr(boundariesB[count], boundariesB[count + 1] - boundariesB[count]);
        if (ga != gb) break;
        ++count;
    }
    return count;
}

std::size_t FTM::commonSuffixLength(std::string_view a, std::string_view b) {
    const std::vector<std::size_t> boundariesA = unicode::graphemeBoundaries(a);
    const std::vector<std::size_t> boundariesB = unicode::graphemeBoundaries(b);
    std::size_t count = 0;
    // Boundaries run from 0 to the text's size; walk both from the end.
    std::size_t ia = boundariesA.size();
    std::size_t ib = boundariesB.size();
    while (ia >= 2 && ib >= 2) {
        const std::string_view ga = a.substr(boundariesA[ia - 2], boundariesA[ia - 1] - boundariesA[ia - 2]);
        const std::string_view gb = b.substr(boundariesB[ib - 2], boundariesB[ib - 1] - boundariesB[ib - 2]);
        if (ga != gb) break;
        ++count;
        --ia;
        --ib;
    }
    return count;
}

}  // namespace quillet
