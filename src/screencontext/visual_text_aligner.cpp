/*
 * Locates a line of text in a captured strip by drawing the line, reducing drawing and strip to
 * one mean grey value per pixel row, and matching the two normalised profiles in both polarities.
 * alignLine does this once at the font's own size; alignWithFontSizeSearch climbs or scans over
 * integer sizes, each tried through evaluateFontSize, and keeps the best match with its drawing.
 * The search functions take the evaluation as a callback, and their overloads with text and font
 * build that callback after cutting the range to sizes that fit the strip. Offsets are pixel rows,
 * so the drawing has to be made at the strip's own scale. When a debug output is given, pictures
 * and numbers are collected along the way and returned even when no alignment is.
 */
#include "screencontext/visual_text_aligner.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/appkit/cg_context.h"
#include "platform/appkit/image_io.h"
#include "platform/appkit/line_height_cache.h"
#include "platform/appkit/ns_attributed_string.h"
#include "platform/appkit/ns_graphics_context.h"
#include "platform/system/files.h"

namespace quillet::VTA {

namespace {

constexpr int kBarWidth = 30;
constexpr std::size_t kColumnImageWidth = 20;

// An unknown name falls back to the system font, so a bad name still yields a drawing. Line height
// checks and drawing both come through here and therefore measure the same font.
NSFont fontNamed(const std::string& name, CGFloat size) {
    if (auto font = NSFont::fontWithName(name, size)) return *font;
    return NSFont::systemFont(size);
}

// A pixel count for an extent in points; none when it is not a usable bitmap size.
std::optional<std::size_t> pixels(CGFloat points, CGFloat scale) {
    // Rounding up keeps a partly covered last row or column: 10.2 points at scale 2 are 20.4
    // pixels, so 21.
    const CGFloat value = std::ceil(points * scale);
    // The negated comparison also rejects NaN. The check stands before the cast because converting
    // a double outside the target's range is undefined.
    if (!(value >= 1) || value > (1 << 15)) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// The line black on white in an unflipped context scaled to device pixels. The whole bitmap is
// filled: a partly covered row left transparent would read as black in grey.
std::optional<CGImage> drawLine(const std::string& text, const NSFont& font, CGFloat scale) {
    if (text.empty()) return std::nullopt;
    const NSAttributedString string(
        text, {{NSAttributedString::NSFontAttributeName, font},
               {NSAttributedString::NSForegroundColorAttributeName, NSColor::srgbRed(0, 0, 0, 1)}});
    const CGSize size = string.size();
    if (!(size.width > 0) || !(size.height > 0)) return std::nullopt;
    const auto width = pixels(size.width, scale), height = pixels(size.height, scale);
    if (!width || !height) return std::nullopt;
    auto context =
        CGContext::bitmap(*width, *height, 8, CGColorSpace::deviceRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    // From here on coordinates are points, so the fill divides the pixel counts by the scale. With
    // 21 rows at scale 2 it covers 10.5 points, the whole bitmap, where the text's own 10.2 would
    // leave the edge row partly filled.
    context->scaleBy(scale, scale);
    context->setFillColor(CGColor::srgb(1, 1, 1, 1));
    context->fill(CGRect(0, 0, static_cast<CGFloat>(*width) / scale, static_cast<CGFloat>(*height) / scale));
    // The string draws into the current graphics context, which is shared state. Saving before
    // setCurrent and restoring after the drawing gives callers back the context they had.
    NSGraphicsContext::saveGraphicsState();
    NSGraphicsContext::setCurrent(NSGraphicsContext::graphicsContext(*context, false));
    string.draw(CGPoint{0, 0});
    NSGraphicsContext::restoreGraphicsState();
    return context->makeImage();
}

// The grey bytes must come from this same image, since its width and height decide how they are
// split into rows.
std::vector<CGFloat> profileOf(const Bytes& grey, const CGImage& image) {
    return rowMeans(grey, image.width(), image.height());
}

// Writes a PNG into the debug folder; the path when it was written. The images hold what was on
// the screen, so files and folder are the user's alone.
std::optional<std::filesystem::path> writeDebugImage(const CGImage& image, const DOC& output,
                                                     const std::string& suffix) {
    // The destination writes the encoded PNG into this shared buffer; its content is complete
    // after the finalize call succeeds.
    auto data = std::make_shared<Bytes>();
    const auto destination = CGImageDestinationCreateWithData(data, kUTTypePNG, 1);
    if (!destination) return std::nullopt;
    CGImageDestinationAddImage(destination, image);
    if (!CGImageDestinationFinalize(destination)) return std::nullopt;
    const std::filesystem::path path = output.directory / (output.prefix + suffix);
    // A true result here means the write failed, so a path is returned just for a file that was
    // written.
    if (atomicWrite(path, *data)) return std::nullopt;
    return path;
}

// The result is dropped on purpose: debug output must not stop an alignment. If the folder cannot
// be made, the image writes fail and their paths stay empty.
void prepareDirectory(const DOC& output) { (void)createDirectories(output.directory); }

// A profile as a 20-pixel-wide grey strip, after min-max normalisation.
std::optional<CGImage> columnImage(const std::vector<CGFloat>& profile) {
    const std::vector<CGFloat> values = normalizeProfile(profile);
    Bytes out(kColumnImageWidth * values.size());
    for (std::size_t r = 0; r < values.size(); ++r) {
        const CGFloat v = values[r] * 255;
        // Clamped before the cast, with NaN going to 0 through the negated comparison. The cast
        // truncates: 0.5 gives 127.5 and so level 127.
        const std::uint8_t level = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<std::uint8_t>(v);
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(r * kColumnImageWidth), kColumnImageWidth, level);
    }
    return CGImage::make(kColumnImageWidth, values.size(), kColumnImageWidth, std::move(out), CGImageAlphaInfo::none,
                         CGColorSpace::deviceGray());
}

// The strip on the left, the drawing on the right with its top k rows below the canvas's top,
// and a red line across the matched row.
std::optional<CGImage> sideBySide(const CGImage& strip, const CGImage& drawing, int k) {
    // The origin is at the bottom left, so distances from the top are subtracted from the height.
    // With a strip of 40 rows, a drawing of 30 and k = 6, the canvas is 40 high, the drawing spans
    // y 4 to 34, and the red line covers y 33 to 34, which is row 6 counted from the top.
    const auto sw = static_cast<CGFloat>(strip.width()), sh = static_cast<CGFloat>(strip.height());
    const auto dw = static_cast<CGFloat>(drawing.width()), dh = static_cast<CGFloat>(drawing.height());
    const CGFloat width = sw + 10 + dw, height = std::max(static_cast<CGFloat>(k) + dh, sh);
    auto context = CGContext::bitmap(static_cast<std::size_t>(width), static_cast<std::size_t>(height), 8,
                                     CGColorSpace::deviceRGB(), CGImageAlphaInfo::premultipliedLast);
    if (!context) return std::nullopt;
    context->setFillColor(CGColor::srgb(0.5, 0.5, 0.5, 1));
    context->fill(CGRect(0, 0, width, height));
    context->draw(strip, CGRect(0, 0, sw, sh));
    context->draw(drawing, CGRect(sw + 10, height - dh - k, dw, dh));
    // A one-pixel line centred on height - k - 0.5 covers exactly this row.
    context->setFillColor(CGColor::srgb(1, 0, 0, 0.7));
    context->fill(CGRect(0, height - k - 1, width, 1));
    return context->makeImage();
}

// The share of the strip's variance that the match explains: an error of 20 against a variance of
// 80 gives 0.75. An error above the variance would go negative and is cut to 0, and a flat strip
// gives 0 instead of a division by zero.
CGFloat qualityOf(CGFloat error, CGFloat variance) {
    if (!(variance > 0)) return 0;
    const CGFloat q = 1 - error / variance;
    return q > 0 ? q : 0;  // NaN too
}

// Expects the raw row means from 0 to 255; means between 200 and 251 give 51 / 255 = 0.2. The
// empty check is needed because minmax_element would then return end iterators, which must not be
// dereferenced.
CGFloat contrastOf(const std::vector<CGFloat>& profile) {
    if (profile.empty()) return 0;
    const auto [lo, hi] = std::minmax_element(profile.begin(), profile.end());
    return (*hi - *lo) / 255;
}

// Called for every size that could be evaluated, winner or not, so both lists stay parallel and
// show the path of the search. Sizes whose evaluation failed leave no trace.
void record(HCR& search, int size, const FSE& evaluation) {
    search.searchOrder.push_back(size);
    search.evaluationResults.push_back({size, evaluation.result.confidence, evaluation.result.offset,
                                        evaluation.renderedHeight, evaluation.result.isInverted});
}

// Result, size and drawing are set together so that they describe the same evaluation. Keeping the
// drawing spares a second rendering for the debug pictures.
void takeAsBest(HCR& search, int size, const FSE& evaluation) {
    search.bestResult = evaluation.result;
    search.bestSize = size;
    search.bestRenderedImage = evaluation.renderedImage;
}

// The same test as at the start of evaluateFontSize, and the two have to agree: a stricter one
// here would hide sizes that could be matched. A line height of 14.2 at scale 2 needs 29 rows.
bool lineFits(int size, const std::string& fontName, CGFloat scale, int screenshotHeight) {
    const CGFloat lineHeight = LineHeightCache::shared().lineHeight(fontNamed(fontName, size));
    return static_cast<CGFloat>(screenshotHeight) >= std::ceil(scale * lineHeight);
}

// The largest size up to maxSize whose line fits the strip (minSize - 1 when none does). A
// line's height grows with its size, so every larger size fails its evaluation anyway: this
// keeps a far-off point size from a scan of thousands of sizes that cannot fit.
int largestFittingSize(int minSize, int maxSize, const std::string& fontName, CGFloat scale, int screenshotHeight) {
    // Returning minSize - 1 leaves the callers an empty range, so their loops over sizes do not
    // run.
    if (maxSize < minSize || !lineFits(minSize, fontName, scale, screenshotHeight)) return minSize - 1;
    int low = minSize, high = maxSize;  // low fits
    while (low < high) {
        // Rounded up so that the range shrinks on each pass. With low 10 and high 11 the middle is
        // 11; rounding down would give 10, and low = middle would loop forever.
        const int middle = low + (high - low + 1) / 2;
        if (lineFits(middle, fontName, scale, screenshotHeight)) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return low;
}

FontSizeEvaluation evaluator(const std::string& text, const std::string& fontName,
                             const std::vector<CGFloat>& screenshotProfile, int screenshotHeight, CGFloat scale) {
    // Text, font name and profile are captured by reference, so the callback must not outlive
    // them. Both callers use it up within the call it is passed to.
    return [&text, &fontName, &screenshotProfile, screenshotHeight, scale](int size) {
        return evaluateFontSize(size, text, fontName, screenshotProfile, screenshotHeight, scale);
    };
}

}  // namespace

// Shares font lookup and drawing with evaluateFontSize, so equal arguments show the bitmap the
// search compares.
std::optional<CGImage> renderText(const std::string& text, const std::string& fontName, int pointSize, CGFloat scale) {
    return drawLine(text, fontNamed(fontName, pointSize), scale);
}

// The cheap height test comes before the drawing, so sizes that cannot fit cost no bitmap. The
// screenshot profile has to arrive normalised, since just the drawing's profile is normalised
// here.
std::optional<FSE> evaluateFontSize(int pointSize, const std::string& text, const std::string& fontName,
                                    const std::vector<CGFloat>& screenshotProfile, int screenshotHeight,
                                    CGFloat scale) {
    const NSFont font = fontNamed(fontName, pointSize);
    const CGFloat lineHeight = LineHeightCache::shared().lineHeight(font);
    if (!(static_cast<CGFloat>(screenshotHeight) >= std::ceil(scale * lineHeight))) return std::nullopt;
    auto rendered = drawLine(text, font, scale);
    // A second height check, because the bitmap takes its height from the measured string, which
    // can differ from the font's line height. The max keeps a negative height from turning into a
    // huge unsigned number.
    if (!rendered || static_cast<std::size_t>(std::max(screenshotHeight, 0)) < rendered->height()) return std::nullopt;
    const auto grey = greyscaleBytes(*rendered);
    if (!grey) return std::nullopt;
    const std::vector<CGFloat> reference = normalizeProfile(profileOf(*grey, *rendered));
    if (reference.empty() || screenshotProfile.empty() || screenshotProfile.size() < reference.size()) {
        return std::nullopt;
    }
    auto match = matchColumnProfiles(screenshotProfile, reference, true);
    if (!match) return std::nullopt;
    // Read before the return statement moves the image away.
    const int height = static_cast<int>(rendered->height());
    return FSE{std::move(*match), std::move(*rendered), height};
}

// Failures ahead of the first success are skipped, as a later size may still work. With sizes 8 to
// 12 where 8 fails, 9 and 10 succeed and 11 fails, the scan records 9 and 10 and does not try 12.
HCR scanFontSizes(int minSize, int maxSize, const FontSizeEvaluation& evaluate) {
    HCR search;
    for (int size = minSize; size <= maxSize; ++size) {
        const auto evaluation = evaluate(size);
        if (!evaluation) {
            if (search.bestResult) break;
            continue;
        }
        record(search, size, *evaluation);
        // The strict comparison lets the smaller size win a tie, since sizes rise.
        if (!search.bestResult || evaluation->result.confidence > search.bestResult->confidence) {
            takeAsBest(search, size, *evaluation);
        }
        if (size == std::numeric_limits<int>::max()) break;
    }
    return search;
}

// Cuts the upper bound first. If not even minSize fits, the range is empty and so is the result.
HCR scanFontSizes(int minSize, int maxSize, const std::string& text, const std::string& fontName,
                  const std::vector<CGFloat>& screenshotProfile, int screenshotHeight, CGFloat scale) {
    return scanFontSizes(minSize, largestFittingSize(minSize, maxSize, fontName, scale, screenshotHeight),
                         evaluator(text, fontName, screenshotProfile, screenshotHeight, scale));
}

// Assumes that confidence has one peak near the start size: the climb ends at the first step that
// does not improve. The bounds apply to the steps and to the fallback scan, not to startSize
// itself.
HCR hillClimbFontSize(int startSize, int minSize, int maxSize, CGFloat shortCircuitConfidence,
                      const FontSizeEvaluation& evaluate) {
    const auto start = evaluate(startSize);
    if (!start) return scanFontSizes(minSize, maxSize, evaluate);
    HCR search;
    record(search, startSize, *start);
    takeAsBest(search, startSize, *start);
    // Inclusive: a start that just reaches the threshold ends the search with a single evaluation.
    if (shortCircuitConfidence <= start->result.confidence) {
        search.shortCircuit = true;
        return search;
    }
    bool improved = false;
    for (int size = startSize + 1; size <= maxSize; ++size) {
        const auto evaluation = evaluate(size);
        // Going up, a failure ends the climb, as larger sizes are taller still. The descent below
        // skips failures instead, because a smaller size may yet fit.
        if (!evaluation) break;
        record(search, size, *evaluation);
        if (search.bestResult->confidence >= evaluation->result.confidence) break;
        takeAsBest(search, size, *evaluation);
        improved = true;
    }
    // One better size above the start settles the direction. With 13 at 0.90, 14 at 0.93 and 15 at
    // 0.92, the search order is 13, 14, 15, the best is 14, and 12 is not tried.
    if (improved) return search;
    for (int size = startSize - 1; size >= minSize; --size) {
        const auto evaluation = evaluate(size);
        if (!evaluation) continue;
        record(search, size, *evaluation);
        if (search.bestResult->confidence >= evaluation->result.confidence) break;
        takeAsBest(search, size, *evaluation);
    }
    return search;
}

// Cuts the upper bound to what fits. If the start size itself is too tall, its evaluation fails
// and the scan runs instead: with a range of 10 to 20000, a start of 10000 and 30 the largest
// fitting size, it covers 10 to 30.
HCR hillClimbFontSize(int startSize, int minSize, int maxSize, const std::string& text, const std::string& fontName,
                      const std::vector<CGFloat>& screenshotProfile, CGFloat scale, CGFloat shortCircuitConfidence,
                      int screenshotHeight) {
    return hillClimbFontSize(
        startSize, minSize, largestFittingSize(minSize, maxSize, fontName, scale, screenshotHeight),
        shortCircuitConfidence, evaluator(text, fontName, screenshotProfile, screenshotHeight, scale));
}

std::pair<std::optional<VA>, std::optional<DebugInfo>> alignLine(const CGImage& screenshot, const std::string& text,
                                                                 const NSFont& font, std::optional<CGFloat> scale,
                                                                 const std::optional<DOC>& debugOutput,
                                                                 CGFloat minimumConfidence) {
    std::optional<DebugInfo> debug;
    if (debugOutput) {
        debug.emplace();
        prepareDirectory(*debugOutput);
    }
    // Captures the record by reference, so a failing step returns all that was filled in before
    // it, plus the message.
    const auto fail = [&debug](const char* message) -> std::pair<std::optional<VA>, std::optional<DebugInfo>> {
        if (debug) debug->error = message;
        return {std::nullopt, debug};
    };

    // Guesses whether the strip has one or two pixels per point. For a line height of 16 the limit
    // is 24 rows: a strip of 40 rows gives 2, one of 20 gives 1. A strip that holds much more than
    // one line should therefore come with an explicit scale.
    const CGFloat pixelScale =
        scale ? *scale
              : (static_cast<CGFloat>(screenshot.height()) > 1.5 * LineHeightCache::shared().lineHeight(font) ? 2.0
                                                                                                              : 1.0);
    // The record exists exactly when debugOutput does, so testing debug also covers each
    // dereference of debugOutput below.
    if (debug) {
        debug->scale = pixelScale;
        debug->screenshotPath = writeDebugImage(screenshot, *debugOutput, kScreenshotSuffix);
    }

    const auto drawing = drawLine(text, font, pixelScale);
    if (!drawing) return fail(kRenderingFailed);
    if (debug) debug->renderedPath = writeDebugImage(*drawing, *debugOutput, kRenderedSuffix);

    const auto stripGrey = greyscaleBytes(screenshot);
    if (!stripGrey) return fail(kScreenshotGreyscaleFailed);
    const std::vector<CGFloat> stripProfile = profileOf(*stripGrey, screenshot);
    const auto drawingGrey = greyscaleBytes(*drawing);
    if (!drawingGrey) return fail(kRenderingGreyscaleFailed);
    const std::vector<CGFloat> drawingProfile = profileOf(*drawingGrey, *drawing);
    if (debug) {
        debug->inputColumnHeight = static_cast<int>(stripProfile.size());
        debug->referenceColumnHeight = static_cast<int>(drawingProfile.size());
    }

    // Matching uses the normalised copies; the raw strip profile is kept because the contrast is
    // measured on it.
    const std::vector<CGFloat> input = normalizeProfile(stripProfile);
    const std::vector<CGFloat> reference = normalizeProfile(drawingProfile);
    if (debug) {
        const auto writeColumn = [&](const std::vector<CGFloat>& profile, const char* suffix) {
            std::optional<std::filesystem::path> path;
            if (profile.empty()) return path;
            if (const auto image = columnImage(profile)) path = writeDebugImage(*image, *debugOutput, suffix);
            return path;
        };
        debug->inputColumnPath = writeColumn(stripProfile, kInputColumnSuffix);
        debug->referenceColumnPath = writeColumn(drawingProfile, kReferenceColumnSuffix);
        debug->normalizedInputPath = writeColumn(input, kNormalizedInputSuffix);
        debug->normalizedReferencePath = writeColumn(reference, kNormalizedReferenceSuffix);
    }

    const auto match = matchColumnProfiles(input, reference, true);
    if (!match) return fail(kMatchingFailed);
    const auto n = static_cast<CGFloat>(match->overlapLength);
    // The error is a sum over the overlapping rows, so dividing by their number makes strips of
    // different heights comparable: 0.3 over 30 rows gives a mean of 0.01 and an RMSE of 0.1.
    const CGFloat mse = n < 1 ? 0 : match->error / n;
    const CGFloat rmse = std::sqrt(mse);
    const CGFloat quality = qualityOf(match->error, match->variance);
    // Filled in before the confidence check, so a match that is rejected below can still be
    // examined.
    if (debug) {
        debug->offset = match->offset;
        debug->residual = match->error;
        debug->normalizedResidual = mse;
        debug->residualNorm = rmse;
        debug->variance = match->variance;
        debug->quality = quality;
        debug->confidence = match->confidence;
        debug->isInverted = match->isInverted;
        debug->allResiduals = match->allResiduals;

        // For an inverted match the reference is inverted too, so that the picture shows the two
        // profiles in the polarity that was matched.
        const auto picture = makeAlignmentVisualization(input, match->isInverted ? invertProfile(reference) : reference,
                                                        match->offset, kBarWidth);
        if (picture) debug->resultVisualizationPath = writeDebugImage(*picture, *debugOutput, kMatchSuffix);
        if (const auto both = sideBySide(screenshot, *drawing, match->offset)) {
            debug->sideBySidePath = writeDebugImage(*both, *debugOutput, kSideBySideSuffix);
        }
    }

    // Equality passes, and the negated form rejects a NaN confidence. The record gets no error
    // message here, since every step worked and just the match was too weak.
    if (!(minimumConfidence <= match->confidence)) return {std::nullopt, debug};
    VA result;
    result.offset = static_cast<CGFloat>(match->offset);
    result.confidence = match->confidence;
    result.isDarkMode = match->isInverted;
    if (match->oppositeResidual && n >= 1) {
        // How much worse the other polarity fits. With 30 rows, an opposite residual of 2.7 and an
        // error of 0.3, this is 0.3 - 0.1 = 0.2. A value near 0 means that dark and light mode fit
        // about equally well.
        result.polarityMargin = std::sqrt(*match->oppositeResidual / n) - std::sqrt(match->error / n);
    }
    // Taken from the raw profile, because normalising stretches a faint strip to the same range as
    // a strong one.
    result.screenshotContrast = contrastOf(stripProfile);
    result.rmse = n < 1 ? 0 : rmse;
    result.quality = quality;
    result.allResiduals = match->allResiduals;
    return {std::move(result), debug};
}

std::pair<std::optional<VA>, std::optional<AlignmentDebugInfo>> alignWithFontSizeSearch(
    const std::string& text, const CGImage& screenshot, const std::string& fontName, CGFloat pointSize,
    CGFloat minFactor, CGFloat maxFactor, CGFloat shortCircuitConfidence, CGFloat scale, CGFloat minConfidence,
    const std::optional<DOC>& debugOutput) {
    std::optional<AlignmentDebugInfo> debug;
    if (debugOutput) {
        debug.emplace();
        debug->startValue = pointSize;
        debug->minFactor = minFactor;
        debug->maxFactor = maxFactor;
        debug->scale = scale;
        prepareDirectory(*debugOutput);
        debug->screenshotPath = writeDebugImage(screenshot, *debugOutput, kSearchScreenshotSuffix);
    }

    const auto grey = greyscaleBytes(screenshot);
    if (!grey) {
        if (debug) debug->error = kScreenshotGreyscaleFailed;
        return {std::nullopt, debug};
    }
    const std::vector<CGFloat> stripProfile = profileOf(*grey, screenshot);
    const std::vector<CGFloat> profile = normalizeProfile(stripProfile);

    // Sizes outside int's range (from settings far out of bounds) are clamped rather than
    // converted with undefined results.
    const auto toInt = [](CGFloat value) {
        // NaN is the value that differs from itself. It has to be caught first, as clamp would
        // pass it on to the cast.
        if (!(value == value)) return 0;
        // Half of int's range leaves room for the searches to step one size further and to add to
        // a size difference without overflow.
        return static_cast<int>(
            std::clamp<CGFloat>(value, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
    };
    // Floor and ceil widen the range to whole sizes: 13 points with factors 0.8 and 1.25 give 10.4
    // and 16.25, so sizes 10 to 17 with a start of 13.
    const int minSize = std::max(1, toInt(std::floor(pointSize * minFactor)));
    const int maxSize = toInt(std::ceil(pointSize * maxFactor));
    const int startSize = toInt(std::round(pointSize));
    if (debug) {
        debug->minSize = minSize;
        debug->maxSize = maxSize;
    }

    const int height = static_cast<int>(screenshot.height());
    const HCR search =
        hillClimbFontSize(startSize, minSize, maxSize, text, fontName, profile, scale, shortCircuitConfidence, height);
    // Copied before the check for an empty search, so a failed run also shows which sizes were
    // evaluated.
    if (debug) {
        debug->searchOrder = search.searchOrder;
        debug->evaluationResults = search.evaluationResults;
        if (search.bestSize) debug->detectedSize = *search.bestSize;
        debug->shortCircuit = search.shortCircuit;
    }
    if (!search.bestResult || !search.bestSize || !search.bestRenderedImage) {
        if (debug) debug->error = kNoSizeEvaluated;
        return {std::nullopt, debug};
    }
    const AR& best = *search.bestResult;
    if (debug) {
        // With size 14 the name ends in _search_best_14pt.png.
        debug->bestRenderedPath =
            writeDebugImage(*search.bestRenderedImage, *debugOutput,
                            kSearchBestRenderedPart + std::to_string(*search.bestSize) + kSearchBestRenderedEnd);
        if (const auto both = sideBySide(screenshot, *search.bestRenderedImage, best.offset)) {
            debug->sideBySidePath = writeDebugImage(*both, *debugOutput, kSearchSideBySideSuffix);
        }
    }
    // As in alignLine, a weak match returns the filled record without an error message.
    if (!(minConfidence <= best.confidence)) return {std::nullopt, debug};

    const auto m = static_cast<CGFloat>(best.overlapLength);
    VA result;
    result.offset = static_cast<CGFloat>(best.offset);
    result.confidence = best.confidence;
    result.isDarkMode = best.isInverted;
    result.allResiduals = best.allResiduals;
    // A whole number of points, since the search tries integer sizes; a field at 12.5 points can
    // be matched at 12 or 13.
    result.detectedFontSize = static_cast<CGFloat>(*search.bestSize);
    if (best.oppositeResidual)
        result.polarityMargin = std::sqrt(*best.oppositeResidual / m) - std::sqrt(best.error / m);
    result.rmse = std::sqrt(best.error / m);
    result.quality = qualityOf(best.error, best.variance);
    result.screenshotContrast = contrastOf(stripProfile);
    return {std::move(result), debug};
}

}  // namespace quillet::VTA
