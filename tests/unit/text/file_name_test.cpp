#include "text/file_name.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tessarin::text {
namespace {

TEST(DownloadFileName, KeepsOnlyTheLastPathPart) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", "passwd"},
        {"/abs/path/photo.jpg", "photo.jpg"},
        {"dir/", "download"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"a/..", "download"},
        {".hidden", ".hidden"},
        // Only '/' separates paths here: these are ordinary names.
        {R"(it's a \ name.txt)", R"(it's a \ name.txt)"},
        {"C:\\Users\\x.txt", "C:\\Users\\x.txt"},
        // Direction controls would show another extension than the real one.
        {"report\u202efdp.exe", "reportfdp.exe"},
        {"a\u200e\u200f\u202a\u202b\u202c\u202d\u2066\u2067\u2068\u2069.txt", "a.txt"},
        {"\u202e", "download"},
        // So do the other format characters and the separators; an
        // unassigned code point beside them stays.
        {"a\u200d\u2029\u206a\u2065.txt", "a\u2065.txt"},
    };
    for (auto [suggested, expected] : cases) {
        EXPECT_EQ(download_file_name(suggested), expected) << '"' << suggested << '"';
    }
}

TEST(AttachmentFileName, KeepsTheNameExceptPathsHiddenNamesAndControls) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", "report.pdf"},
        {R"(it's a \ name.txt)", R"(it's a \ name.txt)"},
        {R"(q?*<>|":.txt)", R"(q?*<>|":.txt)"},
        {"trail ", "trail "},
        {"../../etc/passwd", "passwd"},
        {"dir/.bashrc", "bashrc"},
        {"...", "download"},
        {"dir/", "download"},
        {"", "download"},
        {"two\r\nlines\t.txt", "two__lines_.txt"},
        {"esc\x1b[31m\x7f.txt", "esc_[31m_.txt"},
        {"\xc3\xbcn\xc3\xaf.txt", "\xc3\xbcn\xc3\xaf.txt"},
        {"report\u202efdp.exe", "reportfdp.exe"},
        {"\u202e.bashrc", "bashrc"},
        {"x\u2067\u2069/\u2066..profile", "profile"},
    };
    for (auto [name, expected] : cases) {
        EXPECT_EQ(attachment_file_name(name), expected) << '"' << name << '"';
    }
}

// Each class of code point that a file manager draws as nothing, and the
// spaces that push the real extension out of sight; their neighbours stay.
TEST(AttachmentFileName, DropsWhatIsNotSeenAndMakesEachRunOfSpacesOne) {
    const std::pair<const char*, const char*> cases[] = {
        // Format characters (Cf): a direction mark, zero-width ones, the
        // byte-order mark, a soft hyphen, outside the BMP too.
        {"invoice\u061cfdp.exe", "invoicefdp.exe"},
        {"in\u200bvo\u200c\u200dice\u2060.pdf", "invoice.pdf"},
        {"\ufeffinvoice\u00ad.pdf", "invoice.pdf"},
        {"a\u180e\ufff9\U000110BD\U0001D173.txt", "a.txt"},
        // Line and paragraph separators, the next-line control.
        {"report\u2028.pdf\u2029", "report.pdf"},
        {"report\u0085.pdf", "report.pdf"},
        // The Hangul fillers.
        {"a\u115f\u1160\u3164\uffa0.txt", "a.txt"},
        // The tag characters, assigned or not.
        {"flag\U000E0000\U000E0001\U000E0067\U000E007F.png", "flag.png"},
        // Spaces of every width, and runs of them, are one ASCII space.
        {"invoice.pdf\u3000\u3000\u3000\u3000\u3000\u3000\u3000\u3000.exe", "invoice.pdf .exe"},
        {"report      .pdf", "report .pdf"},
        {"a\u00a0\u2003 \u202f\u205f\u1680b.txt", "a b.txt"},
        {"a \u200b\u2028 b.txt", "a b.txt"},
        // Nothing unseen hides a leading dot; a space is seen.
        {"\u200b.bashrc", "bashrc"},
        {"\u3000.bashrc", " .bashrc"},
        {"\u200b\u2029\U000E0020", "download"},
        // A tab is a control, not a space.
        {"a\tb.txt", "a_b.txt"},
        // Neighbours: unassigned, combining, symbol, a Hangul letter, a
        // variation selector past the tags, bytes that are not UTF-8.
        {"a\u2065\u034f\ufffc\u1100\U000E0100.txt", "a\u2065\u034f\ufffc\u1100\U000E0100.txt"},
        {"a\xff  b.txt", "a\xff b.txt"},
    };
    for (auto [name, expected] : cases) {
        EXPECT_EQ(attachment_file_name(name), expected) << '"' << name << '"';
    }
}

// The name the interface shows is the one saved: already within the bound
// of the file systems, its whole extension kept.
TEST(AttachmentFileName, IsCutToTheLengthBoundKeepingTheExtension) {
    EXPECT_EQ(attachment_file_name(std::string(300, 'a') + "\u3000\u3000.tar.gz"),
              std::string(248, 'a') + ".tar.gz");
    EXPECT_EQ(attachment_file_name(std::string(300, 'd') + ".v2.pdf"),
              std::string(251, 'd') + ".pdf");
    const std::string fits = std::string(251, 'b') + ".pdf";
    EXPECT_EQ(attachment_file_name(fits), fits);
}

TEST(FitFileName, CutsTheStemAtACharacterBoundaryAndKeepsTheTail) {
    const std::string e = "\xC3\xA9";  // é, two bytes
    struct Case {
        std::string stem, tail;
        std::size_t limit;
        std::string fitted;
    };
    const std::vector<Case> cases = {
        {"report", ".pdf", 10, "report.pdf"},
        {"reports", ".pdf", 10, "report.pdf"},
        {e + e + e, ".txt", 9, e + e + ".txt"},
        // Never half a character: one byte of room for a two-byte one.
        {e + e + e, ".txt", 7, e + ".txt"},
        {"abcdef", " (1).txt", 10, "ab (1).txt"},
        // A tail that leaves no room for the stem goes with the rest.
        {e, ".abcdefgh", 9, e + ".abcdef"},
        {"ab", ".verylongextension", 8, "ab.veryl"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_file_name(c.stem, c.tail, c.limit), c.fitted) << c.stem << c.tail;
    }
}

TEST(ExtensionStart, TakesTheLastPartAndAShortOneOfLettersBeforeIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"report.pdf", ".pdf"},
        {"archive.tar.gz", ".tar.gz"},
        {"a.b.tar.xz", ".tar.xz"},
        {"photo.2024.jpg", ".jpg"},
        {"notes", ""},
        {".bashrc", ""},
        {".tar.gz", ".gz"},
        {"x.longword.gz", ".gz"},
        {"a.tar.longext", ".longext"},
        {"end.", "."},
    };
    for (auto [name, ext] : cases) {
        const std::string n = name;
        EXPECT_EQ(n.substr(extension_start(n)), ext) << name;
    }
}

}  // namespace
}  // namespace tessarin::text
