// Each system library links and does its one job.
// clang-format off
#include <cstdio>  // before CLD2's header, which uses FILE without including it
#include <cld2/public/compact_lang_det.h>
// clang-format on
#include <curl/curl.h>
#include <google/protobuf/wrappers.pb.h>
#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <zlib.h>
#include <zstd.h>

#include <QtGui/QFont>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <cstdio>
#include <fstream>
#include <hunspell.hxx>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace {

TEST(LibrariesCanary, ZstdRoundTrip) {
    const std::string text(10000, 'q');
    // ZSTD_compressBound gives the worst-case size, so compression cannot fail for want of room.
    std::vector<char> frame(ZSTD_compressBound(text.size()));
    const size_t n = ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 3);
    ASSERT_FALSE(ZSTD_isError(n));
    EXPECT_LT(n, 100u);
    std::string back(text.size(), '\0');
    // Only the first n bytes of the buffer are the frame. Decompression needs that exact size, not
    // the size of the larger buffer.
    EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), frame.data(), n), text.size());
    EXPECT_EQ(back, text);
}

TEST(LibrariesCanary, OpenSslDigestAndRandom) {
    unsigned char digest[32];
    unsigned int len = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &len, EVP_sha256(), nullptr), 1);
    ASSERT_EQ(len, 32u);
    // The first and last bytes of the published SHA-256 digest of "abc"; together with the length
    // they are enough to show the right algorithm ran.
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);
    unsigned char random[16] = {};
    // The output is unpredictable, so only the success code can be checked.
    EXPECT_EQ(RAND_bytes(random, sizeof random), 1);
}

// 0xCBF43926 is the standard check value of CRC-32 for the digits 1 to 9.
TEST(LibrariesCanary, ZlibCrc) { EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>("123456789"), 9), 0xCBF43926u); }

TEST(LibrariesCanary, IcuGraphemesAndNormalisation) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8("e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!");
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    it->setText(text);
    int count = 0;
    // Each call to next gives the end of one cluster and the starting boundary 0 is not returned,
    // so the number of steps equals the number of clusters, though the text holds seven UTF-16
    // units.
    for (int32_t p = it->next(); p != icu::BreakIterator::DONE; p = it->next()) ++count;
    EXPECT_EQ(count, 3);  // e + accent, thumbs up with skin tone, !
    // The instance belongs to ICU and must not be deleted, unlike the break iterator above.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    // The letter e and the combining acute accent compose into one code unit.
    EXPECT_EQ(nfc->normalize(icu::UnicodeString::fromUTF8("e\xCC\x81"), status).length(), 1);
}

TEST(LibrariesCanary, ProtobufRoundTrip) {
    google::protobuf::StringValue message;
    message.set_value("quillet");
    const std::string wire = message.SerializeAsString();
    google::protobuf::StringValue back;
    ASSERT_TRUE(back.ParseFromString(wire));
    EXPECT_EQ(back.value(), "quillet");
}

TEST(LibrariesCanary, CurlReadsLocalFile) {
    quillet::testing::TempDir dir;
    const auto path = dir.path() / "page.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before curl
    // opens the file.
    std::ofstream(path) << "hello from a file";
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    std::string body;
    const std::string url = "file://" + path.string();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The unary plus turns the lambda into a plain function pointer. The setter is variadic, so it
    // would not convert the closure itself. Returning anything but size * n makes curl stop the
    // transfer with a write error.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* out) -> size_t {
            static_cast<std::string*>(out)->append(data, size * n);
            return size * n;
        });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_cleanup(curl);
    EXPECT_EQ(body, "hello from a file");
}

TEST(LibrariesCanary, JsonRoundTrip) {
    const auto value = nlohmann::json::parse(R"({"a":[1,2.5,"x",true,null]})");
    EXPECT_EQ(value["a"][1].get<double>(), 2.5);
    EXPECT_EQ(nlohmann::json::parse(value.dump()), value);
}

TEST(LibrariesCanary, Cld2TellsGerman) {
    const std::string text =
        "Die Kinder spielen jeden Nachmittag im Garten hinter dem Haus, wenn das Wetter schön ist und die Sonne "
        "scheint.";
    bool reliable = false;
    // The true argument says the input is plain text, not HTML.
    const CLD2::Language language = CLD2::DetectLanguage(text.data(), static_cast<int>(text.size()), true, &reliable);
    EXPECT_TRUE(reliable);
    EXPECT_STREQ(CLD2::LanguageCode(language), "de");
}

// Each of Debian's dictionaries the checker uses loads and tells its own spelling.
TEST(LibrariesCanary, HunspellDictionariesLoad) {
    struct Case {
        const char* dictionary;
        const char* right;
        const char* wrong;
    };
    // The American and British rows swap the same two words, so loading the wrong dictionary for
    // either would fail.
    for (const Case& c : {Case{"en_US", "color", "colour"}, Case{"en_GB", "colour", "color"},
                          Case{"de_DE", "Stra\u00DFe", "Strasse"}}) {
        const std::string base = std::string("/usr/share/hunspell/") + c.dictionary;
        Hunspell hunspell((base + ".aff").c_str(), (base + ".dic").c_str());
        // The words are handed over as UTF-8 bytes, so the sharp s in the German row matches only
        // if the dictionary uses that encoding.
        EXPECT_STREQ(hunspell.get_dic_encoding(), "UTF-8") << c.dictionary;
        EXPECT_TRUE(hunspell.spell(std::string(c.right))) << c.dictionary;
        EXPECT_FALSE(hunspell.spell(std::string(c.wrong))) << c.dictionary;
    }
}

TEST(LibrariesCanary, HeifContext) {
    heif_context* ctx = heif_context_alloc();
    ASSERT_NE(ctx, nullptr);
    heif_context_free(ctx);
    EXPECT_GE(heif_get_version_number_major(), 1);
}

TEST(LibrariesCanary, QtDrawsTextIntoPng) {
    // QGuiApplication keeps referring to argc and argv for as long as it lives, so they are static
    // like the application itself.
    static int argc = 1;
    static char arg0[] = "canary";
    static char* argv[] = {arg0, nullptr};
    static QGuiApplication app(argc, argv);  // QT_QPA_PLATFORM=offscreen from the test main

    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter has its own block so that it finishes with the image before the pixels are
        // read and saved.
        QPainter painter(&image);
        painter.setPen(Qt::black);
        painter.setFont(QFont("sans", 14));
        painter.drawText(4, 28, "Quillet");
    }
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) ++dark;
    // The image was filled with white, so dark pixels can come only from the drawn text. The low
    // limit leaves room for differences between fonts.
    EXPECT_GT(dark, 20);

    quillet::testing::TempDir dir;
    const auto png = dir.path() / "text.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string()), "PNG"));
    QImage back(QString::fromStdString(png.string()));
    EXPECT_EQ(back.size(), image.size());
}

}  // namespace
