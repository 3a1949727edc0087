#include "core/TextFileReader.h"

#include "LogTestSupport.h"
#include "core/LogSystem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

using namespace std::string_literals;
using logtest::GlobalLoggerTest;

namespace {

class TextFileReaderTest : public GlobalLoggerTest {
protected:
    // Writes the bytes into a file of the test folder and answers its path.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::vector<LogRecord> OpenFailures() {
        std::vector<LogRecord> failures;
        for (const LogRecord& record : Pending())
            if (record.text.rfind("Failed to open file: ", 0) == 0)
                failures.push_back(record);
        return failures;
    }

    std::filesystem::path folder = temp.Path();
};

} // namespace

TEST(TextFileReader, LineEndsBecomeLf) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\rc", "a\nb\nc"}, {"\r\r\n\n", "\n\n\n"}, {"x\r", "x\n"}, {"\n\r", "\n\n"}, {"", ""},
        {"a\0\r\nb"s, "a\0\nb"s},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(NormalizeLineEnds(text), expected);
}

TEST_F(TextFileReaderTest, BothReadersGiveLfLineEndsAndEveryByte) {
    const std::string path = Write("model.kiv", "a\r\nb\rc\r\n\0end\x1a tail"s);
    const std::string expected = "a\nb\nc\n\0end\x1a tail"s;
    EXPECT_EQ(ReadTextFileMapped(path), expected);
    EXPECT_EQ(ReadTextFile(path), expected);
    EXPECT_TRUE(OpenFailures().empty());
}

TEST_F(TextFileReaderTest, EmptyFiles) {
    EXPECT_EQ(ReadTextFileMapped(Write("empty.txt", "")), " ");
    EXPECT_EQ(ReadTextFile(Write("empty.txt", "")), " ");
    Write("empty\xc3\xa4.txt", "");
    EXPECT_EQ(ReadTextFile((folder / "empty&#228;.txt").string()), "");
}

TEST_F(TextFileReaderTest, NamesWithReferencesAreOpenedDecoded) {
    Write("Gr\xc3\xa4"
          "fe.kiv",
          "x\r\ny");
    EXPECT_EQ(ReadTextFile((folder / "Gr&#228;fe.kiv").string()), "x\ny");

    // "&&#" does not choose the decoded name through that spot: the name is taken as written.
    Write("a&&#65;.txt", "as written");
    Write("a&A.txt", "decoded");
    EXPECT_EQ(ReadTextFile((folder / "a&&#65;.txt").string()), "as written");
    EXPECT_EQ(ReadTextFile((folder / "a&#65;.txt").string()), std::nullopt);
    // A name that ends with '&' takes the decoded route, where an empty file stays empty.
    Write("empty&", "");
    EXPECT_EQ(ReadTextFile((folder / "empty&").string()), "");
    EXPECT_TRUE(OpenFailures().empty());
}

TEST_F(TextFileReaderTest, UnreadableFilesGiveNothing) {
    // Named pipes would block a reader that opened them.
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((folder / "pipe&").c_str(), 0600), 0);
    Write("present.txt", "text");
    struct Case {
        std::string name;
        bool viaMapping;    // read through ReadTextFileMapped (otherwise ReadTextFile)
        const char* reason; // the reason logged, or null when nothing is logged
    };
    const Case cases[] = {
        {"missing.txt", true, "No such file or directory"},
        {"missing.txt", false, "No such file or directory"},
        {"", true, "Is a directory"},
        {"pipe", true, "Not a regular file"},
        {"missing&#228;.txt", false, nullptr},
        {"pipe&", false, nullptr},
        {"present.txt&#;", false, nullptr}, // a malformed reference
        {"present.txt\0x"s, true, "the file name holds a zero byte"},
    };
    for (const Case& c : cases) {
        const size_t before = OpenFailures().size();
        const std::string path = folder.string() + "/" + c.name;
        EXPECT_EQ(c.viaMapping ? ReadTextFileMapped(path) : ReadTextFile(path), std::nullopt) << c.name;
        const std::vector<LogRecord> failures = OpenFailures();
        if (c.reason == nullptr) {
            EXPECT_EQ(failures.size(), before) << c.name;
            continue;
        }
        ASSERT_EQ(failures.size(), before + 1) << c.name;
        EXPECT_EQ(failures.back().channel, "SYSTEM");
        EXPECT_EQ(failures.back().level, LogError);
        // The line names the file (a zero byte shown as "\0") and the reason.
        std::string shown = path;
        if (const size_t zero = shown.find('\0'); zero != std::string::npos)
            shown.replace(zero, 1, "\\0");
        EXPECT_EQ(failures.back().text, "Failed to open file: " + shown + " : " + c.reason + "\n\n");
    }
}
